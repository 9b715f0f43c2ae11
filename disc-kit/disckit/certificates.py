"""The certificates of a signature: their names, dates and uses as the certificate states them,
the chain from a signer's certificate up through the certificates at hand, whether that chain
ends at a root the users' machines trust (this machine's roots stand in for those of Windows:
/etc/ssl/certs/ca-certificates.crt, or the file SSL_CERT_FILE names, as for OpenSSL), what
Windows refuses to sign programs with, and whether the certificate authority has revoked one.
Every certificate is read by openssl; every answer asked of a certificate authority's server has
an end (REVOCATION_TIMEOUT)."""
import datetime
import os
import re
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

from .problems import shown

SYSTEM_CAS = Path("/etc/ssl/certs/ca-certificates.crt")
TOOL_TIMEOUT = 180
# The longest the revocation servers a certificate names are waited for, all of them together.
REVOCATION_TIMEOUT = 10
# RFC 2253 escaping (a comma in a name is "\,"), but the name's own UTF-8 kept as it is.
NAME_FORMAT = "esc_2253,esc_ctrl,utf8,dump_nostr,dump_unknown,dump_der,sep_comma_plus,dn_rev,sname"
EXTENSIONS = "basicConstraints,keyUsage,extendedKeyUsage,crlDistributionPoints,authorityInfoAccess"
CODE_SIGNING = ("Code Signing", "Any Extended Key Usage")


def trusted_roots():
    """The file of the roots this machine trusts."""
    named = os.environ.get("SSL_CERT_FILE")
    return Path(named) if named else SYSTEM_CAS


def openssl(*args, **kwargs):
    return subprocess.run(["openssl", *args], capture_output=True, text=True, errors="replace",
                          timeout=TOOL_TIMEOUT, **kwargs)


def tool_date(text):
    """'Dec 21 08:13:06 2026 GMT' as a datetime (UTC, naive), or None."""
    try:
        return datetime.datetime.strptime(" ".join(text.split()), "%b %d %H:%M:%S %Y %Z")
    except ValueError:
        return None


def now():
    return datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)


def split_pem(text):
    return re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----\n?", text, re.DOTALL)


