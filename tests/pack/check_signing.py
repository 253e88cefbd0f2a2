#!/usr/bin/env python3
"""Checks packed launchers after Authenticode signing: the example
application packed onto the built-in i686 launcher and onto the 64-bit test
build's, each signed with osslsigncode and a certificate made here. The
signature verifies; this machine's java runs the application from the signed
file as from the unsigned one; --inspect names the signer without claiming
the signature valid, and what it writes packs to the unsigned executable.

    python3 tests/pack/check_signing.py [build/pack] [--win64 build/win64]

Needs openssl, osslsigncode (scripts/install-deps.sh) and a JDK. Prints one
line per check and "N passed, N failed".
"""

import argparse
import subprocess
import sys
from pathlib import Path

from checks import CheckRunner, work_directory

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
MAIN_CLASS = "com.quorvane.example.ShowArgs"
SIGNER = "Quorvane Test Signer"


def run(argv, cwd=None, check=True):
    done = subprocess.run([str(a) for a in argv], cwd=cwd, capture_output=True, text=True, timeout=120)
    if check and done.returncode != 0:
        raise ValueError(f"{' '.join(map(str, argv))}: exit {done.returncode}: {done.stderr.strip()}")
    return done


def make_certificate(d):
    """A self-signed RSA code-signing certificate and its key."""
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", d / "key.pem",
         "-out", d / "cert.pem", "-subj", f"/CN={SIGNER}", "-addext", "extendedKeyUsage=codeSigning",
         "-addext", "keyUsage=digitalSignature"])
    return d / "cert.pem", d / "key.pem"


def sign(cert, key, unsigned, signed):
    run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256", "-in", unsigned, "-out", signed])


def application_output(argv, cwd):
    """What the example prints, the lines that name the file aside (they
    differ between the signed and the unsigned file by design)."""
    done = run(argv, cwd=cwd, check=False)
    lines = [line for line in done.stdout.splitlines() if not line.startswith("classpath:")]
    return done.returncode, lines, done.stderr.strip()


class Signing:
    def __init__(self, tool, work, launchers):
        self.tool = tool
        self.work = work
        self.cert, self.key = make_certificate(work)
        jar = work / "showargs.jar"
        run([REPO / "examples" / "showargs" / "build.sh", jar])
        config = (REPO / "examples" / "showargs" / "showargs.toml").read_text()
        (work / "app.toml").write_text(config.replace("../../build/example/showargs.jar", "showargs.jar"))
        self.jar = jar
        self.cases = {}
        for name, onto in launchers.items():
            d = work / name
            d.mkdir()
            unsigned, signed = d / "app.exe", d / "signed.exe"
            run([tool, work / "app.toml", "-o", unsigned, *onto])
            sign(self.cert, self.key, unsigned, signed)
            self.cases[name] = (unsigned, signed)


