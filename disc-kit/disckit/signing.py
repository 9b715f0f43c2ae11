"""Authenticode signatures of the disc's Windows programs: signing them with a key in a PEM file or
on a PKCS#11 token (a hardware token, an HSM, a cloud service's library), reading the signatures of
programs signed elsewhere, and what a certificate will not do on the users' machines.

The passphrase of a PEM key or the PIN of a token comes from the first line of --sign-pass-file,
or is asked on the terminal without echo; it reaches openssl and osslsigncode on their standard
input (`-passin stdin`, `-readpass -`), never on a command line, which every user of the machine
can read, and never in an environment variable.

The signatures carry the signer's chain: the leaf, and the certificates that issue it, taken from
the --sign-cert file, the token's own certificates and --sign-chain; the root stays out (Windows
has its own). Before anything is signed the leaf is judged as Windows judges it (its dates, its
uses, CA:TRUE) and its revocation asked of the servers it names (certificates.py). Every trust,
the signer's and the timestamp server's, is judged with the certificates the signature carries
and this machine's roots only, at the timestamp's time when a trusted timestamp vouches for it.
"""
import base64
import getpass
import os
import re
import shutil
import subprocess
import sysconfig
import tempfile
from pathlib import Path

from . import certificates, kit_files
from .certificates import tool_date
from .problems import DiscError, shown


SIGNED = (("Zomet.exe", "Zomet"), ("startup.exe", kit_files.DEFAULT_COMPANION))
# The longest a signing (with its timestamp server) or a verification may take.
TOOL_TIMEOUT = 180


def is_uri(text):
    return text is not None and text.lower().startswith("pkcs11:")


def add_options(parser):
    parser.add_argument("--sign-cert", metavar="CERT",
                        help="the certificate (chain) to sign Zomet.exe and startup.exe with: a PEM file, or the "
                             "pkcs11: URI of the certificate on the token")
    parser.add_argument("--sign-key", metavar="KEY",
                        help="its private key: a PEM file (encrypted or not), or a PKCS#11 URI (RFC 7512, "
                             "pkcs11:token=...;object=...) of a key on a token")
    parser.add_argument("--sign-pkcs11-module", metavar="PATH", type=Path,
                        help="the token's PKCS#11 library (default: p11-kit's proxy, which reaches every "
                             "module registered with p11-kit)")
    parser.add_argument("--sign-pass-file", metavar="FILE", type=Path,
                        help="a file whose first line is the key's passphrase or the token's PIN (without it "
                             "the builder asks on the terminal)")
    parser.add_argument("--sign-timestamp", metavar="URL", help="an RFC 3161 timestamp server for the signatures")
    parser.add_argument("--sign-chain", metavar="FILE", type=Path,
                        help="the certificates (PEM) that issue the --sign-cert certificate, for a token or a file "
                             "that holds the certificate alone: the signatures carry them")


class Refused(DiscError):
    """The signing refused, for one reason or more: one line each."""

    def __init__(self, lines):
        super().__init__("\n".join(lines))
        self.lines = lines


def request(a, error):
    """The signer the options ask for (None when they ask for none); error(message) refuses the
    options (argparse's). Reads nothing yet: see Signer.prepare."""
    if (a.sign_cert is None) != (a.sign_key is None):
        error("--sign-cert and --sign-key go together")
    for option, value in (("--sign-timestamp", a.sign_timestamp), ("--sign-pass-file", a.sign_pass_file),
                          ("--sign-pkcs11-module", a.sign_pkcs11_module), ("--sign-chain", a.sign_chain)):
        if value is not None and a.sign_cert is None:
            error(f"{option} needs --sign-cert and --sign-key")
    if a.sign_cert is None:
        return None
    token = is_uri(a.sign_key)
    if a.sign_pkcs11_module is not None and not token:
        error("--sign-pkcs11-module goes with a --sign-key that is a pkcs11: URI")
    if is_uri(a.sign_cert) and not token:
        error("a --sign-cert on a token (pkcs11: URI) needs its key on the token too (--sign-key pkcs11:...)")
    for option, value in (("--sign-cert", a.sign_cert), ("--sign-key", a.sign_key)):
        if is_uri(value) and re.search(r"[;?&]pin-value=", value, re.IGNORECASE):
            error(f"{option}: the URI holds the PIN (pin-value), and a command line is visible to every user "
                  f"of the machine: put the PIN in a file and give --sign-pass-file FILE")
    return Signer(a.sign_cert, a.sign_key, a.sign_pkcs11_module, a.sign_pass_file, a.sign_timestamp, a.sign_chain)


