#!/usr/bin/env python3
"""Where the product's bytes go: usage size_report.py <quorvane.exe> [<quorvane.map>]

Prints the file's sections (raw size in the file, with each section padded to
the file alignment), the resources by type, and, from the linker's map (the
build writes quorvane.map beside the executable), each section's bytes by
the object or library they come from. Standard library only.
"""

import collections
import re
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
from pe_resources import read_resources  # noqa: E402

RESOURCE_TYPES = {3: "icon images", 14: "icon group", 16: "version block", 10: "configuration (RCDATA)",
                  2: "bitmap", 24: "manifest"}


def sections(data):
    """[(name, virtual size, raw size)] from the section table."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    found = []
    for i in range(count):
        entry = table + 40 * i
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", errors="replace")
        virtual, _, raw = struct.unpack_from("<III", data, entry + 8)
        found.append((name, virtual, raw))
    return found, table + 40 * count


def contributions(map_text):
    """{section: Counter(origin -> bytes)} from a GNU ld map file."""
    by_section = collections.defaultdict(collections.Counter)
    pending = None
    for line in map_text.splitlines():
        head = re.match(r"^ (\.[A-Za-z_]+)\S*\s*$", line)
        if head:
            pending = head.group(1)
            continue
        whole = re.match(r"^ (\.[A-Za-z_]+)\S*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        cont = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if whole:
            section, address, size, origin = whole.group(1), whole.group(2), whole.group(3), whole.group(4)
        elif cont and pending:
            section, (address, size, origin) = pending, cont.groups()
        else:
            pending = None
            continue
        pending = None
        if int(address, 16) == 0 or int(size, 16) == 0:
            continue  # discarded by --gc-sections
        name = origin.split("/")[-1]
        member = re.search(r"\((.+)\)$", name)
        if name.startswith("libqvn") and member:
            name = member.group(1).replace(".cpp.obj", "")
        else:
            name = re.sub(r"\(.*", "", name)
        by_section[section][name] += int(size, 16)
    return by_section


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    exe = Path(argv[1])
    data = exe.read_bytes()
    table, headers_end = sections(data)
    print(f"{exe.name}: {len(data)} bytes")
    print(f"  {'headers':10} {headers_end:6} used, padded to the first section")
    for name, virtual, raw in table:
        print(f"  {name:10} {raw:6} in the file ({virtual} used)")
    resources = read_resources(data)
    by_type = collections.Counter()
    for (rtype, _, _), value in resources.items():
        by_type[rtype] += len(value)
    print("  resources by type:")
    for rtype, size in by_type.most_common():
        print(f"    {RESOURCE_TYPES.get(rtype, f'type {rtype}'):24} {size:6}")
    map_path = Path(argv[2]) if len(argv) == 3 else exe.with_suffix(".map")
    if not map_path.exists():
        print(f"  (no link map {map_path})")
        return 0
    parts = contributions(map_path.read_text(errors="replace"))
    for section in (".text", ".rdata", ".data", ".idata", ".eh_frame", ".bss"):
        origins = parts.get(section)
        if not origins:
            continue
        print(f"  {section} by origin ({sum(origins.values())} bytes):")
        for origin, size in origins.most_common(8):
            print(f"    {origin:28} {size:6}")
        rest = sum(size for _, size in origins.most_common()[8:])
        if rest:
            print(f"    {'the rest':28} {rest:6}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
