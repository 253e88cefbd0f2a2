#!/usr/bin/env python3
"""Checks quorvane-pack's update commands from the outside: --new-update-key
writes a key readable by its owner alone and never replaces a file (nor
writes through a link); --kind update writes the folder's zip, the MSI and
feed.json, whose signature OpenSSL's command line verifies over the
statement rebuilt here from the feed's fields; a second run gives the same
bytes but for the signature; a key that is not the configuration's, or a
missing [update], is refused with nothing written. With [update] the
folder, its zip and the MSI carry the folder's list of its own files, which
names the zip's entries in their order; without it there is none.

    python3 tests/pack/check_update.py [build/pack]

Needs openssl (the command), wixl and msiextract (msitools). Standard library
only. Prints one line per check and "N passed, N failed".
"""

import argparse
import base64
import hashlib
import json
import os
import stat
import subprocess
import sys
import zipfile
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


# The folder's list of its own files, at its top (QVN_UPDATE_FILE_LIST).
FILE_LIST = "quorvane-files.txt"
# A subfolder with a nested one beside top names that sort before its '/'
# ('-' and '.'), and the names the list gives the folder they make, in
# byte order.
FOLDER_FILES = {"lib/foo-1.0.jar": b"foo", "lib/a.b/c.txt": b"c", "lib/nested/deeper/z.txt": b"z",
                "lib-extra.txt": b"e", "lib.txt": b"l"}
FOLDER_SOURCES = ("app.jar", "lib", "lib-extra.txt", "lib.txt")
LISTED = ["app.exe", "app.jar", "lib-extra.txt", "lib.txt", "lib/", "lib/a.b/", "lib/a.b/c.txt", "lib/foo-1.0.jar",
          "lib/nested/", "lib/nested/deeper/", "lib/nested/deeper/z.txt", FILE_LIST, "quorvane-update.exe"]


def config_text(public_key, version="1.1.0", update=True, sources=("app.jar",)):
    text = f"""[application]
main_class = "demo.Main"
class_path = ['%EXEDIR%\\app.jar']

[installer]
name = "Update Check"
vendor = "Quorvane tests"
version = "{version}"
upgrade_code = "3E9A1C57-8B2D-4F60-A1C3-5D7E9B0F2A46"
"""
    text += "".join(f'\n[[installer.files]]\nsource = "{source}"\n' for source in sources)
    if update:
        text += f'\n[update]\nfeed = "http://127.0.0.1:8765/app/feed.json"\npublic_key = "{public_key}"\n'
    return text


def write_folder_inputs(work, public_key, update=True):
    """app.toml (FOLDER_SOURCES, [update] or not) and its files in work."""
    (work / "app.jar").write_bytes(b"PK\x05\x06" + bytes(18))
    for name, data in FOLDER_FILES.items():
        (work / name).parent.mkdir(parents=True, exist_ok=True)
        (work / name).write_bytes(data)
    (work / "app.toml").write_text(config_text(public_key, update=update, sources=FOLDER_SOURCES))


def file_list_reasons(archive, top="Update Check/"):
    """Why the zip of write_folder_inputs' configuration does not carry the
    list of its entries below top, in their order (none: it does); and the
    list's bytes."""
    with zipfile.ZipFile(archive) as z:
        names = [info.filename for info in z.infolist()]
        if not names or names[0] != top or any(not name.startswith(top) for name in names):
            return [f"{archive.name}: the entries are not all in {top}: {names}"], b""
        entries = [name[len(top):] for name in names[1:]]
        if FILE_LIST not in entries:
            return [f"{archive.name}: no {FILE_LIST} among {entries}"], b""
        listed = z.read(top + FILE_LIST)
    reasons = []
    if listed != "".join(name + "\n" for name in entries).encode():
        reasons.append(f"{archive.name}: the list {listed!r} is not its entries {entries} in their order")
    if entries != LISTED:
        reasons.append(f"{archive.name}: holds {entries}, not {LISTED}")
    return reasons, listed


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


def folder_names(folder):
    """Every entry below folder as the list names it."""
    return sorted((p.relative_to(folder).as_posix() + ("/" if p.is_dir() else "")).encode() for p in folder.rglob("*"))


def check_file_list(tool, work):
    key = new_key(tool, work, "k.pem")
    write_folder_inputs(work, key)
    for kind, out in (("zip", "app.zip"), ("image", "folder"), ("msi", "app.msi")):
        done = run(tool, "app.toml", "--kind", kind, "-o", out, cwd=work)
        if done.returncode != 0:
            return [f"--kind {kind}: {done.returncode} {done.stderr}"]
    reasons, listed = file_list_reasons(work / "app.zip")
    if not (work / "folder" / FILE_LIST).is_file() or (work / "folder" / FILE_LIST).read_bytes() != listed:
        reasons.append("the folder's list is not the zip's")
    if folder_names(work / "folder") != [name.encode() for name in LISTED]:
        reasons.append(f"the folder holds {folder_names(work / 'folder')}")
    subprocess.run(["msiextract", "-C", "msi", "app.msi"], cwd=work, capture_output=True, check=True)
    if [p.read_bytes() for p in (work / "msi").rglob(FILE_LIST)] != [listed]:
        reasons.append("the MSI does not install the zip's list")
    # Without [update], no list.
    write_folder_inputs(work, key, update=False)
    for kind, out in (("zip", "plain.zip"), ("image", "plain")):
        done = run(tool, "app.toml", "--kind", kind, "-o", out, cwd=work)
        if done.returncode != 0:
            return reasons + [f"--kind {kind} without [update]: {done.returncode} {done.stderr}"]
    with zipfile.ZipFile(work / "plain.zip") as z:
        if any(name.endswith(FILE_LIST) for name in z.namelist()):
            reasons.append(f"the zip without [update] holds {z.namelist()}")
    if (work / "plain" / FILE_LIST).exists():
        reasons.append(f"the folder without [update] holds {FILE_LIST}")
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
                        ("folder-file-list", check_file_list), ("refusals", check_refusals)):
        folder = work / name
        folder.mkdir()
        c.run(name, lambda check=check, folder=folder: check(tool, folder))
    return c.summary()


if __name__ == "__main__":
    sys.exit(main())
