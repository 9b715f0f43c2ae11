"""Authenticode signatures of the disc's Windows programs: signing them, and what a certificate will
not do on the users' machines.
"""
import datetime
import shutil
import subprocess
import tempfile
from pathlib import Path

from .problems import DiscError


SIGNED = (("Zomet.exe", "Zomet"), ("startup.exe", "Disc content opener"))
SYSTEM_CAS = Path("/etc/ssl/certs/ca-certificates.crt")


def sign_programs(staging, cert, key, timestamp, date):
    """Signs the disc's Windows programs (Authenticode, SHA-256) with cert and key, timestamped only
    when a timestamp server is given, and verifies both signatures against cert (a self-signed
    one, or one that the system's certificate authorities vouch for). Without a timestamp server
    the signing time the signatures state is date, the image's: the same programs, certificate
    and key give the same signed bytes, and so the same image (a timestamp server's
    countersignature differs at every signing)."""
    tool = shutil.which("osslsigncode")
    if tool is None:
        raise DiscError("osslsigncode is not installed (run scripts/install-deps)")
    for path in (cert, key):
        if not path.is_file():
            raise DiscError(f"{path} not found")
    with tempfile.TemporaryDirectory() as tmp:
        cas = Path(tmp) / "cas.pem"
        cas.write_bytes((SYSTEM_CAS.read_bytes() if SYSTEM_CAS.is_file() else b"") + b"\n" + cert.read_bytes())
        for name, description in SIGNED:
            program = staging / name
            signed = Path(tmp) / name
            command = [tool, "sign", "-certs", str(cert), "-key", str(key), "-h", "sha256", "-n", description]
            command += ["-ts", timestamp] if timestamp else ["-time", str(date)]
            run = subprocess.run(command + ["-in", str(program), "-out", str(signed)], capture_output=True, text=True,
                                 errors="replace", stdin=subprocess.DEVNULL)
            if run.returncode != 0:
                reason = [line for line in run.stdout.splitlines() + run.stderr.splitlines() if line.strip()]
                raise DiscError(f"signing {name} with {cert} and {key} failed: {' '.join(reason[:3])}")
            run = subprocess.run([tool, "verify", "-in", str(signed), "-CAfile", str(cas)], capture_output=True,
                                 text=True, errors="replace")
            if run.returncode != 0 or "Signature verification: ok" not in run.stdout:
                raise DiscError(f"the signature of {name} does not verify against {cert}:\n{run.stdout[-1500:]}")
            shutil.copyfile(signed, program)


def is_default_companion(path):
    """True for the kit's default startup.exe, known by the description in its version block."""
    try:
        return "Disc content opener".encode("utf-16-le") in Path(path).read_bytes()
    except OSError:
        return False


def openssl(*args):
    return subprocess.run(["openssl", *args], capture_output=True, text=True, errors="replace")


def certificate_warnings(cert, timestamp):
    """What a signature with cert will not do on the users' machines: a certificate that does not
    chain to a trusted root (this machine's roots stand in for those of Windows), and, without a
    timestamp, the date the signatures lapse."""
    notes = []
    if shutil.which("openssl") is None or not cert.is_file():
        return notes
    names = openssl("x509", "-in", str(cert), "-noout", "-subject", "-issuer", "-enddate").stdout
    fields = dict(line.split("=", 1) for line in names.splitlines() if "=" in line)
    if openssl("verify", "-CAfile", str(SYSTEM_CAS), str(cert)).returncode != 0:
        self_signed = fields.get("subject") == fields.get("issuer")
        notes.append(f"{cert}: the certificate {'is self-signed' if self_signed else 'does not chain to a trusted root'}"
                     f", so it chains to no root that Windows trusts: Windows shows the publisher of the signed "
                     f"programs as unknown; sign with a code-signing certificate from a certificate authority")
    if not timestamp:
        expiry = fields.get("notAfter", "").strip()
        try:
            expiry = datetime.datetime.strptime(expiry, "%b %d %H:%M:%S %Y %Z").date().isoformat()
        except ValueError:
            pass
        notes.append(f"no --sign-timestamp: the signatures lapse when the certificate expires on {expiry}, and a "
                     f"pressed disc outlives it; give your certificate authority's timestamp server with "
                     f"--sign-timestamp URL")
    return notes
