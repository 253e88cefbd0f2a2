#!/usr/bin/env python3
"""Checks quorvane-pack's update commands from the outside: --new-update-key
writes a key readable by its owner alone and never replaces a file (nor
writes through a link); --kind update writes the folder's zip, the MSI and
feed.json, whose signature OpenSSL's command line verifies over the
statement rebuilt here from the feed's fields; a second run gives the same
bytes but for the signature; a key that is not the configuration's, or a
missing [update], is refused with nothing written.

    python3 tests/pack/check_update.py [build/pack]

Needs openssl (the command) and wixl. Standard library only. Prints one line
per check and "N passed, N failed".
"""

import argparse
import base64
import hashlib
import json
import os
import stat
import subprocess
import sys
from pathlib import Path

from checks import CheckRunner, work_directory

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
# The SubjectPublicKeyInfo of a P-256 key before its 65-byte point.
SPKI_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200")


def run(tool, *argv, cwd):
    return subprocess.run([str(tool), *argv], cwd=cwd, capture_output=True, text=True, timeout=120)


def der_signature(raw):
    """r || s as the DER ECDSA-Sig-Value OpenSSL's command line takes."""
    def integer(b):
        b = b.lstrip(b"\0") or b"\0"
        if b[0] & 0x80:
            b = b"\0" + b
        return b"\x02" + bytes([len(b)]) + b
    body = integer(raw[:32]) + integer(raw[32:])
    return b"\x30" + bytes([len(body)]) + body


def statement(feed):
    text = f"quorvane update feed 1\napplication {feed['application']}\nversion {feed['version']}\n"
    for p in feed["packages"]:
        text += f"package {p['kind']} {p['file']} {p['size']} {p['sha256']}\n"
    return text.encode()


def openssl_verifies(work, public_key, message, raw_signature):
    (work / "pub.der").write_bytes(SPKI_PREFIX + base64.b64decode(public_key))
    (work / "message").write_bytes(message)
    (work / "sig.der").write_bytes(der_signature(raw_signature))
    done = subprocess.run(["openssl", "dgst", "-sha256", "-verify", "pub.der", "-keyform", "DER", "-signature",
                           "sig.der", "message"], cwd=work, capture_output=True, text=True)
    return done.returncode == 0


def config_text(public_key, version="1.1.0", update=True):
    text = f"""[application]
main_class = "demo.Main"
class_path = ['%EXEDIR%\\app.jar']

[installer]
name = "Update Check"
vendor = "Quorvane tests"
version = "{version}"
upgrade_code = "3E9A1C57-8B2D-4F60-A1C3-5D7E9B0F2A46"

[[installer.files]]
source = "app.jar"
"""
    if update:
        text += f'\n[update]\nfeed = "http://127.0.0.1:8765/app/feed.json"\npublic_key = "{public_key}"\n'
    return text


def new_key(tool, work, name):
    done = run(tool, "--new-update-key", name, cwd=work)
    line = done.stdout.strip()
    if done.returncode != 0 or not line.startswith('public_key = "'):
        raise ValueError(f"--new-update-key {name}: {done.returncode} {done.stdout} {done.stderr}")
    return line.split('"')[1]


def check_new_key(tool, work):
    reasons = []
    key = new_key(tool, work, "k.pem")
    mode = stat.S_IMODE(os.stat(work / "k.pem").st_mode)
    if mode != 0o600:
        reasons.append(f"k.pem has mode {oct(mode)}")
    point = base64.b64decode(key)
    if len(point) != 65 or point[0] != 4:
        reasons.append(f"the public key is no uncompressed point: {key}")
    # OpenSSL reads the file, and its public key is the one printed.
    done = subprocess.run(["openssl", "pkey", "-in", "k.pem", "-pubout", "-outform", "DER"], cwd=work,
                          capture_output=True)
    if done.returncode != 0 or done.stdout != SPKI_PREFIX + point:
        reasons.append(f"openssl pkey does not give the printed key: {done.stderr!r}")
    before = (work / "k.pem").read_bytes()
    (work / "target").write_text("mine")
    os.symlink("target", work / "link.pem")
    os.symlink("missing", work / "dangling.pem")
    for name in ("k.pem", "link.pem", "dangling.pem"):
        done = run(tool, "--new-update-key", name, cwd=work)
        if done.returncode != 1 or "is never replaced" not in done.stderr or done.stdout:
            reasons.append(f"{name} again: {done.returncode} {done.stdout!r} {done.stderr!r}")
    if (work / "k.pem").read_bytes() != before or (work / "target").read_text() != "mine":
        reasons.append("an existing file changed")
    if (work / "missing").exists():
        reasons.append("the dangling link's target was written")
    leftovers = [p.name for p in work.iterdir() if "qvn-partial" in p.name]
    if leftovers:
        reasons.append(f"left behind: {leftovers}")
    return reasons


