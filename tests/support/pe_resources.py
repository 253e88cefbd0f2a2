"""The resources of a PE image (PE32 or PE32+), read with the standard library.

    read_resources(data) -> {(type, name, language): bytes}

Types, names and languages are numbers, or text for an entry named by a
string. The product check, the packaging tool's checks and the end-to-end
harness all read executables through this one module.
"""

import struct

RT_BITMAP, RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION = 2, 3, 10, 14, 16
LANG_NEUTRAL_DEFAULT = 0x0400
MACHINE_I386, MACHINE_AMD64 = 0x14C, 0x8664

# The resource directory lies in the data directory's third entry (index 2).
RESOURCE_DIRECTORY = 2


class PEError(ValueError):
    """The data is not a PE image, or its resource tree points outside it."""


def pe_header(data):
    """The file offset of the "PE\\0\\0" signature."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise PEError("not a PE image (no MZ header)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise PEError("not a PE image (no PE signature)")
    return pe


def machine(data):
    """The image's machine field (MACHINE_I386, MACHINE_AMD64, ...)."""
    return struct.unpack_from("<H", data, pe_header(data) + 4)[0]


def sections_except_resources(data):
    """{name: raw bytes} of every section but .rsrc: the code and data that
    two links of the same objects with different resources share."""
    pe = pe_header(data)
    return {name: data[start:start + size] for name, start, size in _raw_sections(data, pe)
            if name != ".rsrc"}


def _raw_sections(data, pe):
    """[(name, file offset, raw size)] of the section table."""
    count = struct.unpack_from("<H", data, pe + 6)[0]
    table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    found = []
    for i in range(count):
        entry = table + 40 * i
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", errors="replace")
        size, start = struct.unpack_from("<II", data, entry + 16)
        found.append((name, start, size))
    return found


def read_resources(data):
    """Every resource of the image as {(type, name, language): bytes}."""
    try:
        return _read_resources(data)
    except struct.error as err:
        raise PEError(f"truncated image: {err}") from None


def _sections(data, pe):
    """(virtual address, size, file offset) of each section, and the resource
    directory's RVA (0 without one)."""
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic not in (0x10B, 0x20B):
        raise PEError(f"unknown optional header magic {magic:#x}")
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva = struct.unpack_from("<I", data, directories + 8 * RESOURCE_DIRECTORY)[0]
    table = optional + optional_size
    spans = []
    for i in range(count):
        vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        spans.append((vaddr, max(vsize, rawsize), rawptr))
    return spans, rsrc_rva


def _read_resources(data):
    spans, rsrc_rva = _sections(data, pe_header(data))
    if not rsrc_rva:
        return {}

    def offset(rva):
        for vaddr, size, rawptr in spans:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + rawptr
        raise PEError(f"RVA {rva:#x} outside the sections")

    base = offset(rsrc_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, at)[0]
                name = data[at + 2:at + 2 + 2 * length].decode("utf-16-le", errors="replace")
            yield name, target & 0x7FFFFFFF

    out = {}
    # The tree has three levels, type, name and language; its leaves are data entries.
    for rtype, names in entries(0):
        for name, languages in entries(names):
            for language, leaf in entries(languages):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                start = offset(rva)
                if start + size > len(data):
                    raise PEError(f"resource {rtype}/{name}/{language} runs past the end of the file")
                out[(rtype, name, language)] = data[start:start + size]
    return out