def name_parts(name):
    """The attributes of a name as openssl gives it (NAME_FORMAT), most specific first, each
    (type, value) with the escapes undone."""
    parts = []
    for rdn in re.findall(r"(?:\\.|[^,+\\])+", name):
        kind, _, value = rdn.strip().partition("=")
        value = re.sub(r"\\([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), value)
        parts.append((kind, re.sub(r"\\(.)", r"\1", value)))
    return parts


def common_name(name):
    """A name's CN whole (its other attributes when it has none), for the messages."""
    parts = name_parts(name)
    found = [value for kind, value in parts if kind == "CN"]
    return shown(found[0] if found else ", ".join(f"{k}={v}" for k, v in parts) or name)


class Certificate:
    """One certificate, as openssl reads it."""

    def __init__(self, text):
        self.pem = text if text.endswith("\n") else text + "\n"
        run = openssl("x509", "-noout", "-subject", "-issuer", "-startdate", "-enddate", "-serial", "-fingerprint",
                      "-sha256", "-ext", EXTENSIONS, "-nameopt", NAME_FORMAT, input=self.pem)
        if run.returncode != 0:
            raise ValueError("not a certificate")
        fields, extensions, current = {}, {}, None
        for line in run.stdout.splitlines():
            if line[:1].isspace():
                if current is not None:
                    extensions[current].append(line.strip())
                continue
            header = re.match(r"(X509v3 [^:]*|Authority Information Access): ?(critical)?$", line)
            if header:
                current = header.group(1).replace("X509v3 ", "")
                extensions[current] = []
            elif "=" in line:
                key, _, value = line.partition("=")
                fields[key.strip()] = value
                current = None
        self.subject, self.issuer = fields.get("subject", ""), fields.get("issuer", "")
        self.cn, self.issuer_cn = common_name(self.subject), common_name(self.issuer)
        self.not_before, self.not_after = tool_date(fields.get("notBefore", "")), tool_date(fields.get("notAfter", ""))
        self.serial = fields.get("serial", "").upper().lstrip("0")
        self.fingerprint = fields.get("sha256 Fingerprint", "")

        def listed(name):
            return [item.strip() for line in extensions.get(name, []) for item in line.split(",") if item.strip()]
        self.ca = any(item == "CA:TRUE" for item in listed("Basic Constraints"))
        self.key_usage = listed("Key Usage") if "Key Usage" in extensions else None
        self.extended_key_usage = listed("Extended Key Usage") if "Extended Key Usage" in extensions else None
        self.crl_urls = [line[4:] for line in extensions.get("CRL Distribution Points", [])
                         if line.startswith("URI:http")]
        self.ocsp_urls = [line.split("URI:", 1)[1] for line in extensions.get("Authority Information Access", [])
                          if line.startswith("OCSP - URI:http")]

    @property
    def self_issued(self):
        return self.subject == self.issuer

    def expiry(self):
        return self.not_after.date().isoformat() if self.not_after else "(unknown)"

    def for_timestamps(self):
        return "Time Stamping" in (self.extended_key_usage or [])


def read_all(text):
    """Every certificate of a PEM text that openssl reads."""
    found = []
    for block in split_pem(text):
        try:
            found.append(Certificate(block))
        except ValueError:
            continue
    return found


def leaf_of(certificates):
    """The certificate of a set that issues none of the others (the signer's, whatever the order of
    the file), or None for none."""
    for cert in certificates:
        if not any(other.issuer == cert.subject and other is not cert and not other.self_issued
                   for other in certificates):
            return cert
    return certificates[0] if certificates else None


def chain(leaf, pool):
    """leaf and the certificates of pool that issue it, in turn, up to a self-signed one or to one
    whose issuer pool lacks."""
    found = [leaf]
    while not found[-1].self_issued:
        seen = {c.fingerprint for c in found}
        issuer = next((c for c in pool if c.subject == found[-1].issuer and c.fingerprint not in seen), None)
        if issuer is None:
            break
        found.append(issuer)
    return found


def distrust(leaf, pool, at=None):
    """None when leaf chains, through the certificates of pool only, to a root this machine trusts
    (at the time at, a datetime, when given; else now); else what keeps it from it, in a few words
    ('the certificate is self-signed', 'its chain ends at X, issued by Y, ...')."""
    roots = trusted_roots()
    with tempfile.TemporaryDirectory(prefix="disc-certificates-") as tmp:
        leaf_file, others = Path(tmp) / "leaf.pem", Path(tmp) / "others.pem"
        leaf_file.write_text(leaf.pem)
        others.write_text("".join(c.pem for c in pool if c.fingerprint != leaf.fingerprint))
        command = ["verify", "-CAfile", str(roots)]
        if others.stat().st_size:
            command += ["-untrusted", str(others)]
        if at is not None:
            command += ["-attime", str(int(at.replace(tzinfo=datetime.timezone.utc).timestamp()))]
        run = openssl(*command, str(leaf_file)) if roots.is_file() else None
    if run is not None and run.returncode == 0:
        return None
    links = chain(leaf, pool)
    reason = run.stdout + run.stderr if run is not None else ""
    lapsed = re.search(r"error \d+ at (\d+) depth lookup: certificate (has expired|is not yet valid)", reason)
    if lapsed and int(lapsed.group(1)) < len(links):
        which = links[int(lapsed.group(1))]
        span = (f"{which.not_before.date().isoformat() if which.not_before else '?'} to {which.expiry()}")
        when = "then" if at is not None else "today"
        if which is leaf:
            return f"the certificate is not valid {when} ({span})"
        return f"its chain reaches {which.cn}, whose certificate is not valid {when} ({span})"
    end = links[-1]
    if end is leaf and end.self_issued:
        return "the certificate is self-signed"
    if end.self_issued:
        return f"its chain ends at {end.cn}, a root that is not among those Windows trusts"
    return (f"its chain ends at {end.cn}, issued by {end.issuer_cn}, whose certificate is neither embedded nor "
            f"among the roots Windows trusts")


def unfit(cert, at):
    """What Windows refuses a signer's certificate for, at the time at: one line each. CA:TRUE is
    judged in a certificate another issued: `openssl req -x509` marks the self-signed certificates
    it makes for tests CA:TRUE, and those are warned of as chaining to no trusted root."""
    lines = []
    who = f"the certificate of {cert.cn}"
    if cert.not_before and at < cert.not_before:
        lines.append(f"{who} is not valid before {cert.not_before.date().isoformat()}: Windows refuses what is "
                     f"signed with it before then")
    if cert.not_after and at > cert.not_after:
        lines.append(f"{who} expired on {cert.expiry()}: Windows refuses what is signed with it; renew it with "
                     f"your certificate authority")
    if cert.extended_key_usage is not None and not set(CODE_SIGNING) & set(cert.extended_key_usage):
        lines.append(f"{who} is not for signing programs (its extendedKeyUsage is "
                     f"{', '.join(cert.extended_key_usage) or 'empty'}, without codeSigning): Windows refuses it; "
                     f"ask your certificate authority for a code-signing certificate")
    if cert.key_usage is not None and "Digital Signature" not in cert.key_usage:
        lines.append(f"{who} may not make signatures (its keyUsage is {', '.join(cert.key_usage) or 'empty'}, "
                     f"without digitalSignature): Windows refuses it")
    if cert.ca and not cert.self_issued:  # a self-signed one (a test's) is warned of as untrusted
        lines.append(f"{who} is a certificate authority's (CA:TRUE), not a publisher's: sign with the "
                     f"code-signing certificate it issued")
    return lines


def revocation(cert, issuer, pool=(), deadline=None):
    """Asks the revocation servers cert names (its OCSP responder, its CRLs), each within what is
    left of REVOCATION_TIMEOUT: (revoked, the answer in a few words); (False, None) when cert
    names none. A server that does not answer, or answers with what its issuer did not sign, is
    passed over for the next."""
    if not cert.crl_urls and not cert.ocsp_urls:
        return False, None
    deadline = deadline or time.monotonic() + REVOCATION_TIMEOUT
    if issuer is None:
        return False, "not checked: the certificate of its issuer is not at hand"
    with tempfile.TemporaryDirectory(prefix="disc-revocation-") as tmp:
        leaf_file, issuer_file = Path(tmp) / "leaf.pem", Path(tmp) / "issuer.pem"
        leaf_file.write_text(cert.pem)
        issuer_file.write_text(issuer.pem)
        others = Path(tmp) / "others.pem"  # the answer's signer chains to a trusted root through these
        others.write_text(issuer.pem + "".join(c.pem for c in pool))
        for url in cert.ocsp_urls:
            left = int(deadline - time.monotonic())
            if left < 1:
                break
            try:
                run = subprocess.run(["openssl", "ocsp", "-issuer", str(issuer_file), "-cert", str(leaf_file),
                                      "-url", url, "-timeout", str(left), "-CAfile", str(trusted_roots()),
                                      "-verify_other", str(others),
                                      "-no_nonce"], capture_output=True, text=True, errors="replace",
                                     stdin=subprocess.DEVNULL, timeout=left + 2)
            except subprocess.TimeoutExpired:
                continue
            verdict = re.search(r"^\S*: (good|revoked|unknown)", run.stdout, re.MULTILINE)
            if run.returncode == 0 and "Response verify OK" in run.stderr + run.stdout and verdict:
                if verdict.group(1) == "revoked":
                    return True, f"revoked, says its certificate authority's OCSP responder {url}"
                if verdict.group(1) == "good":
                    return False, f"not revoked (OCSP, {url})"
        for url in cert.crl_urls:
            left = deadline - time.monotonic()
            if left < 1:
                break
            try:
                with urllib.request.urlopen(url, timeout=left) as answer:
                    data = answer.read(16 << 20)
            except (OSError, ValueError, urllib.error.URLError):
                continue
            crl = Path(tmp) / "crl"
            crl.write_bytes(data)
            form = "PEM" if data.lstrip().startswith(b"-----BEGIN") else "DER"
            run = openssl("crl", "-inform", form, "-in", str(crl), "-CAfile", str(issuer_file), "-noout", "-text")
            if run.returncode != 0 or "verify OK" not in run.stdout + run.stderr:
                continue
            listed = {s.upper().lstrip("0") for s in re.findall(r"Serial Number: ([0-9A-Fa-f]+)", run.stdout)}
            if cert.serial in listed:
                return True, f"revoked, says its certificate authority's list {url}"
            return False, f"not revoked (the list {url})"
    return False, (f"not checked: no revocation server it names ({', '.join(cert.ocsp_urls + cert.crl_urls)}) "
                   f"answered within {REVOCATION_TIMEOUT} s")