def check_packages(tool, work):
    reasons = []
    key = new_key(tool, work, "k.pem")
    (work / "app.jar").write_bytes(b"PK\x05\x06" + bytes(18))
    (work / "app.toml").write_text(config_text(key))
    feeds = []
    for out in ("one", "two"):
        done = run(tool, "app.toml", "--kind", "update", "--key", "k.pem", "-o", out, cwd=work)
        if done.returncode != 0:
            return [f"--kind update: {done.returncode} {done.stderr}"]
        if done.stderr.count("warning") or "wrote " + out + "/feed.json" not in done.stderr:
            reasons.append(f"its messages: {done.stderr}")
        files = sorted(p.name for p in (work / out).iterdir())
        if files != ["Update-Check-1.1.0.msi", "Update-Check-1.1.0.zip", "feed.json"]:
            reasons.append(f"{out} holds {files}")
        feeds.append(json.loads((work / out / "feed.json").read_text()))
    for feed, out in zip(feeds, ("one", "two")):
        if feed["application"] != "Update Check" or feed["version"] != "1.1.0" or feed["format"] != 1:
            reasons.append(f"{out}: {feed}")
        for p in feed["packages"]:
            data = (work / out / p["file"]).read_bytes()
            if len(data) != p["size"] or hashlib.sha256(data).hexdigest() != p["sha256"]:
                reasons.append(f"{out}/{p['file']}: its size or SHA-256 is not the feed's")
        signature = base64.b64decode(feed["signature"])
        if not openssl_verifies(work, key, statement(feed), signature):
            reasons.append(f"{out}: openssl does not verify the feed's signature")
        tampered = dict(feed, version="1.1.1")
        if openssl_verifies(work, key, statement(tampered), signature):
            reasons.append(f"{out}: the signature verifies over another version")
    # ECDSA's nonce is random (OpenSSL 3.0 has no deterministic one): only the
    # signature differs between the runs.
    for name in ("Update-Check-1.1.0.msi", "Update-Check-1.1.0.zip"):
        if (work / "one" / name).read_bytes() != (work / "two" / name).read_bytes():
            reasons.append(f"{name} differs between two runs")
    if dict(feeds[0], signature="") != dict(feeds[1], signature=""):
        reasons.append("the feeds differ beyond their signatures")
    again = run(tool, "app.toml", "--kind", "update", "--key", "k.pem", "-o", "one", cwd=work)
    if again.returncode != 1 or "exists" not in again.stderr:
        reasons.append(f"an existing output without --force: {again.returncode} {again.stderr}")
    return reasons


def check_refusals(tool, work):
    reasons = []
    key = new_key(tool, work, "k.pem")
    new_key(tool, work, "other.pem")
    (work / "app.jar").write_bytes(b"PK\x05\x06" + bytes(18))
    (work / "app.toml").write_text(config_text(key))
    (work / "plain.toml").write_text(config_text(key, update=False))
    (work / "notakey.pem").write_text("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")
    cases = [
        ("another key", "app.toml", "other.pem", "other.pem: is not the key of update.public_key"),
        ("no key file", "app.toml", "missing.pem", "missing.pem"),
        ("not a key", "app.toml", "notakey.pem", "notakey.pem: not a P-256 key with its public point"),
        ("no [update]", "plain.toml", "k.pem", "plain.toml: update: --kind update needs an [update] table"),
    ]
    for what, config, keyfile, expected in cases:
        out = work / what.replace(" ", "-").replace("[", "").replace("]", "")
        done = run(tool, config, "--kind", "update", "--key", keyfile, "-o", out.name, cwd=work)
        if done.returncode != 1 or expected not in done.stderr or "nothing written" not in done.stderr:
            reasons.append(f"{what}: {done.returncode} {done.stderr!r}")
        if out.exists():
            reasons.append(f"{what}: {out.name} was written")
    done = run(tool, "app.toml", "--kind", "zip", "--key", "k.pem", "-o", "x.zip", cwd=work)
    if done.returncode != 2:
        reasons.append(f"--key without --kind update: {done.returncode} {done.stderr}")
    done = run(tool, "app.toml", "--kind", "update", "-o", "x", cwd=work)
    if done.returncode != 2 or "--key" not in done.stderr:
        reasons.append(f"--kind update without --key: {done.returncode} {done.stderr}")
    return reasons


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=str(REPO / "build" / "pack"))
    args = parser.parse_args()
    build = Path(args.build).resolve()
    tool = build / "quorvane-pack"
    work = work_directory(build, "update-checks", [tool], "build the pack preset first")
    if work is None:
        return 1
    c = CheckRunner("pack-update")
    for name, check in (("a-new-key-never-replaces", check_new_key), ("packages-and-signed-feed", check_packages),
                        ("refusals", check_refusals)):
        folder = work / name
        folder.mkdir()
        c.run(name, lambda check=check, folder=folder: check(tool, folder))
    return c.summary()


if __name__ == "__main__":
    sys.exit(main())
