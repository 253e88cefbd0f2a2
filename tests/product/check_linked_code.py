#!/usr/bin/env python3
"""Checks THIRD-PARTY-NOTICES against what the linker put into each program:
every library member and start-up object that is not our own is covered by
an entry of the notices that names the program, and a launcher (--launcher)
carries nothing whose license asks for a notice, with each libgcc routine it
carries named in the notices.

    check_linked_code.py NOTICES [--launcher] PROGRAM=MAP [[--launcher] PROGRAM=MAP ...]

MAP is the program's GNU ld link map (-Wl,-Map).
"""
import os
import re
import sys

# Windows import libraries: their stub members only name a system DLL's
# functions. Other members of the same archive (MinGW-w64 puts some C
# runtime code into libmsvcrt.a) are the C runtime's.
IMPORT_LIBRARIES = {"advapi32", "bcrypt", "comdlg32", "gdi32", "kernel32", "msvcrt", "ole32", "oleaut32",
                    "shell32", "user32", "uuid", "winhttp", "winspool", "moldname"}
IMPORT_STUB = re.compile(r"^(lib\w+?)(_def)?[hts]\d*\.o$|^d\d+\.o$")

# The notices' entry that covers each library or start-up object, by file
# name; None: the system's own (the C library's start-up files, under its
# linking exception). Entries in NO_NOTICE need none in what users ship.
ENTRIES = {
    "libstdc++.a": "GCC runtime libraries", "libgcc.a": "GCC runtime libraries",
    "libgcc_eh.a": "GCC runtime libraries", "crtbegin.o": "GCC runtime libraries",
    "crtend.o": "GCC runtime libraries", "crtbeginS.o": "GCC runtime libraries",
    "crtendS.o": "GCC runtime libraries",
    "libmingw32.a": "MinGW-w64 C runtime", "libmingwex.a": "MinGW-w64 C runtime",
    "libmsvcrt.a": "MinGW-w64 C runtime", "crt2.o": "MinGW-w64 C runtime",
    "libpthread.a": "winpthreads", "libz.a": "zlib",
    "Scrt1.o": None, "crt1.o": None, "crti.o": None, "crtn.o": None, "libc_nonshared.a": None,
}
NO_NOTICE = {None, "GCC runtime libraries"}


def notices(text):
    """Entry title -> the programs it names."""
    found = {}
    for title, programs in re.findall(r"^== (.+?) ==\nPrograms: (.+)$", text, re.M):
        found[title] = {p.strip() for p in programs.split(",")}
    return found


def linked(map_text):
    """(file name, member or None) for each archive member and each object
    file the map loads; our own (the build's libqvn_* and objects under the
    build directory) left out."""
    pieces = set()
    for archive, member in re.findall(r"(\S+\.a)\(([^)\s]+)\)", map_text):
        name = os.path.basename(archive)
        if not name.startswith("libqvn_"):
            pieces.add((name, member))
    for path in re.findall(r"^LOAD (\S+\.o)$", map_text, re.M):
        if os.path.isabs(path):
            pieces.add((os.path.basename(path), None))
    return pieces


def check(program, map_text, entries, notices_text, launcher):
    reasons = []
    for name, member in sorted(linked(map_text), key=lambda piece: (piece[0], piece[1] or "")):
        piece = f"{name}({member})" if member else name
        library = name[3:-2] if name.startswith("lib") and name.endswith(".a") else None
        if library in IMPORT_LIBRARIES and member and IMPORT_STUB.match(member):
            continue
        if name not in ENTRIES:
            reasons.append(f"{program}: {piece} is linked in and THIRD-PARTY-NOTICES has no entry "
                           "for it (add one, and add the library here)")
            continue
        entry = ENTRIES[name]
        title = next((t for t in entries if entry and t.startswith(entry)), None)
        if entry and title is None:
            reasons.append(f"{program}: {name} belongs to '{entry}', which THIRD-PARTY-NOTICES lacks")
        elif entry and program not in entries[title]:
            reasons.append(f"{program}: carries {piece} and the notices' '{title}' does not name it")
        if launcher and entry not in NO_NOTICE:
            reasons.append(f"{program}: a launcher carries {piece}, whose license asks for a notice "
                           "in every product that ships it")
        if launcher and name == "libgcc.a" and "_" + member[:-2] not in notices_text:
            reasons.append(f"{program}: carries libgcc's {member[:-2]}, which THIRD-PARTY-NOTICES does not name")
    return reasons


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        raise SystemExit(__doc__)
    with open(args[0], encoding="utf-8") as f:
        notices_text = f.read()
    entries = notices(notices_text)
    reasons, launcher, checked = [], False, 0
    for arg in args[1:]:
        if arg == "--launcher":
            launcher = True
            continue
        program, _, map_path = arg.partition("=")
        with open(map_path, encoding="utf-8", errors="replace") as f:
            reasons += check(program, f.read(), entries, notices_text, launcher)
        launcher = False
        checked += 1
    for reason in reasons:
        print("FAIL", reason)
    if reasons:
        return 1
    print(f"linked code: {checked} programs carry only what THIRD-PARTY-NOTICES names")
    return 0


if __name__ == "__main__":
    sys.exit(main())