def default_module():
    """p11-kit's proxy module, where it is installed: it reaches every module p11-kit knows of."""
    folders = [Path("/usr/lib") / (sysconfig.get_config_var("MULTIARCH") or ""), Path("/usr/lib64"),
               Path("/usr/lib")]
    for folder in folders:
        for name in ("p11-kit-proxy.so", "pkcs11/p11-kit-proxy.so"):
            if (folder / name).is_file():
                return folder / name
    return None


def pkcs11_engine():
    """The PKCS#11 engine of OpenSSL (Debian's libengine-pkcs11-openssl), or None."""
    run = subprocess.run(["openssl", "version", "-e"], capture_output=True, text=True, errors="replace",
                         timeout=TOOL_TIMEOUT)
    found = re.search(r'ENGINESDIR: "([^"]*)"', run.stdout)
    if found and (Path(found.group(1)) / "pkcs11.so").is_file():
        return Path(found.group(1)) / "pkcs11.so"
    return None


def terminal():
    """The process's terminal, opened for getpass, or None: a build started by a script or a CI job
    has none, and must not wait for an answer nobody will give."""
    try:
        os.close(os.open("/dev/tty", os.O_RDWR | os.O_NOCTTY))
        return True
    except OSError:
        return False


class Signer:
    def __init__(self, cert, key, module, pass_file, timestamp, chain=None):
        self.cert_name, self.key_name = cert, key
        self.token = is_uri(key)
        self.module = module
        self.pass_file = pass_file
        self.timestamp = timestamp
        self.secret = None
        self.source = None  # where the secret came from, for the messages
        self.cert = None if is_uri(cert) else Path(cert)
        self.signatures = {}
        self.notes = []  # the warnings that reading the options gave
        self._folder = None
        self.chain_name = chain
        self.leaf = None  # the signer's certificate (certificates.Certificate)
        self.embedded = []  # the certificates the signatures carry, the leaf first
        self.held = []  # the token's own certificates

    def what(self):
        return "the token's PIN" if self.token else "the passphrase"

    def noun(self):
        return "PIN" if self.token else "passphrase"

    def prepare(self):
        """Checks what signing will need, fetches a certificate kept on the token and the chain the
        signatures will carry, refuses a certificate Windows refuses (Refused, one line each), and,
        when the key needs one, reads the PIN or passphrase: from --sign-pass-file, else from the
        terminal; without a terminal the build is refused. --check signs as the build does, and
        asks the same."""
        for tool in ("osslsigncode", "openssl"):
            if shutil.which(tool) is None:
                raise DiscError(f"{tool} is not installed (run scripts/install-deps)")
        if self.token:
            if self.module is None:
                self.module = default_module()
                if self.module is None:
                    raise DiscError("--sign-key is a pkcs11: URI, and p11-kit's proxy module is not installed: "
                                    "name the token's PKCS#11 library with --sign-pkcs11-module PATH")
            if not self.module.is_file():
                raise DiscError(f"{self.module} not found (--sign-pkcs11-module)")
            self.engine = pkcs11_engine()
            if self.engine is None:
                raise DiscError("the PKCS#11 engine of OpenSSL is not installed (libengine-pkcs11-openssl; run "
                                "scripts/install-deps)")
        else:
            key = Path(self.key_name)
            if not key.is_file():
                raise DiscError(f"{key} not found")
        if self.cert is None:
            self.cert = self.fetch_certificate()
        elif not self.cert.is_file():
            raise DiscError(f"{self.cert} not found")
        self.plan_chain()
        self.judge_certificate()
        if not self.needs_secret():
            self.check_key()
            return
        if self.pass_file is not None:
            self.source = f"from {self.pass_file}"
            try:
                with self.pass_file.open("rb") as f:
                    line = f.readline()
            except OSError as e:
                raise DiscError(f"--sign-pass-file {self.pass_file}: {e.strerror}") from None
            self.secret = line.rstrip(b"\r\n").decode("utf-8", "replace")
            mode = self.pass_file.stat().st_mode & 0o777
            if mode & 0o077:
                self.notes.append(f"--sign-pass-file {self.pass_file} can be read by other users of this machine "
                                  f"(mode {mode:o}): chmod 600 {self.pass_file}")
            if not self.secret:
                raise DiscError(f"--sign-pass-file {self.pass_file}: its first line is empty; it holds "
                                f"{self.what()}")
        elif terminal():
            self.source = "typed"
            prompt = (f"PIN of the token for {self.key_name}: " if self.token
                      else f"passphrase of {self.key_name}: ")
            try:
                self.secret = getpass.getpass(prompt)
            except (EOFError, KeyboardInterrupt):
                raise DiscError(f"no {self.noun()} given: nothing signed") from None
            if not self.secret:  # a token would count it as a wrong PIN
                raise DiscError(f"the {self.noun()} typed is empty: nothing signed"
                                + (" (the token was not asked)" if self.token else ""))
        else:
            raise DiscError(f"{self.key_name} needs {self.what()}, and there is no terminal to ask for it: give "
                            f"it in a file with --sign-pass-file FILE (its first line)")
        if not self.token:
            self.check_key()

    def needs_secret(self):
        if self.token:
            return True
        head = Path(self.key_name).read_bytes()[:4096]
        return b"ENCRYPTED" in head

    def folder(self):
        if self._folder is None:
            self._folder = tempfile.TemporaryDirectory(prefix="disc-signing-")
        return Path(self._folder.name)

    def fetch_certificate(self):
        """The certificate at the --sign-cert URI, read from the token (no PIN: a certificate is a
        public object), as a PEM file of this signer's own."""
        if shutil.which("p11tool") is None:
            raise DiscError("p11tool is not installed (gnutls-bin; run scripts/install-deps)")
        try:
            # p11tool reaches p11-kit's modules by itself, and cannot load p11-kit's proxy as a provider.
            provider = [] if self.module.name == "p11-kit-proxy.so" else ["--provider", str(self.module)]
            run = subprocess.run(["p11tool", *provider, "--export", self.cert_name],
                                 capture_output=True, text=True, errors="replace", stdin=subprocess.DEVNULL,
                                 timeout=TOOL_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise DiscError(f"p11tool gave no answer in {TOOL_TIMEOUT} s reading {self.cert_name}") from None
        if run.returncode != 0 or "BEGIN CERTIFICATE" not in run.stdout:
            raise DiscError(f"--sign-cert {self.cert_name}: no certificate there on a token of {self.module}")
        cert = self.folder() / "certificate.pem"
        cert.write_text(run.stdout)
        self.held = self.token_certificates(provider)
        return cert

    def token_certificates(self, provider):
        """The certificates the token of --sign-cert holds (a certificate authority's token holds the
        certificates that issue the publisher's beside it): those of the URI's token attributes."""
        path = self.cert_name.split("?", 1)[0][len("pkcs11:"):]
        token = ";".join(part for part in path.split(";")
                         if part.split("=", 1)[0].lower() in ("token", "manufacturer", "serial", "model"))
        try:
            run = subprocess.run(["p11tool", *provider, "--list-all-certs", "--only-urls", "pkcs11:" + token],
                                 capture_output=True, text=True, errors="replace", stdin=subprocess.DEVNULL,
                                 timeout=TOOL_TIMEOUT)
            found = []
            for uri in [line.strip() for line in run.stdout.splitlines() if line.strip().startswith("pkcs11:")][:64]:
                one = subprocess.run(["p11tool", *provider, "--export", uri], capture_output=True, text=True,
                                     errors="replace", stdin=subprocess.DEVNULL, timeout=TOOL_TIMEOUT)
                found += certificates.read_all(one.stdout) if one.returncode == 0 else []
        except subprocess.TimeoutExpired:
            raise DiscError(f"p11tool gave no answer in {TOOL_TIMEOUT} s listing the certificates of the token of "
                            f"{self.cert_name}") from None
        return found

    def plan_chain(self):
        """The certificates the signatures will carry: the signer's (the one of --sign-cert that
        issues none of the others, whatever their order) and those that issue it, from --sign-cert,
        the token and --sign-chain, up to the root, which stays out."""
        given = certificates.read_all(self.cert.read_text(errors="replace"))
        if not given:
            raise DiscError(f"--sign-cert {self.cert_name}: holds no certificate openssl reads")
        pool = list(given) + self.held
        if self.chain_name is not None:
            try:
                more = certificates.read_all(self.chain_name.read_text(errors="replace"))
            except OSError as e:
                raise DiscError(f"--sign-chain {self.chain_name}: {e.strerror}") from None
            if not more:
                raise DiscError(f"--sign-chain {self.chain_name}: holds no certificate openssl reads")
            pool += more
        self.leaf = certificates.leaf_of(given)
        links = certificates.chain(self.leaf, pool)
        self.embedded = [c for c in links if c is self.leaf or not c.self_issued]
        self.certs = self.folder() / "chain.pem"
        self.certs.write_text("".join(c.pem for c in self.embedded))

    def judge_certificate(self):
        """Refuses a leaf Windows refuses (one line each), or one its certificate authority revoked;
        a revocation no server answered for is warned of."""
        lines = certificates.unfit(self.leaf, certificates.now())
        issuer = self.embedded[1] if len(self.embedded) > 1 else None
        if issuer is None and self.leaf.crl_urls + self.leaf.ocsp_urls:
            pool = certificates.read_all(certificates.trusted_roots().read_text(errors="replace")) if \
                certificates.trusted_roots().is_file() else []
            issuer = next((c for c in pool if c.subject == self.leaf.issuer), None)
        revoked, said = certificates.revocation(self.leaf, issuer, self.embedded[1:])
        if revoked:
            lines.append(f"the certificate of {self.leaf.cn} is {said}: nothing signed")
        elif said and said.startswith("not checked"):
            self.notes.append(f"the certificate of {self.leaf.cn}: revocation {said}")
        if lines:
            raise Refused(lines)

    def check_key(self):
        """A key in a PEM file opens with its passphrase (when it has one) and is the certificate's:
        its public key is the certificate's."""
        run = subprocess.run(["openssl", "pkey", "-in", self.key_name, "-passin", "stdin", "-pubout"],
                             input=(self.secret or "") + "\n", capture_output=True, text=True, errors="replace",
                             timeout=TOOL_TIMEOUT)
        if run.returncode != 0:
            if self.secret is None:
                raise DiscError(f"--sign-key {self.key_name}: openssl reads no private key there: nothing signed")
            raise DiscError(f"the passphrase {self.source} does not open {self.key_name}: nothing signed")
        public = openssl("x509", "-noout", "-pubkey", input=self.leaf.pem)
        if public.returncode == 0 and public.stdout.strip() != run.stdout.strip():
            raise DiscError(f"--sign-key {self.key_name} is not the key of the certificate of {self.leaf.cn} "
                            f"({self.cert_name}): nothing signed")

    def key_options(self):
        if self.token:
            return ["-pkcs11engine", str(self.engine), "-pkcs11module", str(self.module), "-key", self.key_name]
        return ["-key", self.key_name]

    def sign(self, staging, date):
        """Signs the disc's Windows programs (Authenticode, SHA-256) in staging, timestamped only
        when a timestamp server is given, and verifies both signatures (and their timestamps).
        Without a timestamp server the signing time the signatures state is date, the image's:
        the same programs, certificate and key give the same signed bytes, and so the same image
        (a timestamp server's countersignature differs at every signing)."""
        tool = shutil.which("osslsigncode")
        with tempfile.TemporaryDirectory() as tmp:
            for name, description in SIGNED:
                program = staging / name
                signed = Path(tmp) / name
                command = [tool, "sign", "-certs", str(self.certs), *self.key_options(), "-h", "sha256",
                           "-n", description]
                command += ["-ts", self.timestamp] if self.timestamp else ["-time", str(date)]
                if self.secret is not None:
                    command += ["-readpass", "-"]
                try:
                    run = subprocess.run(command + ["-in", str(program), "-out", str(signed)], capture_output=True,
                                         text=True, errors="replace",
                                         input=None if self.secret is None else self.secret + "\n",
                                         stdin=subprocess.DEVNULL if self.secret is None else None,
                                         timeout=TOOL_TIMEOUT)
                except subprocess.TimeoutExpired:
                    raise DiscError(f"signing {name}: no answer in {TOOL_TIMEOUT} s"
                                    + (f" (from the timestamp server {self.timestamp}?)" if self.timestamp else ""))
                if run.returncode != 0:
                    raise DiscError(self.failure(name, run.stdout + run.stderr, run.returncode))
                signature = examine(signed)
                if signature is None or not signature.intact:
                    raise DiscError(f"the signature of {name} does not verify against {self.cert_name}: "
                                    f"{signature.reason if signature else 'none was written'}")
                if self.timestamp and not signature.timestamp_ok:
                    raise DiscError(f"{name}: the timestamp from {self.timestamp} does not verify")
                self.signatures[name] = signature
                shutil.copyfile(signed, program)

    def failure(self, name, output, status):
        """One line, in the kit's words, for a signing that failed: the PIN, the key, the timestamp
        server; else that osslsigncode failed, with its exit status (its own lines are not the
        kit's, and their advice is about its options)."""
        token_error = re.search(r"PKCS#11 module:ERR_CKR_error:([^:]+):", output)
        if token_error and "PIN" in token_error.group(1).upper():
            return f"the token refused the PIN {self.source}: {token_error.group(1)}; nothing signed"
        if "The private key was not found at" in output:
            return f"--sign-key {self.key_name}: no private key there on a token of {self.module}"
        if "Wrong password" in output:
            return f"the passphrase {self.source} does not open {self.key_name}: nothing signed"
        if re.search(r"consistency of a private key|key values mismatch", output):
            return (f"--sign-key {self.key_name} is not the key of the certificate of {self.leaf.cn} "
                    f"({self.cert_name}): nothing signed")
        if self.timestamp and re.search(r"Connection refused|connect error|Connection timed out|Name or service not "
                                        r"known|No route to host", output):
            return f"signing {name}: the timestamp server {self.timestamp} failed: it could not be reached"
        if self.timestamp and re.search(r"[Tt]imestamp|TS_RESP|d2i|HTTP failure|Failed to get data", output):
            return f"signing {name}: the timestamp server {self.timestamp} failed: its answer is not a timestamp"
        return (f"signing {name} with {self.cert_name} and {self.key_name} failed (osslsigncode ended with status "
                f"{status}): nothing signed")

    def warnings(self):
        """The warnings of the signing: the options', and what the signatures will not do on the
        users' machines, judged as Windows judges them: the signer's chain through the certificates
        the signatures carry (this machine's roots stand in for those of Windows), the timestamp
        server's likewise, and without a trusted timestamp the date the signatures lapse."""
        notes = list(self.notes)
        if self.leaf is None:
            return notes
        signature = next(iter(self.signatures.values()), None)
        distrust = signature.distrust if signature is not None else certificates.distrust(self.leaf, self.embedded)
        if distrust:
            advice = ("give its issuer's certificate with --sign-chain FILE" if distrust.startswith("its chain ends")
                      and "issued by" in distrust else "sign with a code-signing certificate from a certificate "
                                                       "authority")
            notes.append(f"{self.cert_name}: {distrust}, so it chains to no root that Windows trusts: Windows shows "
                         f"the publisher of the signed programs as unknown; {advice}")
        if not self.timestamp:
            notes.append(f"no --sign-timestamp: the signatures lapse when the certificate expires on "
                         f"{self.leaf.expiry()}, and a pressed disc outlives it; give your certificate authority's "
                         f"timestamp server with --sign-timestamp URL")
        elif signature is not None and signature.timestamp_distrust:
            notes.append(f"the timestamp server {self.timestamp}: its certificate ({signature.timestamp_cn}) "
                         f"{untrusted(signature.timestamp_distrust)}, so Windows takes the "
                         f"signatures as not timestamped: they lapse when the certificate expires on "
                         f"{self.leaf.expiry()}; give your certificate authority's timestamp server")
        return notes


def security_directory(data):
    """(offset, size) of a PE file's certificate table, or None for a file that is not one."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        return None
    pe = int.from_bytes(data[0x3C:0x40], "little")
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    optional = pe + 24
    magic = int.from_bytes(data[optional:optional + 2], "little")
    directories = optional + (96 if magic == 0x10B else 112)
    entry = directories + 4 * 8
    if entry + 8 > len(data):
        return None
    return int.from_bytes(data[entry:entry + 4], "little"), int.from_bytes(data[entry + 4:entry + 8], "little")


def is_signed(path):
    table = security_directory(Path(path).read_bytes())
    return table is not None and table[1] > 0


def der_items(data, start=0, end=None):
    """The DER items of data[start:end], each (tag, its start, its value's start, its end)."""
    end = len(data) if end is None else end
    at = start
    while at < end:
        tag, length, head = data[at], data[at + 1], 2
        if length & 0x80:
            count = length & 0x7F
            length = int.from_bytes(data[at + 2:at + 2 + count], "big")
            head += count
        if at + head + length > end:
            raise ValueError("a DER item runs past its end")
        yield tag, at, at + head, at + head + length
        at += head + length


def certificates_in(data, start=0, end=None, found=None):
    """Every X.509 certificate anywhere in a DER structure (the signer's chain and the timestamp
    server's), each as DER."""
    found = [] if found is None else found
    try:
        for tag, at, begin, finish in list(der_items(data, start, end)):
            if tag == 0x30:
                inner = list(der_items(data, begin, finish))
                if [t for t, *_ in inner] == [0x30, 0x30, 0x03] and data[inner[0][2]] == 0xA0:
                    found.append(bytes(data[at:finish]))
                    continue
            if tag & 0x20 or (tag == 0x04 and finish - begin > 2 and data[begin] == 0x30):
                certificates_in(data, begin, finish, found)  # also a token inside an OCTET STRING
    except (IndexError, ValueError):
        pass
    return found


def pem(ders):
    return "".join("-----BEGIN CERTIFICATE-----\n" + "\n".join(
        base64.b64encode(d).decode()[i:i + 64] for i in range(0, len(base64.b64encode(d)), 64))
        + "\n-----END CERTIFICATE-----\n" for d in ders)


def signed_content(signature):
    """The bytes an Authenticode signature's digest covers: the value of its SpcIndirectDataContent
    (without that SEQUENCE's own tag and length)."""
    def inner(begin, finish, index):
        return list(der_items(signature, begin, finish))[index][2:]
    span = inner(0, len(signature), 0)  # ContentInfo
    span = inner(*span, 1)  # [0]
    span = inner(*span, 0)  # SignedData
    span = inner(*span, 2)  # its encapsulated content info
    span = inner(*span, 1)  # [0]
    span = inner(*span, 0)  # SpcIndirectDataContent
    return bytes(signature[span[0]:span[1]])


class Signature:
    """What the Authenticode signature of a program says, and whether it holds."""
    def __init__(self):
        self.subject = self.issuer = self.expiry = self.timestamp_time = ""  # the signer's and its issuer's CN, whole
        self.intact = False
        self.timestamp_ok = False
        self.reason = ""
        self.leaf = None  # the signer's certificate
        self.at = None  # the time the signature is judged at: its timestamp's, when one vouches for it
        self.distrust = None  # what keeps the signer's chain from a trusted root (None: nothing)
        self.timestamp_cn = ""
        self.timestamp_distrust = None  # the same of the timestamp server's chain
        self.valid_then = True  # the signer's certificate is valid at self.at

    @property
    def trusted(self):
        return self.distrust is None

    @property
    def stamped(self):
        """Timestamped by a server Windows trusts."""
        return self.timestamp_ok and self.timestamp_distrust is None

    def line(self, name):
        when = (f"timestamped {self.timestamp_time}" if self.timestamp_ok else "not timestamped")
        return (f"{name}: signed by {self.subject}, issued by {self.issuer}, the certificate "
                f"expires {self.expiry}, {when}")


def untrusted(distrust):
    """A certificate's distrust said after its name."""
    if distrust.startswith("the certificate "):
        return distrust.removeprefix("the certificate ")
    return "chains to no trusted root (" + distrust + ")"


def openssl(*args, **kwargs):
    return subprocess.run(["openssl", *args], capture_output=True, text=True, errors="replace",
                          timeout=TOOL_TIMEOUT, **kwargs)


def examine(path):
    """The signature of the program at path (None when it carries none): its signer, the
    certificate's issuer and expiry, its timestamp, and whether it still holds: the program's
    digest is the one signed, the signature over it is the certificate's, and a timestamp is the
    server's over this signature. Whether the certificates chain to a trusted root is judged
    apart, with the certificates the signature carries and this machine's roots only, at the
    timestamp's time when a server Windows trusts vouches for it (else now)."""
    path = Path(path)
    data = path.read_bytes()
    table = security_directory(data)
    if table is None or table[1] == 0:
        return None
    signature = Signature()
    tool = shutil.which("osslsigncode")
    if tool is None:
        raise DiscError("osslsigncode is not installed (run scripts/install-deps)")
    with tempfile.TemporaryDirectory() as tmp:
        der = Path(tmp) / "signature.der"
        run = subprocess.run([tool, "extract-signature", "-in", str(path), "-out", str(der)], capture_output=True,
                             text=True, errors="replace", stdin=subprocess.DEVNULL, timeout=TOOL_TIMEOUT)
        if run.returncode != 0 or not der.is_file():
            signature.reason = "its certificate table holds no signature that can be read"
            return signature
        blob = der.read_bytes()
        carried = certificates_in(blob)
        chain = Path(tmp) / "chain.pem"
        chain.write_text(pem(carried))
        # The integrity alone: every certificate the signature carries is taken as trusted here.
        roots = certificates.trusted_roots()
        anchors = Path(tmp) / "anchors.pem"
        anchors.write_text((roots.read_text(errors="replace") if roots.is_file() else "") + "\n"
                           + chain.read_text())
        run = subprocess.run([tool, "verify", "-in", str(path), "-CAfile", str(anchors), "-TSA-CAfile", str(anchors),
                              "-ignore-crl", "-ignore-cdp"], capture_output=True, text=True, errors="replace",
                             stdin=subprocess.DEVNULL, timeout=TOOL_TIMEOUT)
        out = run.stdout
        signer = re.search(r"Signer's certificate:.*?Subject: (.*?)\n\s*Issuer : (.*?)\n\s*Serial : (\S*).*?"
                           r"notAfter : (.*?)\n", out, re.DOTALL)
        held = certificates.read_all(chain.read_text())
        leaf = next((c for c in held if signer and c.serial == signer.group(3).upper().lstrip("0")), None) or (
            certificates.leaf_of([c for c in held if not c.for_timestamps()]))
        if leaf is not None:
            signature.leaf = leaf
            signature.subject, signature.issuer, signature.expiry = leaf.cn, leaf.issuer_cn, leaf.expiry()
        elif signer:
            signature.subject, signature.issuer = shown(signer.group(1).strip()), shown(signer.group(2).strip())
            expiry = tool_date(signer.group(4))
            signature.expiry = expiry.date().isoformat() if expiry else signer.group(4).strip()
        digests = (re.search(r"Current message digest\s*:\s*(\S+)", out),
                   re.search(r"Calculated message digest\s*:\s*(\S+)", out))
        stamped = re.search(r"Countersignatures:\s*\n\s*Timestamp time: (.*?)\n", out)
        when = None
        if stamped:
            when = tool_date(stamped.group(1))
            signature.timestamp_time = when.strftime("%Y-%m-%d %H:%M:%S UTC") if when else stamped.group(1)
            signature.timestamp_ok = "Timestamp Server Signature verification: ok" in out
        if not all(digests) or digests[0].group(1) != digests[1].group(1):
            signature.reason = "the program's bytes are not the ones that were signed"
            return signature
        content = Path(tmp) / "content.bin"
        try:
            content.write_bytes(signed_content(blob))
        except (ValueError, IndexError):
            signature.reason = "the signature cannot be read"
            return signature
        run = openssl("smime", "-verify", "-noverify", "-inform", "DER", "-in", str(der), "-content", str(content),
                      "-binary", "-out", os.devnull)
        if run.returncode != 0:
            signature.reason = "the signature is not the certificate's over this program"
            return signature
        if stamped and not signature.timestamp_ok:
            signature.reason = "its timestamp does not verify"
            return signature
        signature.intact = True
        if leaf is None:
            signature.distrust = "the certificate cannot be read"
            return signature
        if signature.timestamp_ok:
            server = next((c for c in held if c.for_timestamps()), None)
            signature.timestamp_cn = server.cn if server else "?"
            signature.timestamp_distrust = (certificates.distrust(server, held, at=when) if server
                                            else "the certificate cannot be read")
        signature.at = when if signature.stamped and when else certificates.now()
        signature.valid_then = bool(leaf.not_before and leaf.not_after and
                                    leaf.not_before <= signature.at <= leaf.not_after)
        signature.distrust = certificates.distrust(leaf, [c for c in held if not c.for_timestamps()],
                                                   at=signature.at if signature.stamped else None)
    return signature


def judge(signer, programs):
    """The problems and warnings of the disc's Windows programs' signatures, and the summary's
    lines: programs that carry a signature of their own (signed elsewhere) go on the disc as they
    are, and must still verify, and hold on Windows: a certificate not valid at the time Windows
    judges it (its trusted timestamp's, else now) stops the build. A disc of two signers, or of a
    signed and an unsigned program, is warned of. With signer, the builder signs them itself: its
    certificate is judged."""
    if signer is not None:
        return [], signer.warnings()
    problems, notes, signatures = [], [], {}
    for name, _ in SIGNED:
        path = programs.get(name)
        if path is None:
            continue
        signature = examine(path)
        if signature is None:
            signatures[name] = None
            continue
        signatures[name] = signature
        if not signature.intact:
            problems.append(f"{name} ({path}) carries an Authenticode signature that no longer verifies: "
                            f"{signature.reason}; have it signed again, or sign here with --sign-cert and "
                            f"--sign-key")
            continue
        if not signature.valid_then:
            leaf = signature.leaf
            lapse = (f"expired on {signature.expiry}" if leaf.not_after and signature.at > leaf.not_after
                     else f"is not valid before {leaf.not_before.date().isoformat() if leaf.not_before else '?'}")
            problems.append(f"{name} ({path}): its signer's certificate ({signature.subject}) {lapse} and the "
                            + ("timestamp Windows would judge it by is not trusted" if signature.timestamp_ok
                               and not signature.stamped else "signature is not timestamped" if not
                               signature.timestamp_ok else "signature was timestamped when it was not valid")
                            + ": Windows refuses it; have it signed again with a valid certificate and a timestamp")
            continue
        if not signature.trusted:
            notes.append(f"{name} ({path}): its signer's certificate ({signature.subject}, issued by "
                         f"{signature.issuer}) chains to no root that Windows trusts ({signature.distrust}): Windows "
                         f"shows the publisher as unknown")
        if signature.timestamp_ok and not signature.stamped:
            notes.append(f"{name} ({path}): its timestamp's server ({signature.timestamp_cn}) "
                         f"{untrusted(signature.timestamp_distrust)}, so Windows takes the signature as not "
                         f"timestamped: it lapses when the certificate expires on {signature.expiry}; have it "
                         f"timestamped by your certificate authority's server")
        elif not signature.timestamp_ok:
            notes.append(f"{name} ({path}): its signature is not timestamped: it lapses when the certificate "
                         f"expires on {signature.expiry}, and a pressed disc outlives it; have it signed with a "
                         f"timestamp")
    held = {name: s for name, s in signatures.items() if s is not None and s.intact}
    if len(held) == 1 and len(signatures) == 2 and None in signatures.values():
        (signed, _), = held.items()
        unsigned = next(name for name in signatures if name != signed)
        notes.append(f"{signed} is signed (by {held[signed].subject}) and {unsigned} is not: "
                     f"Windows shows {unsigned}'s publisher as unknown; have both signed, or sign both here with "
                     f"--sign-cert and --sign-key")
    elif len(held) == 2 and len({s.subject for s in held.values()}) == 2:
        notes.append("Zomet.exe and startup.exe are signed by different signers ("
                     + " and ".join(f"{name} by {s.subject}" for name, s in held.items())
                     + "): the disc shows two publishers")
    return problems, notes


def signatures(signer, programs):
    """{program: Signature} of each signed program: with signer, the builder's signatures; else
    those the programs brought with them (that still hold)."""
    found = signer.signatures if signer is not None else {
        name: s for name, s in ((name, examine(programs[name])) for name, _ in SIGNED if name in programs)
        if s is not None and s.intact}
    return {name: found[name] for name, _ in SIGNED if name in found}


def summary(signer, programs):
    """The lines saying who signed each signed program."""
    return [signature.line(name) for name, signature in signatures(signer, programs).items()]


def status(signer, programs):
    """The line said before the summary: what was signed, or that nothing is."""
    if signer is not None:
        return (f"signed Zomet.exe and startup.exe with {signer.cert_name}; both signatures verify"
                + (" with their timestamps" if signer.timestamp else ""))
    signed = [name for name, _ in SIGNED if name in programs and is_signed(programs[name])]
    if signed:
        return (f"{' and '.join(signed)} kept as signed elsewhere, byte for byte; "
                f"{'both signatures verify' if len(signed) == 2 else 'its signature verifies'}")
    return "not signed (no --sign-cert and --sign-key): AutoPlay shows the publisher as unknown"


def is_default_companion(path):
    """True for the kit's default startup.exe, known by the description in its version block."""
    try:
        return kit_files.DEFAULT_COMPANION.encode("utf-16-le") in Path(path).read_bytes()
    except OSError:
        return False
