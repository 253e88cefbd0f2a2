#!/usr/bin/env python3
"""Checks quorvane-pack --inspect of MSI packages: one the tool built gives
back its [installer] table, the same rows msiinfo exports, and removes
each launcher's debug log on uninstall, nothing else; crafted ones
cannot make it report another package: a value with a line break stays one
value (with a note), and broken structures (a stream of 4 GB, a chain in a
loop, a sector past the end, a summary on a big stream, a cut file) are
refused with a message, nothing on standard output, in little memory.

    python3 tests/pack/check_msi.py [build/pack]

Needs wixl and msitools (msibuild, msiinfo; scripts/install-deps.sh).
Standard library only. Prints one line per check and "N passed, N failed".
tests/pack/check_pack_windows.py runs the Windows tool on the same packages
(crafted_packages below) and compares its output with the Linux tool's.
"""

import argparse
import shutil
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

from check_files import peak_rss_mb
from checks import CheckRunner, work_directory

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent

NAME = "Quorvane MSI Check"
UPGRADE_CODE = "5B0E7D52-3F8A-4C61-9A2E-7D1F3B5C9A01"
# Reading a package holds its tables, not its cabinet or a stream a broken
# entry claims: far below this.
MEMORY_BOUND_MB = 64


# --------------------------------------------------------------------------
# The compound file, as far as the cases patch it

END_OF_CHAIN = 0xFFFFFFFE
PACKED = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._"


def table_stream(name):
    """A table's stream name as MSI packs it: two characters to a unit."""
    units = [0x4840]
    for i in range(0, len(name), 2):
        first = PACKED.index(name[i])
        units.append(0x3800 + first + (PACKED.index(name[i + 1]) << 6) if i + 1 < len(name) else 0x4800 + first)
    return "".join(map(chr, units))


