#!/usr/bin/env python3
"""Checks the launcher's layers in the compiled code, not only in the
includes: every symbol an object file of one layer uses and another layer's
object files define must come from its own layer or one below it, in the
order src/layers.txt gives. A call that goes up or sideways fails here even
when it was declared by hand.

    tools/check-layer-links.py [build/host]

Reads the host build's objects of src/ with nm; prints each call that goes
up or sideways and fails."""

import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent


def levels(path=REPO / "src" / "layers.txt"):
    """{folder: level}, lowest first, one level to a line."""
    found = {}
    lines = [line.split() for line in path.read_text().splitlines() if line.strip() and not line.startswith("#")]
    for level, folders in enumerate(lines):
        found.update((folder, level) for folder in folders)
    return found


LEVEL = levels()


def symbols(obj):
    """(defined, undefined) global symbols of one object file."""
    out = subprocess.run(["nm", "--defined-only", "-g", "--format=posix", str(obj)], capture_output=True,
                         text=True, check=True).stdout
    defined = {line.split()[0] for line in out.splitlines() if line.strip()}
    out = subprocess.run(["nm", "--undefined-only", "-g", "--format=posix", str(obj)], capture_output=True,
                         text=True, check=True).stdout
    undefined = {line.split()[0] for line in out.splitlines() if line.strip()}
    return defined, undefined


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build/host")
    objects = build / "CMakeFiles" / "qvn_logic.dir" / "src"
    if not objects.is_dir():
        sys.exit(f"check-layer-links: no objects in {objects}: build the host preset first")
    owner, uses = {}, []
    for layer in LEVEL:
        for obj in sorted((objects / layer).glob("*.o")):
            defined, undefined = symbols(obj)
            for name in defined:
                owner.setdefault(name, (layer, obj.name))
            uses.append((layer, obj.name, undefined))
    bad = 0
    for layer, name, undefined in uses:
        for symbol in sorted(undefined):
            if symbol not in owner:
                continue  # the platform's implementation, the C and C++ runtime
            to, where = owner[symbol]
            if to != layer and LEVEL[to] >= LEVEL[layer]:
                demangled = subprocess.run(["c++filt", symbol], capture_output=True, text=True).stdout.strip()
                print(f"check-layer-links: {layer}/{name} uses {demangled} of {to}/{where}: up or sideways")
                bad = 1
    if not bad:
        print(f"check-layer-links: every call of the {len(uses)} objects points down")
    return bad


if __name__ == "__main__":
    sys.exit(main())
