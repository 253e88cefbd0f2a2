#!/usr/bin/env python3
"""Checks the product executable: a stripped PE32 GUI program that imports only
system DLLs, whose resources hold this build's configuration byte for byte
(Windows-1252, one NUL, language 0x0400), the icon group and the version block.
With --console, the console launcher built with the same resources: a console
program that imports no window or shell functions (kernel32, advapi32 and
msvcrt only).

Usage: check_product.py build/win32/quorvane.exe
       check_product.py --console build/win32/quorvane-console.exe
"""
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from pe_resources import PEError  # noqa: E402
from product_resources import check_product_file  # noqa: E402

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll"}
CONSOLE_DLLS = {"kernel32.dll", "advapi32.dll", "msvcrt.dll"}


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def check_headers(exe, console):
    """The headers as objdump reads them. Returns the reasons for failure."""
    reasons = []
    headers = run("i686-w64-mingw32-objdump", "-p", str(exe))
    if "file format pei-i386" not in headers:
        reasons.append("not a PE32 (pei-i386) image")
    subsystem, kind = (3, "console") if console else (2, "GUI")
    if re.search(rf"^Subsystem\s+0000000{subsystem}\b", headers, re.M) is None:
        reasons.append(f"subsystem is not Windows {kind} ({subsystem})")
    allowed = CONSOLE_DLLS if console else SYSTEM_DLLS
    dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", headers)}
    if not dlls or not dlls <= allowed:
        reasons.append(f"imports other than {sorted(allowed)}: {sorted(dlls - allowed)}")
    symbols = subprocess.run(["i686-w64-mingw32-objdump", "-t", str(exe)], capture_output=True, text=True).stdout
    if "no symbols" not in symbols and re.search(r"^\[\s*\d+\]", symbols, re.M):
        reasons.append("the executable is not stripped")
    print(f"  headers: PE32 {kind}, imports {sorted(dlls)}, stripped")
    return reasons


def check_resources(exe):
    try:
        reasons, summary = check_product_file(exe)
    except PEError as err:
        return [str(err)]
    print(f"  resources: {summary}")
    return reasons


def main():
    args = sys.argv[1:]
    console = "--console" in args
    args = [a for a in args if a != "--console"]
    exe = Path(args[0] if args else "build/win32/quorvane.exe")
    print(f"checking {exe} ({exe.stat().st_size} bytes)")
    failures = check_headers(exe, console) + check_resources(exe)
    for f in failures:
        print(f"FAIL: {f}")
    print("product check: " + ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
