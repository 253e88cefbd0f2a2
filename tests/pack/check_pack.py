#!/usr/bin/env python3
"""Checks quorvane-pack from the outside: executables it packs, as objdump,
wrestool, icotool and the product check see them (icons from ICO and PNG
files of every kind ImageMagick writes); its refusals; its
reproducibility; the --inspect round trip; --print-command; --check's look
into the class path's jars; and how long
packing takes.

    python3 tests/pack/check_pack.py [build/pack] [--product build/win32/quorvane.exe]

Needs the pack build (cmake --preset pack && cmake --build --preset pack), the
win32 build's quorvane.exe (the resource compiler's output to compare with),
i686-w64-mingw32-objdump, icoutils and ImageMagick's convert. Standard
library only. Prints one line per check and "N passed, N failed".
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

from checks import CheckRunner, work_directory

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path.insert(0, str(REPO / "tests" / "support"))
from manifest import DPI, RT_MANIFEST, manifest_reasons  # noqa: E402
from pe_resources import pe_header, read_resources, sections_except_resources  # noqa: E402

OBJDUMP = "i686-w64-mingw32-objdump"
CONVERT = "/usr/bin/convert"


class Checks(CheckRunner):
    def __init__(self, tool, product, work):
        super().__init__("pack")
        self.tool = tool
        self.product = product
        self.work = work

    def pack(self, config, output, *extra, check=True):
        done = subprocess.run([str(self.tool), str(config), "-o", str(output), *extra],
                              capture_output=True, text=True, timeout=60)
        if check and done.returncode != 0:
            raise ValueError(f"packing {config} failed: {done.stderr.strip()}")
        return done

    def dir(self, name):
        d = self.work / name
        d.mkdir(parents=True, exist_ok=True)
        return d


def run(*argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True, timeout=60).stdout


# --------------------------------------------------------------------------
# What other tools see

def wrestool_resources(exe):
    """{(type, name, language): bytes} as wrestool lists and extracts them.
    A reader that is not ours: what our writer wrote must read the same in
    both, so that our reader and our writer cannot share one mistake."""
    out = {}
    for line in run("wrestool", "-l", str(exe)).splitlines():
        m = re.search(r"--type=(\d+) --name=(\d+) --language=(\d+)", line)
        if not m:
            raise ValueError(f"unexpected wrestool line {line!r}")
        data = subprocess.run(["wrestool", "-x", "--raw", f"--type={m[1]}", f"--name={m[2]}",
                               f"--language={m[3]}", str(exe)], check=True, capture_output=True, timeout=60).stdout
        out[(int(m[1]), int(m[2]), int(m[3]))] = data
    return out


def objdump_headers(exe):
    text = run(OBJDUMP, "-p", "-h", str(exe))
    fields = dict(re.findall(r"^(SizeOfImage|SectionAlignment|FileAlignment|CheckSum|SizeOfHeaders)\s+([0-9a-f]+)",
                             text, re.M))
    fields = {k: int(v, 16) for k, v in fields.items()}
    resource = re.search(r"^Entry 2 ([0-9a-f]+) ([0-9a-f]+) Resource Directory", text, re.M)
    sections = [(m[1], int(m[2], 16), int(m[3], 16), int(m[4], 16))
                for m in re.finditer(r"^\s*\d+ (\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", text, re.M)]
    return text, fields, (int(resource[1], 16), int(resource[2], 16)) if resource else None, sections


def pe_checksum(data):
    """The image checksum as the system computes it, written here from its
    description: 16-bit words summed with end-around carry, the checksum
    field counted as zero, the file length added."""
    field = pe_header(data) + 24 + 64
    padded = data[:field] + b"\0\0\0\0" + data[field + 4:] + (b"\0" if len(data) % 2 else b"")
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16)) + len(data)


def ico_images(data):
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for i in range(count):
        w, h, _, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w, h, planes, bits, data[offset:offset + size]))
    return images


# --------------------------------------------------------------------------
# The checks

def check_product(c):
    """This build's configuration packed from tests/pack/product.toml passes
    the product check, and every resource equals the resource compiler's."""
    out = c.dir("product") / "quorvane.exe"
    c.pack(HERE / "product.toml", out)
    reasons = []
    done = subprocess.run([sys.executable, str(REPO / "tests" / "product" / "check_product.py"), str(out)],
                          capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        reasons.append("check_product.py: " + done.stdout.strip().replace("\n", " / "))
    ours, theirs = read_resources(out.read_bytes()), read_resources(c.product.read_bytes())
    for exe, read in ((out, ours), (c.product, theirs)):
        if wrestool_resources(exe) != read:
            reasons.append(f"wrestool reads other resources in {exe} than pe_resources")
    if set(ours) != set(theirs):
        reasons.append(f"resources differ from {c.product}: only ours {sorted(set(ours) - set(theirs))}, "
                       f"only theirs {sorted(set(theirs) - set(ours))}")
    for key in sorted(set(ours) & set(theirs)):
        if ours[key] != theirs[key]:
            reasons.append(f"resource {key} differs from the resource compiler's")
    return reasons


def check_headers(c):
    """The resources are the image's last section, SizeOfImage and the
    resource directory entry agree with it, and the checksum covers the whole
    file, the appended archive included."""
    d = c.dir("headers")
    jar = d / "app.jar"
    for tail in (b"odd", b"odd!"):
        with zipfile.ZipFile(jar, "w", zipfile.ZIP_STORED) as z:
            # The manifest names what java -jar runs, which the archive holds.
            z.writestr("META-INF/MANIFEST.MF", "Main-Class: M\r\n")
            z.writestr("M.class", b"\xca\xfe\xba\xbe\x00\x00\x00\x34")
            z.writestr("data.bin", bytes(range(256)) * 40 + tail)
        if jar.stat().st_size % 2 == 1:
            break
    if jar.stat().st_size % 2 == 0:
        raise ValueError("the archive should have an odd length")
    (d / "app.toml").write_text('[archive]\nfile = "app.jar"\n')
    out = d / "app.exe"
    c.pack(d / "app.toml", out)
    text, fields, resource, sections = objdump_headers(out)
    data = out.read_bytes()
    reasons = []
    if "file format pei-i386" not in text:
        reasons.append("not a PE32 image")
    if not sections or sections[-1][0] != ".rsrc":
        reasons.append(f"the last section is {sections[-1][0] if sections else None}, not .rsrc")
    else:
        name, size, vma, offset = sections[-1]
        image_base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", text, re.M)[1], 16)
        rva = vma - image_base
        if resource != (rva, size):
            reasons.append(f"resource directory {resource} is not the section ({rva:#x}, {size:#x})")
        align = fields["SectionAlignment"]
        if fields["SizeOfImage"] != (rva + size + align - 1) // align * align:
            reasons.append(f"SizeOfImage {fields['SizeOfImage']:#x} does not end with the section")
        if offset % fields["FileAlignment"]:
            reasons.append("the section's file offset is not aligned")
    if not data.endswith(jar.read_bytes()):
        reasons.append("the archive is not at the end")
    if fields.get("CheckSum") != pe_checksum(data):
        reasons.append(f"CheckSum {fields.get('CheckSum', 0):#x}, computed {pe_checksum(data):#x}")
    return reasons


def check_manifests(c):
    """Every execution level, DPI awareness and code page gives a manifest
    that XML reads and that declares what was chosen (and nothing else
    changes); a file without the table gets the default."""
    d = c.dir("manifests")
    reasons = []
    for level in ("asInvoker", "highestAvailable", "requireAdministrator"):
        for dpi, page in [(dpi, page) for dpi in DPI for page in ("windows-1252", "utf-8")]:
            config = d / f"{level}-{dpi}-{page}.toml"
            config.write_text(f'[application]\nmain_class = "M"\n[manifest]\n'
                              f'execution_level = "{level}"\ndpi_awareness = "{dpi}"\ncode_page = "{page}"\n')
            out = config.with_suffix(".exe")
            c.pack(config, out)
            stored = {k: v for k, v in read_resources(out.read_bytes()).items() if k[0] == RT_MANIFEST}
            if list(stored) != [(RT_MANIFEST, 1, 0x0400)]:
                reasons.append(f"{level}, {dpi}, {page}: manifests {list(stored)}")
                continue
            reasons += [f"{level}, {dpi}, {page}: {r}"
                        for r in manifest_reasons(next(iter(stored.values())), level, dpi, page)]
    (d / "plain.toml").write_text('[application]\nmain_class = "M"\n')
    c.pack(d / "plain.toml", d / "plain.exe")
    plain = read_resources((d / "plain.exe").read_bytes()).get((RT_MANIFEST, 1, 0x0400))
    if plain is None or manifest_reasons(plain):
        reasons.append(f"without [manifest]: {manifest_reasons(plain) if plain else 'no manifest'}")
    return reasons


def check_icon_and_splash(c):
    """An icon and a splash made by ImageMagick land as wrestool expects:
    the group and its images in the icon's order, the bitmap without its file
    header, everything under language 0x0400."""
    d = c.dir("images")
    subprocess.run([CONVERT, "-size", "48x48", "gradient:red-blue", "-define", "icon:auto-resize=48,32,16",
                    str(d / "app.ico")], check=True, timeout=60)
    subprocess.run([CONVERT, "-size", "31x17", "gradient:yellow-green", f"BMP3:{d / 'splash.bmp'}"],
                   check=True, timeout=60)
    (d / "app.toml").write_text('icon = "app.ico"\n[application]\nmain_class = "M"\n'
                                '[splash]\nimage = "splash.bmp"\nseconds = 3\n')
    out = d / "app.exe"
    c.pack(d / "app.toml", out)
    res = read_resources(out.read_bytes())
    reasons = [] if wrestool_resources(out) == res else ["wrestool reads other resources than pe_resources"]
    if any(lang != 0x0400 for _, _, lang in res):
        reasons.append("a resource is not under language 0x0400")
    images = ico_images((d / "app.ico").read_bytes())
    for i, (w, h, planes, bits, data) in enumerate(images, start=1):
        if res.get((3, i, 0x0400)) != data:
            reasons.append(f"icon image {i} differs from the icon file's")
    group = res.get((14, 1, 0x0400), b"")
    if len(group) != 6 + 14 * len(images) or struct.unpack_from("<HHH", group, 0) != (0, 1, len(images)):
        reasons.append("icon group 1 does not list the icon's images")
    listing = subprocess.run(["wrestool", "-x", "--type=14", "--name=1", str(out)], capture_output=True,
                             timeout=60).stdout
    shown = subprocess.run(["icotool", "-l", "-"], input=listing, capture_output=True, timeout=60).stdout.decode()
    sizes = re.findall(r"--width=(\d+)", shown)
    if sizes != ["48", "32", "16"]:
        reasons.append(f"icotool reads the extracted icon as sizes {sizes}")
    if res.get((2, 1, 0x0400)) != (d / "splash.bmp").read_bytes()[14:]:
        reasons.append("bitmap 1 is not the BMP without its file header")
    if res.get((10, 4, 0x0400)) != b"true\0" or res.get((10, 6, 0x0400)) != b"3\0":
        reasons.append("the splash switch or its seconds are not stored")
    return reasons


# PNG sources as ImageMagick writes them: (name, its arguments before the
# output, the output's prefix, the IHDR's colour type, bit depth and interlace
# that make the case).
PNG_SOURCES = [
    ("RGBA", [], "PNG32", (6, 8, 0)),
    ("RGBA, Adam7", ["-interlace", "PNG"], "PNG32", (6, 8, 1)),
    ("RGB", ["-alpha", "off"], "PNG24", (2, 8, 0)),
    ("RGB, 16 bits", ["-alpha", "off", "-depth", "16"], "PNG48", (2, 16, 0)),
    ("RGBA, 16 bits, Adam7", ["-depth", "16", "-interlace", "PNG"], "PNG64", (6, 16, 1)),
    ("palette and tRNS", [], "PNG8", (3, 8, 0)),
    ("gray, 4 bits", ["-colorspace", "Gray", "-alpha", "off", "-depth", "4", "-define", "png:bit-depth=4",
                      "-define", "png:color-type=0"], "PNG", (0, 4, 0)),
    ("gray and alpha, 16 bits", ["-colorspace", "Gray", "-define", "png:color-type=4"], "PNG", (4, 16, 0)),
    ("gray and alpha", ["-colorspace", "Gray", "-depth", "8", "-define", "png:color-type=4"], "PNG", (4, 8, 0)),
    ("gray, 1 bit, Adam7", ["-colorspace", "Gray", "-alpha", "off", "-threshold", "50%", "-define", "png:bit-depth=1",
                            "-define", "png:color-type=0", "-interlace", "PNG"], "PNG", (0, 1, 1)),
]


def rgba_pixels(path, depth=8):
    """The image's 8-bit RGBA as ImageMagick decodes it, the colour of fully
    transparent pixels made black (the icon keeps none). A 16-bit one is read
    as such and rounded to 8 bits as the PNG standard says (ImageMagick's own
    reduction cuts)."""
    raw = subprocess.run([CONVERT, str(path), "-depth", str(depth), "-endian", "MSB", "rgba:-"], check=True,
                         capture_output=True, timeout=60).stdout
    if depth == 16:
        raw = bytes((v * 255 + 32767) // 65535 for (v,) in struct.iter_unpack(">H", raw))
    raw = bytearray(raw)
    for i in range(0, len(raw), 4):
        if raw[i + 3] == 0:
            raw[i:i + 3] = b"\0\0\0"
    return bytes(raw)


def icotool_sizes(exe, out):
    """The widths icotool lists for icon group 1 as wrestool extracts it, and
    the images icotool writes for them into out."""
    group = subprocess.run(["wrestool", "-x", "--type=14", "--name=1", str(exe)], capture_output=True,
                           timeout=60).stdout
    # From a file: icotool reads PNG images from standard input as none.
    out.mkdir(parents=True, exist_ok=True)
    (out / "group.ico").write_bytes(group)
    listed = run("icotool", "-l", str(out / "group.ico"))
    subprocess.run(["icotool", "-x", "-o", str(out), str(out / "group.ico")], check=True, capture_output=True,
                   timeout=60)
    return ([int(w) for w in re.findall(r"--width=(\d+)", listed)],
            sorted(out.glob("group_*.png"), key=lambda p: int(p.name.split("_")[1])))


def check_png_icons(c):
    """A PNG of every kind ImageMagick writes becomes an icon of 256, 48, 32
    and 16 pixels as icotool lists it; its 256-pixel image, from a 256-pixel
    source, holds the pixels ImageMagick reads from the source. A non-square
    or a small PNG gives the sizes it reaches, none enlarged."""
    d = c.dir("png-icons")
    source = d / "source.miff"
    subprocess.run([CONVERT, "-size", "256x256", "xc:", "-alpha", "set", "-channel", "R", "-fx", "i/w",
                    "-channel", "G", "-fx", "j/h", "-channel", "B", "-fx", "(i*j)%7/7",
                    "-channel", "A", "-fx", "(i+j)%5==0 ? 0 : 0.3+0.7*i/w", "+channel", str(source)],
                   check=True, timeout=120)
    reasons = []
    for i, (name, args, prefix, ihdr) in enumerate(PNG_SOURCES):
        png = d / f"{i}.png"
        subprocess.run([CONVERT, str(source), *args, f"{prefix}:{png}"], check=True, timeout=60)
        data = png.read_bytes()
        made = (data[25], data[24], data[28])
        if made != ihdr:
            reasons.append(f"{name}: ImageMagick wrote colour type, depth, interlace {made}, not {ihdr}")
            continue
        (d / f"{i}.toml").write_text(f'icon = "{png.name}"\n[application]\nmain_class = "M"\n')
        c.pack(d / f"{i}.toml", d / f"{i}.exe")
        sizes, files = icotool_sizes(d / f"{i}.exe", d / f"{i}-images")
        if sizes != [256, 48, 32, 16]:
            reasons.append(f"{name}: icotool lists the sizes {sizes}")
        elif rgba_pixels(files[0]) != rgba_pixels(png, ihdr[1] if ihdr[1] == 16 else 8):
            reasons.append(f"{name}: the 256-pixel image is not the source's pixels")
    for size, expected in (("300x120", [256, 48, 32, 16]), ("100x100", [100, 48, 32, 16]), ("12x20", [20, 16])):
        png = d / f"{size}.png"
        subprocess.run([CONVERT, "-size", size, "gradient:red-blue", f"PNG32:{png}"], check=True, timeout=60)
        (d / f"{size}.toml").write_text(f'icon = "{png.name}"\n[application]\nmain_class = "M"\n')
        c.pack(d / f"{size}.toml", d / f"{size}.exe")
        sizes, files = icotool_sizes(d / f"{size}.exe", d / f"{size}-images")
        if sizes != expected:
            reasons.append(f"{size}: icotool lists the sizes {sizes}, expected {expected}")
    return reasons


# Bad configurations: (files beside the configuration, configuration, the
# expected message). The tool must exit with 1, print the message, and leave
# no file behind (also none that it started).
REFUSALS = [
    ({}, '[application]\nmain_class = "M"\nmax_heap = 1\n',
     "app.toml:3: application.max_heap: unknown setting; [application] knows main_class, class_path, arguments, "
     "start_directory, priority, wait_for_exit, restart_on_failure"),
    ({}, '[application]\nmain_class = 15\n', "app.toml:2: application.main_class: expected a string, found an integer"),
    ({}, '[application]\nmain_class = "' + "x" * 260 + '"\n',
     "app.toml:2: application.main_class: 260 characters; the launcher reads at most 259"),
    ({}, '[application]\nmain_class = "M"\nclass_path = [' + ", ".join(['"' + "j" * 9999 + '"'] * 4) + ']\n',
     'app.toml:3: application.class_path: the entries joined by ";" are 39999 characters; the launcher reads at most 32767'),
    ({}, '[application]\nmain_class = "M"\n[messages]\ntitle = "Ошибка"\n',
     "app.toml:4: messages.title: contains U+041E, which Windows-1252 cannot encode"),
    ({"logo.png": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"}, '[application]\nmain_class = "M"\n[splash]\nimage = "logo.png"\n',
     'app.toml:4: splash.image: logo.png: not a BMP file (no "BM" header)'),
    ({"logo.bmp": b"BM" + b"\0" * 60}, 'icon = "logo.bmp"\n[application]\nmain_class = "M"\n',
     "app.toml:1: icon: logo.bmp: a BMP image; the icon is read from an ICO or PNG file"),
    ({}, '[archive]\nfile = "build/app.jar"\n', "app.toml:2: archive.file: build/app.jar: no such file"),
    ({}, '[application\n', "app.toml:1:"),
]


def check_refusals(c):
    reasons = []
    for i, (files, config, message) in enumerate(REFUSALS):
        d = c.dir(f"refused-{i}")
        for name, data in files.items():
            (d / name).write_bytes(data)
        (d / "app.toml").write_text(config)
        done = subprocess.run([str(c.tool), "app.toml", "-o", "app.exe"], cwd=d, capture_output=True, text=True,
                              timeout=60)
        if done.returncode != 1:
            reasons.append(f"case {i}: exit {done.returncode}, expected 1")
        first = done.stderr.splitlines()[0] if done.stderr else ""
        if not first.startswith(message):
            reasons.append(f"case {i}: message {first[:200]!r}, expected {message[:200]!r}")
        if not done.stderr.rstrip().endswith("nothing written"):
            reasons.append(f"case {i}: does not end with 'nothing written': {done.stderr[-100:]!r}")
        left = sorted(p.name for p in d.iterdir())
        if left != sorted(set(files) | {"app.toml"}):
            reasons.append(f"case {i}: files left behind: {left}")
    return reasons


def check_nothing_half_written(c):
    """A refused run leaves an existing output as it was; a launcher image
    that cannot take resources is refused before anything is written."""
    d = c.dir("half")
    (d / "app.exe").write_bytes(b"the old executable")
    (d / "bad.toml").write_text('[application]\nmain_class = 1\n')
    (d / "good.toml").write_text('[application]\nmain_class = "M"\n')
    (d / "foreign.exe").write_bytes(Path(c.product).read_bytes())  # resources not in its last section
    reasons = []
    for config, extra in (("bad.toml", []), ("good.toml", ["--launcher", str(d / "foreign.exe")])):
        done = subprocess.run([str(c.tool), config, "-o", "app.exe", *extra], cwd=d, capture_output=True, text=True,
                              timeout=60)
        if done.returncode != 1:
            reasons.append(f"{config} {extra}: exit {done.returncode}, expected 1")
        if (d / "app.exe").read_bytes() != b"the old executable":
            reasons.append(f"{config} {extra}: the old output was touched")
    if sorted(p.name for p in d.iterdir()) != ["app.exe", "bad.toml", "foreign.exe", "good.toml"]:
        reasons.append(f"files left behind: {sorted(p.name for p in d.iterdir())}")
    done = subprocess.run([str(c.tool), "good.toml", "-o", "app.exe", "--launcher", str(d / "foreign.exe")], cwd=d,
                          capture_output=True, text=True, timeout=60)
    if "not its last" not in done.stderr:
        reasons.append(f"the refusal does not say why: {done.stderr.strip()!r}")
    return reasons


def check_reproducible(c):
    """The same inputs give the same bytes, whenever and wherever packed."""
    d = c.dir("twice")
    example = REPO / "examples" / "showargs"
    jar = d / "showargs.jar"
    subprocess.run([str(example / "build.sh"), str(jar)], check=True, capture_output=True, timeout=300)
    config = (example / "showargs.toml").read_text().replace("../../build/example/showargs.jar", "showargs.jar")
    (d / "app.toml").write_text(config)
    c.pack(d / "app.toml", d / "first.exe")
    time.sleep(1.1)
    other = c.dir("twice/elsewhere")
    shutil.copy(jar, other / "showargs.jar")
    (other / "app.toml").write_text(config)
    c.pack(other / "app.toml", other / "second.exe")
    if (d / "first.exe").read_bytes() != (other / "second.exe").read_bytes():
        return ["two packs of the same inputs differ"]
    return []


def check_inspect_round_trip(c):
    """pack -> inspect -> pack gives the same executable, for the example
    (archive appended), a splash and icon configuration, and this build's;
    inspecting the resource compiler's product warns of nothing."""
    reasons = []
    for name, source in (("example", c.work / "twice" / "first.exe"), ("images", c.work / "images" / "app.exe"),
                         ("product", c.work / "product" / "quorvane.exe")):
        d = c.dir(f"inspect-{name}")
        done = subprocess.run([str(c.tool), "--inspect", str(source), "-o", str(d / "back.toml")],
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0 or "warning:" in done.stderr:
            reasons.append(f"{name}: inspect: exit {done.returncode}, {done.stderr.strip()!r}")
            continue
        c.pack(d / "back.toml", d / "again.exe")
        if (d / "again.exe").read_bytes() != source.read_bytes():
            reasons.append(f"{name}: packing the inspected configuration gives other bytes")
    done = subprocess.run([str(c.tool), "--inspect", str(c.product)], capture_output=True, text=True, timeout=60,
                          cwd=c.dir("inspect-windres"))
    if done.returncode != 0 or "warning:" in done.stderr:
        reasons.append(f"inspecting {c.product}: {done.stderr.strip()!r}")
    if 'main_class = "de.pelgrad.eur.gui.start.Tav"' not in done.stdout:
        reasons.append(f"inspecting {c.product} does not show its main class")
    return reasons


def check_example_scenario(c):
    """The end-to-end scenario that runs the packed example under wine64
    packs what examples/showargs/showargs.toml packs (its archive aside)."""
    import tomllib
    example = tomllib.loads((REPO / "examples" / "showargs" / "showargs.toml").read_text())
    scenarios = tomllib.loads((REPO / "tests" / "e2e" / "scenarios" / "pack.toml").read_text())["scenario"]
    scenario = next((s for s in scenarios if s["name"] == "example-on-real-jvm"), None)
    if scenario is None:
        return ["no scenario pack::example-on-real-jvm"]
    packed = tomllib.loads(scenario["pack"])
    # [installer] describes the example's folder and MSI; without a runtime
    # of its own it changes nothing in the executable.
    if "runtime" in example.get("installer", {}):
        return ["the example's [installer] names a runtime, which changes the executable's runtime.paths"]
    example.pop("installer", None)
    for config in (example, packed):
        config.get("archive", {}).pop("file", None)
    return [] if packed == example else [f"the scenario packs {packed}, the example {example}"]


def measure(c):
    """The time to pack one executable (the example, its archive appended)
    and the tool's size. Printed, not judged."""
    d = c.work / "twice"
    runs = []
    for _ in range(5):
        start = time.perf_counter()
        c.pack(d / "app.toml", d / "timed.exe", "--force")  # the runs after the first replace it
        runs.append(time.perf_counter() - start)
    size = c.tool.stat().st_size
    print(f"     packing the example: best {min(runs) * 1000:.1f} ms of 5 runs "
          f"(median {sorted(runs)[2] * 1000:.1f} ms); quorvane-pack is {size} bytes "
          f"({size / 1024 / 1024:.1f} MiB)", flush=True)
    return []


def check_console(c):
    """application.console = true packs the built-in console launcher: the
    console subsystem, only kernel32, advapi32 and msvcrt imported, the code
    of the product build's quorvane-console-bare.exe byte for byte; --inspect
    says console = true; a --launcher of the other kind is refused and
    nothing is written."""
    d = c.dir("console")
    (d / "tool.toml").write_text('[application]\nmain_class = "com.example.Tool"\nconsole = true\n')
    (d / "gui.toml").write_text('[application]\nmain_class = "com.example.App"\n')
    c.pack(d / "tool.toml", d / "tool.exe")
    reasons = []
    text = run(OBJDUMP, "-p", str(d / "tool.exe"))
    if not re.search(r"^Subsystem\s+00000003", text, re.M):
        reasons.append("the packed tool is not a console program")
    dlls = sorted(name.lower() for name in re.findall(r"DLL Name: (\S+)", text))
    if dlls != ["advapi32.dll", "kernel32.dll", "msvcrt.dll"]:
        reasons.append(f"imports {dlls}")
    bare = c.product.parent / "quorvane-console-bare.exe"
    if sections_except_resources((d / "tool.exe").read_bytes()) != sections_except_resources(bare.read_bytes()):
        reasons.append(f"the packed tool's code is not {bare}'s")
    inspected = run(str(c.tool), "--inspect", str(d / "tool.exe"))
    if "\nconsole = true\n" not in inspected:
        reasons.append("--inspect does not say console = true")
    for config, launcher, kind in (("tool.toml", "quorvane-bare.exe", "console"),
                                   ("gui.toml", "quorvane-console-bare.exe", "GUI")):
        out = d / f"mismatch-{config}.exe"
        done = c.pack(d / config, out, "--launcher", str(c.product.parent / launcher), check=False)
        if done.returncode == 0 or f"is not a {kind} launcher" not in done.stderr:
            reasons.append(f"{config} packed onto {launcher}: status {done.returncode}, {done.stderr.strip()!r}")
        if out.exists():
            reasons.append(f"{out.name} was written despite the refusal")
    return reasons


# --print-command from the outside: (options, exit status, the lines of
# standard output that must be there). The configuration and its folder are
# print-command/app.toml and lib/; "{exe}" is the same configuration packed.
PRINT_COMMAND = [
    (["--java-home", "C:\\jdk", "--", "first", "second arg", 'q"uote', ""], 0,
     ["runtime: C:\\jdk (17.0.9, 64-bit)", "directory: C:\\Program Files\\app",
      'command line: "C:\\jdk\\bin\\javaw.exe" -classpath "C:\\Program Files\\app\\lib\\a.jar;'
      'C:\\Program Files\\app\\lib\\B.jar" Main first "second arg" "q\\"uote" ""']),
    (["--java-home", "C:\\jdk", "--tail=--qvn-debug a\x1b[2Jb"], 0,
     ['command line: "C:\\jdk\\bin\\javaw.exe" -classpath "C:\\Program Files\\app\\lib\\a.jar;'
      'C:\\Program Files\\app\\lib\\B.jar" Main a\\x1B[2Jb']),
    (["--java-home", "C:\\jdk", "--java-version", "1.8.0_392", "--exe-path", "D:\\Tools\\App.exe"], 1,
     ['not started; the launcher shows this message, titled "App cannot start":', "Install Java 11",
      "and opens https://adoptium.net/"]),
]


def check_print_command(c):
    """--print-command prints the launcher's runtime and command line (the
    arguments after "--" quoted as Windows programs read them, a control
    character of the tail escaped for the terminal), the same for the
    configuration and for the executable packed from it; the report, exit 1,
    when it would not start; and writes nothing."""
    d = c.dir("print-command")
    (d / "lib").mkdir(exist_ok=True)
    for name in ("B.jar", "a.jar"):
        (d / "lib" / name).write_bytes(b"")
    (d / "app.toml").write_text(
        "[application]\nmain_class = \"Main\"\nclass_path = ['%EXEDIR%\\lib\\*.jar']\n"
        "[runtime]\npaths = ['%JAVA_HOME%']\nmin_version = \"11\"\ndownload_page = \"https://adoptium.net/\"\n"
        "[messages]\ntitle = \"App cannot start\"\nwrong_runtime_version = \"Install Java\"\n")
    c.pack(d / "app.toml", d / "app.exe")
    before = sorted(p.name for p in d.rglob("*"))
    reasons = []
    for options, status, lines in PRINT_COMMAND:
        outputs = []
        for source in ("app.toml", "app.exe"):
            done = subprocess.run([str(c.tool), "--print-command", source, *options], cwd=d, capture_output=True,
                                  text=True, timeout=60)
            outputs.append(done.stdout)
            missing = [line for line in lines if line not in done.stdout.split("\n")]
            if done.returncode != status or missing:
                reasons.append(f"{source} {options}: exit {done.returncode}, expected {status}; lines missing "
                               f"{missing} from {done.stdout!r}")
        if outputs[0] != outputs[1]:
            reasons.append(f"{options}: the configuration gives {outputs[0]!r}, the executable {outputs[1]!r}")
    if sorted(p.name for p in d.rglob("*")) != before:
        reasons.append("--print-command wrote into the folder")
    return reasons


def check_init(c):
    """init writes beside the jar without -o, never over an existing file
    without --force, names the jar relative to the configuration it writes
    elsewhere, and what it writes packs to the bytes the jar alone packs to;
    a jar is told by its content, whatever its name."""
    d = c.dir("init")
    jar = d / "editor-2.1.jar"
    shutil.copy(c.work / "twice" / "showargs.jar", jar)
    reasons = []

    def tool(*argv):
        return subprocess.run([str(c.tool), *map(str, argv)], cwd=d, capture_output=True, text=True, timeout=60)

    done = tool("init", jar.name)
    config = d / "editor-2.1.toml"
    if done.returncode != 0 or not config.exists():
        return [f"init without -o: exit {done.returncode}, {done.stderr.strip()!r}"]
    written = config.read_text()
    for line in ('file = "editor-2.1.jar"', 'min_version = "11"', 'paths = ["%JAVA_HOME%", "%PATH%"]',
                 'product_name = "editor"', '# main_class = "com.quorvane.example.ShowArgs"'):
        if line not in written:
            reasons.append(f"init wrote no line {line!r}")
    codes = re.findall(r'^# upgrade_code = "([0-9A-F-]{36})"$', written, re.M)
    config.write_text("# mine\n")
    done = tool("init", jar.name)
    if done.returncode != 1 or config.read_text() != "# mine\n" or "--force" not in done.stderr:
        reasons.append(f"init over an existing file: exit {done.returncode}, {done.stderr.strip()!r}")
    done = tool("init", jar.name, "--force")
    codes += re.findall(r'^# upgrade_code = "([0-9A-F-]{36})"$', config.read_text(), re.M)
    if done.returncode != 0 or len(codes) != 2 or codes[0] == codes[1]:
        reasons.append(f"init --force: exit {done.returncode}, upgrade codes {codes} (two, and not the same)")
    sub = c.dir("init/cfg")
    done = tool("init", jar.name, "-o", "cfg/app.toml")
    if done.returncode != 0 or 'file = "../editor-2.1.jar"' not in (sub / "app.toml").read_text():
        reasons.append(f"init -o cfg/app.toml: exit {done.returncode}, {done.stderr.strip()!r}")
    # The jar under another name, a configuration's: told by its content.
    disguised = d / "editor.toml"
    shutil.copy(jar, disguised)
    outputs = {}
    for source in (jar, config, sub / "app.toml", disguised):
        out = d / f"{source.stem}-{source.suffix[1:]}.exe"
        done = c.pack(source, out, check=False)
        if done.returncode != 0:
            reasons.append(f"packing {source.name}: exit {done.returncode}, {done.stderr.strip()!r}")
            continue
        outputs[source.name] = out.read_bytes()
    if len(set(outputs.values())) != 1 or len(outputs) != 4:
        reasons.append(f"the jar, what init wrote and the renamed jar pack to {len(set(outputs.values()))} "
                       f"different executables ({sorted(outputs)})")
    with zipfile.ZipFile(d / "lib.jar", "w") as z:
        z.writestr("a/B.class", b"\xca\xfe\xba\xbe\x00\x00\x00\x34")
    for argv in (("init", "lib.jar"), ("lib.jar", "-o", "lib.exe")):
        done = tool(*argv)
        if done.returncode != 1 or "names no Main-Class" not in done.stderr or (d / "lib.toml").exists():
            reasons.append(f"{' '.join(argv)} of a jar without Main-Class: exit {done.returncode}, "
                           f"{done.stderr.strip()!r}")
    return reasons


def class_file(major):
    """The head of a class file of that class-file version (61: Java 17)."""
    return b"\xca\xfe\xba\xbe\x00\x00" + struct.pack(">H", major) + bytes(8)


def jar(path, classes, manifest=""):
    """A jar of these classes ({name: class-file version}) and manifest lines."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n" + manifest + "\r\n")
        for name, major in classes.items():
            z.writestr(name, class_file(major))


MAIN = "com/x/Main.class"
# --check's look into the class path's jars: (case, configuration after the
# archive, the files beside it ({path: classes} a jar, a text a file), the
# archive's manifest lines, texts its warnings must hold, texts they must
# not). The archive, app.jar, holds com/x/Other.class of Java 8 only.
CLASS_PATH_CASES = [
    ("a wildcard's jar holds the main class, a file that is no jar beside it",
     '[application]\nmain_class = "com.x.Main"\nclass_path = [\'%EXEDIR%\\lib\\*\']\n',
     {"lib/dep.jar": {MAIN: 52}, "lib/notes.txt": "not a jar"}, "", [], ["holds no"]),
    ("no jar holds it: the jars looked in are named",
     '[application]\nmain_class = "com.x.Gone"\nclass_path = [\'%EXEDIR%\\lib\\*.jar\', \'%EXEDIR%\\lib\\b.jar\']\n',
     {"lib/dep.jar": {MAIN: 52}, "lib/b.jar": {}},
     "", ["app.toml:2: application.main_class: app.jar holds no com/x/Gone.class, nor does any jar of the class path "
          "(lib/b.jar, lib/dep.jar): the application does not start"], []),
    ("a relative entry lies in the start directory",
     '[application]\nmain_class = "com.x.Main"\nclass_path = [\'..\\lib\\dep.jar\']\nstart_directory = "bin"\n',
     {"lib/dep.jar": {MAIN: 52}}, "", [], ["holds no"]),
    ("java -jar: the manifest's Class-Path",
     "", {"lib/dep.jar": {MAIN: 52}}, "Main-Class: com.x.Main\r\nClass-Path: lib/dep.jar\r\n", [], ["is not in it"]),
    ("a class newer than min_version in a jar",
     '[application]\nmain_class = "com.x.Main"\nclass_path = [\'%EXEDIR%\\lib\\dep.jar\']\n[runtime]\nmin_version = "11"\n',
     {"lib/dep.jar": {MAIN: 61}}, "",
     ['app.toml:5: runtime.min_version: "11" lets older runtimes start the application than the class path\'s jars '
      'need: lib/dep.jar\'s com/x/Main.class (class-file version 61) is a class of Java 17, which older runtimes '
      'refuse to load; give "17"'], ["holds no"]),
    ("the same class within min_version",
     '[application]\nmain_class = "com.x.Main"\nclass_path = [\'%EXEDIR%\\lib\\dep.jar\']\n[runtime]\nmin_version = "17"\n',
     {"lib/dep.jar": {MAIN: 61}}, "", [], ["lets older runtimes", "holds no"]),
    ("an installer's files: the jar by its target, not beside the configuration",
     '[application]\nmain_class = "com.x.Main"\nclass_path = [\'%EXEDIR%\\lib\\dep.jar\', \'%EXEDIR%\\lib\\own.jar\']\n'
     '[installer]\nname = "App"\n[[installer.files]]\nsource = "deps"\ntarget = "lib"\n',
     {"deps/own.jar": {}, "lib/dep.jar": {MAIN: 52}}, "",
     ["app.jar holds no com/x/Main.class, nor does any jar of the class path (lib/own.jar)"], []),
]


def check_class_path_jars(c):
    """--check looks for the main class in the class path's jars inside the
    executable's folder (beside the configuration, or among [installer]'s
    files by their targets), wildcards too, and names a class there newer
    than min_version; it refuses nothing for them."""
    reasons = []
    for i, (name, settings, files, manifest, wanted, unwanted) in enumerate(CLASS_PATH_CASES):
        d = c.dir(f"class-path/{i}")
        jar(d / "app.jar", {"com/x/Other.class": 52}, manifest)
        for path, content in files.items():
            if isinstance(content, dict):
                jar(d / path, content)
            else:
                (d / path).write_text(content)
        (d / "app.toml").write_text(settings + '[archive]\nfile = "app.jar"\n')
        done = subprocess.run([str(c.tool), "--check", "app.toml"], cwd=d, capture_output=True, text=True, timeout=60)
        warnings = [line for line in done.stderr.splitlines() if "warning: " in line]
        missing = [text for text in wanted if not any(text in line for line in warnings)]
        present = [text for text in unwanted if any(text in line for line in warnings)]
        if done.returncode != 0 or missing or present:
            reasons.append(f"{name}: exit {done.returncode}; without {missing}, with {present}: {warnings}")
    return reasons


def main():
    parser = argparse.ArgumentParser(description="Checks of quorvane-pack from the outside.")
    parser.add_argument("build", nargs="?", default=str(REPO / "build" / "pack"))
    parser.add_argument("--product", default=str(REPO / "build" / "win32" / "quorvane.exe"),
                        help="the resource compiler's product to compare with")
    args = parser.parse_args()
    tool = Path(args.build).resolve() / "quorvane-pack"
    product = Path(args.product).resolve()
    work = work_directory(Path(args.build).resolve(), "check-run", (tool, product),
                          "build the pack and win32 presets first")
    if work is None:
        return 1
    c = Checks(tool, product, work)
    for name, check in (("product", check_product), ("headers", check_headers),
                        ("icon-and-splash", check_icon_and_splash), ("png-icons", check_png_icons),
                        ("manifests", check_manifests),
                        ("refusals", check_refusals),
                        ("nothing-half-written", check_nothing_half_written),
                        ("reproducible", check_reproducible), ("inspect-round-trip", check_inspect_round_trip),
                        ("example-scenario", check_example_scenario), ("console", check_console),
                        ("print-command", check_print_command),
                        ("init", check_init), ("class-path-jars", check_class_path_jars),
                        ("measure", measure)):
        c.run(name, lambda check=check: check(c))
    return c.summary()


if __name__ == "__main__":
    sys.exit(main())