class Compound:
    """A version 3 compound file's directory entries, FAT and mini FAT."""

    def __init__(self, data):
        self.data = bytearray(data)
        fat_sectors = [s for s in struct.unpack_from("<109I", data, 0x4C)[: struct.unpack_from("<I", data, 0x2C)[0]]]
        self.fat = []
        for s in fat_sectors:
            self.fat += struct.unpack_from("<128I", data, self.offset(s))
        self.entries = {}  # name: (offset of the entry, start, size)
        for sector in self.chain(struct.unpack_from("<I", data, 0x30)[0]):
            for i in range(4):
                at = self.offset(sector) + 128 * i
                length = struct.unpack_from("<H", data, at + 0x40)[0]
                name = data[at:at + max(length - 2, 0)].decode("utf-16-le", "surrogatepass")
                start, size = struct.unpack_from("<II", data, at + 0x74)
                self.entries[name] = (at, start, size)
        mini_fat = struct.unpack_from("<I", data, 0x3C)[0]
        self.mini_fat_offset = self.offset(mini_fat) if mini_fat != END_OF_CHAIN else None

    @staticmethod
    def offset(sector):
        return (sector + 1) * 512

    def chain(self, sector):
        out = []
        while sector != END_OF_CHAIN:
            out.append(sector)
            sector = self.fat[sector]
        return out

    def set_entry(self, name, start=None, size=None):
        at, old_start, old_size = self.entries[name]
        struct.pack_into("<II", self.data, at + 0x74, old_start if start is None else start,
                         old_size if size is None else size)

    def loop(self, name):
        """The stream's chain (FAT or mini FAT) made to return to its start."""
        _, start, size = self.entries[name]
        if size >= 4096:
            struct.pack_into("<I", self.data, self.fat_entry_offset(start), start)
        else:
            struct.pack_into("<I", self.data, self.mini_fat_offset + 4 * start, start)

    def fat_entry_offset(self, sector):
        fat_sectors = struct.unpack_from("<109I", self.data, 0x4C)
        return self.offset(fat_sectors[sector // 128]) + 4 * (sector % 128)


# --------------------------------------------------------------------------
# The packages

def build_msi(tool, folder, scope):
    """An MSI of the tool for a small application in folder."""
    folder.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(folder / "app.jar", "w") as z:
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: M\r\n\r\n")
        z.writestr("M.class", b"\xca\xfe\xba\xbe")
    (folder / "app.toml").write_text(f'''[application]
main_class = "M"

[archive]
file = "app.jar"

[installer]
name = "{NAME}"
vendor = "Quorvane Testers"
version = "2.3.4"
upgrade_code = "{UPGRADE_CODE}"
scope = "{scope}"
help_link = "https://example.com/help"

[[installer.launchers]]
name = "Quorvane MSI Check Tool"
executable = "Tool.exe"
console = true
''')
    msi = folder / f"{scope}.msi"
    done = subprocess.run([str(tool), "app.toml", "--kind", "msi", "-o", msi.name], cwd=folder, capture_output=True,
                          text=True, timeout=300)
    if done.returncode != 0:
        raise OSError(f"packing {msi.name} failed: {done.stderr.strip()}")
    return msi


def patched(source, target, change):
    c = Compound(source.read_bytes())
    change(c)
    target.write_bytes(bytes(c.data))
    return target


def crafted_packages(tool, work):
    """[(name, path, what is expected)]: the tool's MSI, and crafted ones.
    Expected is "read" (exit 0, the table), "note" (exit 0 with a note on
    the value) or the text of the refusal (exit 1, nothing on stdout)."""
    user = build_msi(tool, work / "app", "user")
    machine = build_msi(tool, work / "app", "machine")
    forged = work / "forged.msi"
    shutil.copy(user, forged)
    # msitools' own SQL, which writes the value as it is.
    subprocess.run(["msibuild", str(forged), "-q",
                    "UPDATE Property SET Value = 'Forged\nALLUSERS\t1\nUpgradeCode\t{00000000-0000-0000-0000-000000000000}' "
                    "WHERE Property = 'ProductName'"], check=True, capture_output=True, timeout=60)
    property_stream = table_stream("Property")
    summary = "\x05SummaryInformation"

    def biggest(c):
        return max((name for name in c.entries if name), key=lambda n: c.entries[n][2])

    cases = [
        ("per user", user, "read"),
        ("per machine", machine, "read"),
        ("a value with line breaks and tabs", forged, "note"),
        ("a Property table of 4 GB",
         patched(user, work / "huge.msi", lambda c: c.set_entry(property_stream, size=0xFFFFFFF0)),
         "its Property table claims 4294967280 bytes, more than the file holds"),
        ("a string pool in a loop",
         patched(user, work / "loop.msi", lambda c: c.loop(table_stream("_StringData"))),
         "runs in a loop"),
        ("a directory past the end",
         patched(user, work / "past.msi", lambda c: struct.pack_into("<I", c.data, 0x30, 0x00FFFFFF)),
         "its directory runs to sector 16777215, past the end of the file"),
        ("a summary entry on the biggest stream, claiming 2 GB",
         patched(user, work / "summary.msi",
                 lambda c: c.set_entry(summary, start=c.entries[biggest(c)][1], size=0x7FFFFFFF)),
         "read"),
        ("a cut package", None, "past the end of the file"),
    ]
    cut = work / "cut.msi"
    cut.write_bytes(user.read_bytes()[: user.stat().st_size // 2])
    cases[-1] = (cases[-1][0], cut, cases[-1][2])
    return cases


def inspect(tool, msi):
    return subprocess.run([str(tool), "--inspect", msi.name], cwd=msi.parent, capture_output=True, text=True,
                          timeout=120)


def msiinfo_properties(msi):
    """{name: value} of the Property table as msitools exports it (a value
    with a line break would split: used for the tool's own packages only)."""
    out = subprocess.run(["msiinfo", "export", str(msi), "Property"], capture_output=True, text=True, check=True,
                         timeout=60).stdout
    rows = [line.split("\t", 1) for line in out.replace("\r\n", "\n").split("\n")[3:] if "\t" in line]
    return dict(rows)


def check_own_packages(tool, cases):
    """--inspect of the tool's MSIs: the [installer] table, from the rows
    msiinfo exports."""
    reasons = []
    for name, msi, expected in cases:
        if expected != "read" or "summary" in name:
            continue
        done = inspect(tool, msi)
        p = msiinfo_properties(msi)
        scope = "machine" if p.get("ALLUSERS") == "1" else "user"
        want = (f"# {msi.name}: a Windows Installer package\n[installer]\n"
                f'name = "{p["ProductName"]}"\nvendor = "{p["Manufacturer"]}"\nversion = "{p["ProductVersion"]}"\n'
                f'upgrade_code = "{p["UpgradeCode"][1:-1]}"\nscope = "{scope}"\nhelp_link = "{p["ARPHELPLINK"]}"\n')
        if done.returncode != 0 or done.stdout != want:
            reasons.append(f"{name}: exit {done.returncode}, {done.stdout!r}, not {want!r} ({done.stderr.strip()!r})")
        elif f"note: product code {p['ProductCode']}, package code {{" not in done.stderr:
            reasons.append(f"{name}: no note with the product code: {done.stderr!r}")
    return reasons


def msiinfo_rows(msi, table):
    """The rows of a table as msitools exports it, each a list of fields."""
    out = subprocess.run(["msiinfo", "export", str(msi), table], capture_output=True, text=True, check=True,
                         timeout=60).stdout
    return [line.split("\t") for line in out.replace("\r\n", "\n").split("\n")[3:] if line]


def check_removed_files(tool, cases):
    """Uninstalling removes each launcher's debug log beside it (one
    RemoveFile row a launcher's component, for quorvane.log in INSTALLDIR,
    on uninstall), and no other file: the other rows remove empty folders."""
    reasons = []
    for name, msi, expected in cases:
        if expected != "read" or "summary" in name:
            continue
        files = {row[0]: row[2] for row in msiinfo_rows(msi, "File")}
        launchers = sorted(row[0] for row in msiinfo_rows(msi, "Component") if files.get(row[5], "").endswith(".exe"))
        logs, others = [], []
        for key, component, file_name, folder, mode in msiinfo_rows(msi, "RemoveFile"):
            (logs if file_name else others).append((component, file_name, folder, mode))
        want = [(component, "quorvane.log", "INSTALLDIR", "2") for component in launchers]
        if len(launchers) != 2 or sorted(logs) != want:
            reasons.append(f"{name}: the files removed are {logs}, not {want} (the launchers' components)")
        if name == "per machine" and others:
            reasons.append(f"{name}: folders removed by rows of the package: {others}")
    return reasons


def check_forged_value(tool, cases):
    """A value with line breaks is one value: written escaped, with a note;
    the rows it holds are no properties."""
    reasons = []
    for name, msi, expected in cases:
        if expected != "note":
            continue
        done = inspect(tool, msi)
        lines = done.stdout.splitlines()
        want = r'name = "Forged\nALLUSERS\t1\nUpgradeCode\t{00000000-0000-0000-0000-000000000000}"'
        if done.returncode != 0 or want not in lines:
            reasons.append(f"{name}: exit {done.returncode}, without {want!r}: {done.stdout!r}")
        if 'scope = "user"' not in lines or f'upgrade_code = "{UPGRADE_CODE}"' not in lines:
            reasons.append(f"{name}: the value's rows were read as properties: {done.stdout!r}")
        if "its property ProductName holds a line break (U+000A), which installer.name cannot hold" not in done.stderr:
            reasons.append(f"{name}: no note on the line break: {done.stderr!r}")
    return reasons


def check_broken_packages(tool, cases):
    """Each broken package is refused with its fault, nothing printed on
    standard output, within the memory bound; a summary on another stream
    only leaves the package code unread."""
    reasons = []
    for name, msi, expected in cases:
        if expected == "note" or (expected == "read" and "summary" not in name):
            continue
        status, peak, seconds, err = peak_rss_mb([str(tool), "--inspect", msi.name], msi.parent)
        done = inspect(tool, msi)
        print(f"     {name}: exit {status}, {seconds:.2f} s, peak {peak:.1f} MB", flush=True)
        if peak > MEMORY_BOUND_MB:
            reasons.append(f"{name}: peak {peak:.1f} MB, more than {MEMORY_BOUND_MB} MB")
        if expected == "read":
            if done.returncode != 0 or f'name = "{NAME}"' not in done.stdout.splitlines() or \
                    "package code not read" not in done.stderr:
                reasons.append(f"{name}: exit {done.returncode}, {done.stdout!r}, {done.stderr!r}")
            continue
        if done.returncode != 1 or done.stdout != "" or expected not in done.stderr:
            reasons.append(f"{name}: exit {done.returncode}, stdout {done.stdout!r}, stderr {done.stderr.strip()!r}; "
                           f"wanted a refusal with {expected!r}")
        elif "internal error" in done.stderr:
            reasons.append(f"{name}: an internal error: {done.stderr.strip()!r}")
    return reasons


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=str(REPO / "build" / "pack"))
    args = parser.parse_args()
    build = Path(args.build).resolve()
    tool = build / "quorvane-pack"
    needed = [tool] + [Path(shutil.which(p) or f"/nonexistent/{p}") for p in ("wixl", "msibuild", "msiinfo")]
    work = work_directory(build, "check-msi", needed, "build the pack preset; install wixl and msitools")
    if work is None:
        return 1
    c = CheckRunner("pack-msi")
    try:
        cases = crafted_packages(tool, work)
    except (OSError, subprocess.SubprocessError) as err:
        print(f"FAIL pack-msi::packages: {err}")
        print("0 passed, 1 failed")
        return 1
    c.run("own-packages", lambda: check_own_packages(tool, cases))
    c.run("removed-files", lambda: check_removed_files(tool, cases))
    c.run("forged-value", lambda: check_forged_value(tool, cases))
    c.run("broken-packages", lambda: check_broken_packages(tool, cases))
    return c.summary()


if __name__ == "__main__":
    sys.exit(main())
