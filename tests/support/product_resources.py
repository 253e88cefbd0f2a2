"""What the product's resources must hold: this build's configuration byte for
byte (Windows-1252, one NUL, language 0x0400), the class path of 61 entries,
the icon group of five images, the version block 2.6.29.0 and the default
application manifest.

tests/product/check_product.py checks the i686 product with it; the
end-to-end harness checks the build it runs (resources::product).
"""

import struct

from manifest import RT_MANIFEST, manifest_reasons

from pe_resources import (LANG_NEUTRAL_DEFAULT, RT_BITMAP, RT_GROUP_ICON, RT_ICON, RT_RCDATA, RT_VERSION,
                          read_resources)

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

CLASS_PATH_START = [b"anything", b"tav-jar-2.6.29.jar", b"commons-lang3-3.12.0.jar", b"macify-1.6.jar",
                    b"commons-io-2.11.0.jar"]
CLASS_PATH_END = b"slf4j-simple-1.7.21.jar"
# (width, bits per pixel, icon ID) of the group's images, in its order.
ICON_IMAGES = [(128, 32, 1), (64, 32, 2), (48, 32, 3), (32, 32, 4), (16, 32, 5)]
VERSION = (2, 6, 29, 0)
VERSION_TEXTS = ("OriginalFilename", "quorvane.exe", "2.6.29.0")
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


def check_product_file(exe):
    """(reasons, summary) for the executable at this path."""
    return check_product_resources(read_resources(exe.read_bytes()))


def check_product_resources(res):
    """(reasons, summary) for resources as pe_resources reads them."""
    reasons = [f"resource type {rtype} name {name}: language {lang:#06x}"
               for rtype, name, lang in res if lang != LANG_NEUTRAL_DEFAULT]
    config = {name: blob for (rtype, name, _), blob in res.items() if rtype == RT_RCDATA}
    reasons += configuration_reasons(config)
    reasons += icon_reasons(res)
    if any(rtype == RT_BITMAP for rtype, _, _ in res):
        reasons.append("this build carries no splash bitmap")
    reasons += version_reasons(res)
    manifests = [key for key in res if key[0] == RT_MANIFEST]
    if manifests != [(RT_MANIFEST, 1, LANG_NEUTRAL_DEFAULT)]:
        reasons.append(f"manifests {manifests}, expected one: ID 1")
    else:
        reasons += manifest_reasons(res[manifests[0]])
    icons = sum(1 for rtype, _, _ in res if rtype == RT_ICON)
    return reasons, f"{len(config)} configuration values, icon group of {icons}, version block, manifest"


def configuration_reasons(config):
    reasons = []
    ids = set(config)
    if ids != ALL_IDS:
        reasons.append(f"configuration IDs differ: extra {sorted(ids - ALL_IDS, key=str)}, "
                       f"missing {sorted(ALL_IDS - ids)}")
    for rid, blob in sorted(config.items(), key=lambda item: str(item[0])):
        if not blob.endswith(b"\0") or b"\0" in blob[:-1]:
            reasons.append(f"configuration {rid}: not one NUL-terminated text: {blob[-8:]!r}")
    for rid, expected in CONFIGURATION.items():
        stored = expected + b"\0"
        if config.get(rid) != stored:
            reasons.append(f"resource {rid}: {config.get(rid)!r} != {stored!r}")
    entries = config.get(CLASS_PATH_ID, b"\0")[:-1].split(b";")
    if len(entries) != 61:
        reasons.append(f"class path has {len(entries)} entries, not 61")
    if entries[:5] != CLASS_PATH_START or entries[-1] != CLASS_PATH_END:
        reasons.append(f"class path: from {entries[:5]} to {entries[-1]!r}")
    if not all(e and b"\\" not in e and b"/" not in e for e in entries):
        reasons.append("class path has empty or directory entries")
    page = config.get(DOWNLOAD_PAGE_ID, b"")
    if not (page.startswith(b"https://") and page.endswith(b"\0") and len(page) <= 256):
        reasons.append(f"download page {page!r}")
    return reasons


def icon_reasons(res):
    groups = [name for rtype, name, _ in res if rtype == RT_GROUP_ICON]
    icons = sorted((name for rtype, name, _ in res if rtype == RT_ICON), key=str)
    reasons = [] if groups == [1] else [f"icon groups {groups}, expected [1]"]
    if icons != [ident for _, _, ident in ICON_IMAGES]:
        reasons.append(f"icon images {icons}")
    group = res.get((RT_GROUP_ICON, 1, LANG_NEUTRAL_DEFAULT), b"")
    if len(group) < 6:
        return reasons + ["no icon group 1"]
    count = struct.unpack_from("<H", group, 4)[0]
    if len(group) != 6 + 14 * count:
        return reasons + [f"icon group of {len(group)} bytes for {count} images"]
    images = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    listed = [(w or 256, bits, ident) for w, _, _, _, _, bits, _, ident in images]
    if listed != ICON_IMAGES:
        reasons.append(f"icon group: {listed}")
    return reasons


def version_reasons(res):
    blocks = [name for rtype, name, _ in res if rtype == RT_VERSION]
    if blocks != [1]:
        return [f"version blocks {blocks}, expected [1]"]
    block = res.get((RT_VERSION, 1, LANG_NEUTRAL_DEFAULT), b"")
    fixed = block.find(struct.pack("<I", VS_FIXEDFILEINFO_SIGNATURE))
    if fixed < 0 or fixed + 24 > len(block):
        return ["no version block"]
    reasons = []
    major, minor, patch, build = VERSION
    high, low = (major << 16) | minor, (patch << 16) | build
    if struct.unpack_from("<IIII", block, fixed + 8) != (high, low, high, low):
        reasons.append("version block: file or product version is not 2.6.29.0")
    # The string table 0409/1252: its key's hex digits may be in either case.
    if "040904E4".encode("utf-16-le") not in block and "040904e4".encode("utf-16-le") not in block:
        reasons.append("no string table 0409/1252")
    for text in VERSION_TEXTS:
        if text.encode("utf-16-le") not in block:
            reasons.append(f"version block lacks {text!r}")
    return reasons