def check_verifies(s):
    """osslsigncode accepts each signature with the test certificate as CA;
    a byte changed after signing is caught (the check can fail)."""
    reasons = []
    for name, (_, signed) in s.cases.items():
        done = run(["osslsigncode", "verify", "-CAfile", s.cert, "-in", signed], check=False)
        if done.returncode != 0 or "Signature verification: ok" not in done.stdout:
            reasons.append(f"{name}: verify: exit {done.returncode}: {(done.stdout + done.stderr).strip()[-300:]!r}")
        tampered = signed.with_name("tampered.exe")
        data = bytearray(signed.read_bytes())
        data[len(data) // 2] ^= 1
        tampered.write_bytes(bytes(data))
        if run(["osslsigncode", "verify", "-CAfile", s.cert, "-in", tampered], check=False).returncode == 0:
            reasons.append(f"{name}: a tampered copy verifies too: the check proves nothing")
    return reasons


def check_java_reads_the_archive(s):
    """java -cp signed.exe <main class> prints what it prints from the
    unsigned file, with the arguments given."""
    reasons = []
    for name, (unsigned, signed) in s.cases.items():
        outputs = {}
        for exe in (unsigned, signed):
            outputs[exe.name] = application_output(["java", "-cp", exe.name, MAIN_CLASS, "a b", "c"], exe.parent)
        code, lines, err = outputs[signed.name]
        if code != 0 or "arg[0]: a b" not in lines:
            reasons.append(f"{name}: java -cp signed.exe: exit {code}: {err[:200]!r}")
        elif outputs[unsigned.name] != outputs[signed.name]:
            reasons.append(f"{name}: java -cp prints other lines for the signed file")
    return reasons


def check_java_jar_finds_the_manifest(s):
    """java -jar on the unsigned file runs the example; on the signed file
    the runtime's launcher looks for the archive's end record at the very end
    of the file, where the signature now lies. What it does is recorded here
    as it is, so that a change in either direction shows."""
    reasons = []
    for name, (unsigned, signed) in s.cases.items():
        code, lines, err = application_output(["java", "-jar", unsigned.name, "x"], unsigned.parent)
        if code != 0 or "arg[0]: x" not in lines:
            reasons.append(f"{name}: java -jar app.exe: exit {code}: {err[:200]!r}")
        code, lines, err = application_output(["java", "-jar", signed.name, "x"], signed.parent)
        if (code, err) != (1, f"Error: Invalid or corrupt jarfile {signed.name}"):
            reasons.append(f"{name}: java -jar signed.exe: exit {code}, {err[:200]!r} (lines {lines[:3]})")
    return reasons


def check_inspect(s):
    """--inspect notes the signature and its signer, warns of nothing, and
    its files pack to the unsigned executable byte for byte; it never calls
    the signature valid."""
    reasons = []
    for name, (unsigned, signed) in s.cases.items():
        onto = [] if name == "i686" else ["--launcher", s.launchers64]
        back = signed.parent / "back"
        back.mkdir(exist_ok=True)
        done = run([s.tool, "--inspect", signed, "-o", back / "signed.toml"], check=False)
        note = f'note: {signed} carries an Authenticode signature ('
        if done.returncode != 0 or "warning:" in done.stderr:
            reasons.append(f"{name}: --inspect: exit {done.returncode}: {done.stderr.strip()!r}")
            continue
        if note not in done.stderr or f'by "{SIGNER}"): signed, not verified' not in done.stderr:
            reasons.append(f"{name}: --inspect does not note the signature and signer: {done.stderr.strip()!r}")
        if "valid" in done.stderr.replace("not verified", ""):
            reasons.append(f"{name}: --inspect speaks of validity: {done.stderr.strip()!r}")
        if (back / "signed.jar").read_bytes() != s.jar.read_bytes():
            reasons.append(f"{name}: the extracted archive is not the packed one")
        run([s.tool, back / "signed.toml", "-o", back / "again.exe", *onto])
        if (back / "again.exe").read_bytes() != unsigned.read_bytes():
            reasons.append(f"{name}: packing the inspected configuration does not give the unsigned executable")
        done = run([s.tool, "--inspect", unsigned], check=False)
        if "Authenticode" in done.stderr:
            reasons.append(f"{name}: the unsigned file is noted as signed")
    return reasons


def main():
    parser = argparse.ArgumentParser(description="Checks of packed launchers after code signing.")
    parser.add_argument("build", nargs="?", default=str(REPO / "build" / "pack"))
    parser.add_argument("--win64", default=str(REPO / "build" / "win64"),
                        help="the 64-bit test build, whose quorvane-bare.exe is packed onto too")
    args = parser.parse_args()
    tool = Path(args.build).resolve() / "quorvane-pack"
    bare64 = Path(args.win64).resolve() / "quorvane-bare.exe"
    work = work_directory(Path(args.build).resolve(), "check-signing", (tool, bare64),
                          "build the pack and win64 presets first")
    if work is None:
        return 1
    c = CheckRunner("signing")
    s = None

    def setup():
        nonlocal s
        s = Signing(tool, work, {"i686": [], "x86-64": ["--launcher", bare64]})
        s.launchers64 = bare64
        return []

    c.run("pack-and-sign", setup)
    if s is None:
        return c.summary()
    for name, check in (("verifies", check_verifies), ("java-cp", check_java_reads_the_archive),
                        ("java-jar", check_java_jar_finds_the_manifest), ("inspect", check_inspect)):
        c.run(name, lambda check=check: check(s))
    return c.summary()


if __name__ == "__main__":
    sys.exit(main())
