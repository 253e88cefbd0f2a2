#!/usr/bin/env python3
"""Writes the small files the packing tool's fuzz targets work with:

    make_stand_ins.py <directory>

  launcher.exe  a PE32 image of one section (a single `ret`) that the tool
                accepts as a launcher without resources: 1 KB, where the
                real launcher needs the MinGW build
  default.ico   stands in for the default icon: one 2x2 32-bit image
  icon.ico      a configured icon: a 1x1 DIB image and a PNG one
  icon.png      a configured icon as PNG: 3x2 RGBA
  splash.bmp    a 3x2 24-bit bitmap
  app.jar       a jar of one file, to append

Standard library only; the same bytes on every run.
"""
import io
import struct
import sys
import zipfile
import zlib
from pathlib import Path


def launcher(subsystem=2):
    """DOS header, PE header, PE32 optional header with 16 empty data
    directories, one .text section: headers 512 bytes, section 512 bytes.
    Subsystem 2 is the GUI launcher's, 3 the console launcher's."""
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 64)
    coff = struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 224, 0x0102)
    optional = struct.pack(
        "<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII",
        0x10B, 2, 0,            # magic, linker version
        512, 0, 0,              # code, initialised, uninitialised sizes
        0x1000, 0x1000, 0x2000,  # entry point, base of code, base of data
        0x400000, 0x1000, 0x200,  # image base, section and file alignment
        4, 0, 0, 0, 4, 0,       # OS, image and subsystem versions
        0,                      # Win32 version
        0x2000, 0x200, 0,       # size of image, size of headers, checksum
        subsystem, 0,           # subsystem, DLL characteristics
        0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    optional += bytes(16 * 8)
    text = struct.pack("<8sIIIIIIHHI", b".text", 1, 0x1000, 512, 512, 0, 0, 0, 0, 0x60000020)
    headers = dos + b"PE\0\0" + coff + optional + text
    return bytes(headers) + bytes(512 - len(headers)) + b"\xc3" + bytes(511)


def dib_image(width, height, bgra):
    """An icon's DIB: BITMAPINFOHEADER of twice the height, 32-bit pixels,
    then the AND mask (all zero: opaque), rows padded to four bytes."""
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = (width + 31) // 32 * 4
    return header + bgra * (width * height) + bytes(mask_row * height)


def png_image(width=1, height=1, rows=b"\0\x20\x60\xc0\xff"):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(images):
    """images: (width, height, bit count, data) in file order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, bits, data in images:
        out += struct.pack("<BBBBHHII", width, height, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(image[3] for image in images)


def bmp24(width, height):
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytes((i * 37) & 0xFF for i in range(stride * height))
    return (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)


def tiny_jar():
    """A zip archive with one stored file, the same bytes every time."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr(zipfile.ZipInfo("a.txt", date_time=(1980, 1, 1, 0, 0, 0)), b"x")
    return out.getvalue()


FILES = {
    "launcher.exe": launcher(),
    "console-launcher.exe": launcher(3),
    "default.ico": ico([(2, 2, 32, dib_image(2, 2, b"\x9e\x4f\x15\xff"))]),
    "icon.ico": ico([(1, 1, 32, dib_image(1, 1, b"\x00\x80\x00\xff")), (1, 1, 32, png_image())]),
    "icon.png": png_image(3, 2, b"\0" + bytes(range(12)) + b"\0" + bytes(range(100, 112))),
    "splash.bmp": bmp24(3, 2),
    "app.jar": tiny_jar(),
}


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_stand_ins.py <directory>\n")
        return 2
    directory = Path(argv[1])
    directory.mkdir(parents=True, exist_ok=True)
    for name, data in FILES.items():
        path = directory / name
        if not path.exists() or path.read_bytes() != data:
            path.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
