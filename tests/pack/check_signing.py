#!/usr/bin/env python3
"""Checks packed launchers after Authenticode signing: the example
application packed without a main class (so that the launcher runs it with
java -jar) onto the built-in i686 launcher and onto the 64-bit test build's,
each signed with osslsigncode and a certificate made here. Signed as packed,
java -jar cannot read the archive; --inspect names the signature_space to pack
with, and packed with it and signed again, java -jar runs the application as
from the unsigned file. Every signature verifies; --inspect names the signer
without claiming the signature valid, and what it writes packs to the
unsigned executable. Zip64 archives (70,000 entries; zip -fz) run the same
way, packed plain and with signature_space and signed.

    python3 tests/pack/check_signing.py [build/pack] [--win64 build/win64]

Needs openssl, osslsigncode (scripts/install-deps.sh) and a JDK. Prints one
line per check and "N passed, N failed".
"""

import argparse
import re
import struct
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


def inspect(tool, exe, toml=None):
    """Runs --inspect (with -o toml when given); its stderr."""
    done = run([tool, "--inspect", exe, *(["-o", toml] if toml else [])], check=False)
    if done.returncode != 0:
        raise ValueError(f"--inspect {exe}: exit {done.returncode}: {done.stderr.strip()}")
    return done.stderr


def space_named(stderr):
    """The signature_space the note of --inspect tells to pack with."""
    match = re.search(r"pack with \[archive\] signature_space = (\d+) and sign again", stderr)
    if not match:
        raise ValueError(f"--inspect names no signature_space: {stderr.strip()!r}")
    return int(match.group(1))


def certificate_table_size(exe):
    """The size the certificate directory entry states."""
    data = exe.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
    return struct.unpack_from("<II", data, directories + 4 * 8)[1]


class Signing:
    """Per launcher: app.exe packed as given, signed.exe its signed copy;
    prepared.exe packed with the signature_space that --inspect names for
    signed.exe, prepared-signed.exe its signed copy."""

    def __init__(self, tool, work, launchers):
        self.tool = tool
        self.work = work
        self.launchers = launchers
        self.cert, self.key = make_certificate(work)
        jar = work / "showargs.jar"
        run([REPO / "examples" / "showargs" / "build.sh", jar])
        config = (REPO / "examples" / "showargs" / "showargs.toml").read_text()
        config = config.replace("../../build/example/showargs.jar", "showargs.jar")
        # Without a main class the launcher runs the archive with -jar.
        config = "\n".join(line for line in config.splitlines() if not line.startswith("main_class")) + "\n"
        (work / "app.toml").write_text(config)
        self.config = config
        self.jar = jar
        self.cases = {}
        self.spaces = {}
        for name, onto in launchers.items():
            d = work / name
            d.mkdir()
            files = {key: d / f"{key}.exe" for key in ("app", "signed", "prepared", "prepared-signed")}
            run([tool, work / "app.toml", "-o", files["app"], *onto])
            sign(self.cert, self.key, files["app"], files["signed"])
            self.spaces[name] = space_named(inspect(tool, files["signed"]))
            prepared_toml = work / f"prepared-{name}.toml"
            prepared_toml.write_text(config.replace('file = "showargs.jar"\n', 'file = "showargs.jar"\n'
                                                    f"signature_space = {self.spaces[name]}\n"))
            if prepared_toml.read_text() == config:
                raise ValueError("the example's configuration has no archive.file line to add signature_space to")
            run([tool, prepared_toml, "-o", files["prepared"], *onto])
            sign(self.cert, self.key, files["prepared"], files["prepared-signed"])
            self.cases[name] = files


