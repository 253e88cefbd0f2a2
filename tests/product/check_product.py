#!/usr/bin/env python3
"""Checks the product executable: a stripped PE32 GUI program that imports only
system DLLs, whose resources hold this build's configuration byte for byte
(Windows-1252, one NUL, language 0x0400), the icon group and the version block.

Usage: check_product.py build/win32/quorvane.exe
"""
import re
import subprocess
import sys
import tempfile
from pathlib import Path

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll"}
LANGUAGE = 0x0400

# ID -> the exact bytes stored (without the NUL), this build's configuration.
CONFIGURATION = {
    1: b"%JAVA_HOME%;%PATH%",
    2: b"11",
    10: b"Das Programm kann nicht gestartet werden",
    12: b"-Djava.util.Arrays.useLegacyMergeSort=true",
    15: b"de.pelgrad.eur.gui.start.Tav",
    17: b"true",
    20: b"32",
    101: b"Beim Programmstart ist ein Fehler aufgetreten!",
    102: b"This application requires a Java Runtime Environment.",
    103: "Die Java-Laufzeitumgebung ist nicht in der benötigten Version installiert.".encode("cp1252"),
    104: b"Die installierte Java-Laufzeitumgebung scheint defekt zu sein. Bitte installieren Sie sie neu!",
}
# Present with a value whose exact text is a stand-in: checked by shape.
CLASS_PATH_ID = 16
DOWNLOAD_PAGE_ID = 21
ALL_IDS = set(CONFIGURATION) | {CLASS_PATH_ID, DOWNLOAD_PAGE_ID}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def check_headers(exe):
    headers = run("i686-w64-mingw32-objdump", "-p", str(exe))
    check("file format pei-i386" in headers, "not a PE32 (pei-i386) image")
    check(re.search(r"^Subsystem\s+00000002\b", headers, re.M) is not None, "subsystem is not Windows GUI (2)")
    dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", headers)}
    check(dlls and dlls <= SYSTEM_DLLS, f"imports other than system DLLs: {sorted(dlls - SYSTEM_DLLS)}")
    symbols = subprocess.run(["i686-w64-mingw32-objdump", "-t", str(exe)], capture_output=True, text=True).stdout
    check("no symbols" in symbols or not re.search(r"^\[\s*\d+\]", symbols, re.M), "the executable is not stripped")
    print(f"  headers: PE32 GUI, imports {sorted(dlls)}, stripped")


def list_resources(exe):
    listing = run("wrestool", "-l", str(exe))
    resources = []
    for line in listing.splitlines():
        m = re.search(r"--type=(\S+) --name=(\S+) --language=(\d+)", line)
        if m:
            resources.append((m.group(1), m.group(2), int(m.group(3))))
    return resources


def read_rcdata(exe, rid, workdir):
    out = Path(workdir) / f"r{rid}.bin"
    subprocess.run(["wrestool", "-x", "--raw", "--type=10", f"--name={rid}", f"--language={LANGUAGE}",
                    "-o", str(out), str(exe)], check=True, capture_output=True)
    return out.read_bytes() if out.exists() else None


def check_resources(exe):
    resources = list_resources(exe)
    check(all(lang == LANGUAGE for _, _, lang in resources), "a resource is not under language 0x0400")
    rcdata_ids = {int(name) for rtype, name, _ in resources if rtype == "10"}
    check(rcdata_ids == ALL_IDS, f"configuration IDs differ: extra {sorted(rcdata_ids - ALL_IDS)}, "
                                 f"missing {sorted(ALL_IDS - rcdata_ids)}")
    with tempfile.TemporaryDirectory() as workdir:
        values = {rid: read_rcdata(exe, rid, workdir) for rid in sorted(rcdata_ids)}
    for rid, expected in CONFIGURATION.items():
        stored = expected + b"\0"
        check(values.get(rid) == stored, f"resource {rid}: {values.get(rid)!r} != {stored!r}")
    class_path = values.get(CLASS_PATH_ID) or b""
    check(class_path.endswith(b"\0") and class_path.count(b"\0") == 1, "class path is not text with one NUL")
    entries = class_path.rstrip(b"\0").split(b";")
    check(len(entries) == 61, f"class path has {len(entries)} entries, not 61")
    check(entries[:5] == [b"anything", b"tav-jar-2.6.29.jar", b"commons-lang3-3.12.0.jar", b"macify-1.6.jar",
                          b"commons-io-2.11.0.jar"], f"class path begins {entries[:5]}")
    check(entries[-1] == b"slf4j-simple-1.7.21.jar", f"class path ends with {entries[-1]!r}")
    check(all(e and b"\\" not in e and b"/" not in e for e in entries), "class path has empty or directory entries")
    page = values.get(DOWNLOAD_PAGE_ID) or b""
    check(page.startswith(b"https://") and page.endswith(b"\0") and len(page) <= 256, f"download page {page!r}")
    icons = sorted(int(name) for rtype, name, _ in resources if rtype == "3")
    groups = [name for rtype, name, _ in resources if rtype == "14"]
    check(icons == [1, 2, 3, 4, 5] and groups == ["1"], f"icon group {groups}, icons {icons}")
    check(not any(rtype == "2" for rtype, _, _ in resources), "this build carries no splash bitmap")
    version = [name for rtype, name, _ in resources if rtype == "16"]
    check(version == ["1"], "no version block 1")
    with tempfile.TemporaryDirectory() as workdir:
        out = Path(workdir) / "v.bin"
        subprocess.run(["wrestool", "-x", "--raw", "--type=16", "--name=1", "-o", str(out), str(exe)], check=True)
        block = out.read_bytes()
    fixed = block.find(b"\xbd\x04\xef\xfe")  # VS_FIXEDFILEINFO signature
    check(fixed >= 0 and block[fixed + 8:fixed + 16] == bytes([6, 0, 2, 0, 0, 0, 29, 0]),
          "file version is not 2.6.29.0")
    check("040904E4".encode("utf-16-le") in block or "040904e4".encode("utf-16-le") in block,
          "no string table 0409/1252")
    check("2.6.29.0".encode("utf-16-le") in block, "no version text 2.6.29.0")
    print(f"  resources: {len(rcdata_ids)} configuration values, icon group of {len(icons)}, version block")


def main():
    exe = Path(sys.argv[1] if len(sys.argv) > 1 else "build/win32/quorvane.exe")
    print(f"checking {exe} ({exe.stat().st_size} bytes)")
    check_headers(exe)
    check_resources(exe)
    for f in failures:
        print(f"FAIL: {f}")
    print("product check: " + ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