def check_verifies(s):
    """osslsigncode accepts each signature with the test certificate as CA;
    a byte changed after signing is caught (the check can fail)."""
    reasons = []
    for name, files in s.cases.items():
        for key in ("signed", "prepared-signed"):
            signed = files[key]
            done = run(["osslsigncode", "verify", "-CAfile", s.cert, "-in", signed], check=False)
            if done.returncode != 0 or "Signature verification: ok" not in done.stdout:
                reasons.append(f"{name}: verify {key}: exit {done.returncode}: "
                               f"{(done.stdout + done.stderr).strip()[-300:]!r}")
            tampered = signed.with_name(f"tampered-{key}.exe")
            data = bytearray(signed.read_bytes())
            data[len(data) // 2] ^= 1
            tampered.write_bytes(bytes(data))
            if run(["osslsigncode", "verify", "-CAfile", s.cert, "-in", tampered], check=False).returncode == 0:
                reasons.append(f"{name}: a tampered copy of {key} verifies too: the check proves nothing")
    return reasons


def check_space_is_the_table(s):
    """The space --inspect names is the certificate table's size, and signing
    the prepared file gives a table of that size again (the same certificate
    and options); the signed file is the prepared one, padded to 8 bytes,
    followed by the table."""
    reasons = []
    for name, files in s.cases.items():
        space = s.spaces[name]
        signed_table = certificate_table_size(files["signed"])
        again = certificate_table_size(files["prepared-signed"])
        if not space == signed_table == again:
            reasons.append(f"{name}: space {space}, tables {signed_table} and {again}")
        prepared = files["prepared"].stat().st_size
        padded = (prepared + 7) // 8 * 8
        if files["prepared-signed"].stat().st_size != padded + space:
            reasons.append(f"{name}: prepared-signed.exe is {files['prepared-signed'].stat().st_size} bytes, "
                           f"not {padded} + {space}")
    return reasons


def check_java_jar(s):
    """java -jar runs the example from the prepared, signed file and prints
    what it prints from the unsigned one. It cannot read the archive of the
    file signed as packed, nor of the prepared file before it is signed (its
    end record's comment runs past the end of the file until the signature
    is there): both are recorded, so that a change either way shows, and the
    first shows that the check can fail."""
    reasons = []
    for name, files in s.cases.items():
        expected = application_output(["java", "-jar", files["app"].name, "x y", "z"], files["app"].parent)
        code, lines, err = expected
        if code != 0 or "arg[0]: x y" not in lines or f"main: {MAIN_CLASS}" not in lines:
            reasons.append(f"{name}: java -jar app.exe: exit {code}: {err[:200]!r}")
            continue
        got = application_output(["java", "-jar", files["prepared-signed"].name, "x y", "z"], files["app"].parent)
        if got != expected:
            reasons.append(f"{name}: java -jar prepared-signed.exe: {got!r}, unsigned: {expected!r}")
        for key in ("signed", "prepared"):
            exe = files[key].name
            code, lines, err = application_output(["java", "-jar", exe, "x"], files["app"].parent)
            refusals = (f"Error: Invalid or corrupt jarfile {exe}",
                        f"Error: An unexpected error occurred while trying to open file {exe}")
            if code != 1 or err not in refusals:
                reasons.append(f"{name}: java -jar {exe}: exit {code}, {err[:200]!r} (lines {lines[:3]})")
    return reasons


def check_java_cp(s):
    """java -cp <file> <main class> prints the same from the unsigned file,
    the file signed as packed and the prepared, signed one. The prepared file
    before signing is no archive java reads, -cp or -jar: it is made to be
    signed."""
    reasons = []
    for name, files in s.cases.items():
        outputs = {}
        for key in ("app", "signed", "prepared-signed", "prepared"):
            exe = files[key]
            outputs[key] = application_output(["java", "-cp", exe.name, MAIN_CLASS, "a b", "c"], exe.parent)
        code, lines, err = outputs["app"]
        if code != 0 or "arg[0]: a b" not in lines:
            reasons.append(f"{name}: java -cp app.exe: exit {code}: {err[:200]!r}")
        for key in ("signed", "prepared-signed"):
            if outputs[key] != outputs["app"]:
                reasons.append(f"{name}: java -cp {key}.exe: {outputs[key]!r}, unsigned: {outputs['app']!r}")
        code, lines, err = outputs["prepared"]
        if code != 1 or f"ClassNotFoundException: {MAIN_CLASS}" not in err:
            reasons.append(f"{name}: java -cp prepared.exe: exit {code}, {err[:200]!r} (lines {lines[:3]})")
    return reasons


def check_inspect(s):
    """--inspect notes the signature and its signer, warns of nothing, and its
    files pack to the unsigned executable byte for byte, the prepared one's
    with its signature_space and its archive as given; it says whether java
    -jar can read the archive, and never calls the signature valid."""
    reasons = []
    for name, files in s.cases.items():
        onto = s.launchers[name]
        space = s.spaces[name]
        notes = {
            "signed": "does not reach the end of the signed file, so java -jar cannot read it",
            "prepared-signed": f"reaches the end of the signed file (packed with signature_space = {space}): "
                               "java -jar can read it",
            "prepared": f"is packed with signature_space = {space}: its archive's end record counts the padding",
        }
        unsigned_of = {"signed": "app", "prepared-signed": "prepared", "prepared": "prepared"}
        for key, note in notes.items():
            exe = files[key]
            back = exe.parent / f"back-{key}"
            back.mkdir()
            err = inspect(s.tool, exe, back / f"{key}.toml")
            if "warning:" in err:
                reasons.append(f"{name}: --inspect {key}.exe warns: {err.strip()!r}")
            if note not in err:
                reasons.append(f"{name}: --inspect {key}.exe does not say {note!r}: {err.strip()!r}")
            signed = key != "prepared"
            if signed != (f'by "{SIGNER}"): signed, not verified' in err):
                reasons.append(f"{name}: --inspect {key}.exe notes the signer wrongly: {err.strip()!r}")
            if ("is a 64-bit launcher (the test build's)" in err) != (name == "x86-64"):
                reasons.append(f"{name}: --inspect {key}.exe says the launcher's bitness wrongly: {err.strip()!r}")
            if "valid" in err.replace("not verified", ""):
                reasons.append(f"{name}: --inspect {key}.exe speaks of validity: {err.strip()!r}")
            toml = (back / f"{key}.toml").read_text()
            if (f"signature_space = {space}\n" in toml) != key.startswith("prepared"):
                reasons.append(f"{name}: {key}.toml has signature_space wrong: {toml!r}")
            if (back / f"{key}.jar").read_bytes() != s.jar.read_bytes():
                reasons.append(f"{name}: the archive extracted from {key}.exe is not the packed one")
            run([s.tool, back / f"{key}.toml", "-o", back / "again.exe", "--force", *onto])  # the key before's
            if (back / "again.exe").read_bytes() != files[unsigned_of[key]].read_bytes():
                reasons.append(f"{name}: {key}.toml does not pack to {unsigned_of[key]}.exe")
        if "Authenticode" in inspect(s.tool, files["app"]):
            reasons.append(f"{name}: the unsigned file is noted as signed")
    return reasons


def zip64_jars(work, example_jar):
    """The example's classes in two zip64 archives: one with 70,000 more
    entries than a plain end record can count (as fat jars have), written by
    Python's zipfile, and one that Info-ZIP's zip -fz writes as zip64 though
    it is small."""
    import zipfile
    many = work / "many-entries.jar"
    with zipfile.ZipFile(example_jar) as source, zipfile.ZipFile(many, "w", zipfile.ZIP_STORED) as out:
        for info in source.infolist():
            out.writestr(info, source.read(info))
        for i in range(70000):
            out.writestr(f"data/{i}", b"")
    classes = work / "classes"
    classes.mkdir()
    with zipfile.ZipFile(example_jar) as source:
        source.extractall(classes)
    forced = work / "forced-zip64.jar"
    run(["zip", "-q", "-X", "-fz", "-r", forced, "META-INF", "com"], cwd=classes)
    for jar in (many, forced):
        if b"PK\x06\x07" not in jar.read_bytes()[-200:]:
            raise ValueError(f"{jar.name} has no zip64 locator: the check would not test zip64")
    return {"70,000 entries": many, "zip -fz": forced}


def check_zip64(s):
    """Zip64 archives (their locator holds an offset from the start of the
    file, which appending moves): packed, java -jar and java -cp run the
    example from the executable, and from one packed with signature_space
    and signed; --inspect -o gives the archive back byte for byte, and it
    packs to the same executable. The jar simply appended to the launcher
    (cat) is the control: java cannot read it, so the check can fail."""
    reasons = []
    work = s.work / "zip64"
    work.mkdir()
    space = s.spaces["i686"]
    for kind, jar in zip64_jars(work, s.jar).items():
        d = work / jar.stem
        d.mkdir()
        plain = s.config.replace('file = "showargs.jar"', f'file = "{jar}"')
        spaced = plain.replace(f'file = "{jar}"\n', f'file = "{jar}"\nsignature_space = {space}\n')
        (d / "app.toml").write_text(plain)
        (d / "spaced.toml").write_text(spaced)
        run([s.tool, d / "app.toml", "-o", d / "app.exe"])
        done = run([s.tool, d / "spaced.toml", "-o", d / "spaced.exe"])
        if "spaced.exe is made to be signed: until a certificate table" not in done.stderr:
            reasons.append(f"{kind}: packing with signature_space does not say the file is made to be signed: "
                           f"{done.stderr.strip()!r}")
        sign(s.cert, s.key, d / "spaced.exe", d / "spaced-signed.exe")
        bare = s.work / "i686" / "app.exe"  # any launcher image will do for the control
        (d / "cat.exe").write_bytes(bare.read_bytes() + jar.read_bytes())
        for exe in ("app.exe", "spaced-signed.exe", "cat.exe"):
            works = exe != "cat.exe"
            for argv in (["java", "-jar", exe, "x y"], ["java", "-cp", exe, MAIN_CLASS, "x y"]):
                code, lines, err = application_output(argv, d)
                if (code == 0 and "arg[0]: x y" in lines) != works:
                    reasons.append(f"{kind}: {' '.join(argv)}: exit {code}, {err[:160]!r}"
                                   + ("" if works else " (the control ran: the check cannot fail)"))
        for exe in ("app", "spaced-signed"):
            back = d / f"back-{exe}"
            back.mkdir()
            inspect(s.tool, d / f"{exe}.exe", back / "app.toml")
            if (back / f"{exe}.jar").read_bytes() != jar.read_bytes():
                reasons.append(f"{kind}: the archive --inspect -o writes from {exe}.exe is not the packed one")
            run([s.tool, back / "app.toml", "-o", back / "again.exe"])
            unsigned = "app.exe" if exe == "app" else "spaced.exe"
            if (back / "again.exe").read_bytes() != (d / unsigned).read_bytes():
                reasons.append(f"{kind}: what --inspect -o writes from {exe}.exe does not pack to {unsigned}")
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
        return []

    c.run("pack-and-sign", setup)
    if s is None:
        return c.summary()
    for name, check in (("verifies", check_verifies), ("space-is-the-table", check_space_is_the_table),
                        ("java-jar", check_java_jar), ("java-cp", check_java_cp), ("inspect", check_inspect),
                        ("zip64", check_zip64)):
        c.run(name, lambda check=check: check(s))
    return c.summary()


if __name__ == "__main__":
    sys.exit(main())
