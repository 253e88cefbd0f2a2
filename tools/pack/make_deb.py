#!/usr/bin/env python3
"""Builds the Debian package of quorvane-pack, the same bytes from build to
build (the dates are the release's, the owners root, the entries sorted).

    make_deb.py <quorvane-pack> <quorvane-pack.1> <version> <source directory> <output directory>

It holds the tool, its manual page, docs/pack.md, the changelog
(tools/pack/debian/changelog, whose newest entry must be this version and
names the maintainer) and a machine-readable copyright file made from LICENSE
and THIRD-PARTY-NOTICES (the entries that quorvane-pack carries).
"""
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

from build_date import source_date_epoch

PACKAGE = "quorvane-pack"
DOC = f"usr/share/doc/{PACKAGE}"
# Where the code of a THIRD-PARTY-NOTICES entry comes from, for the copyright
# file's Files field (the libraries are linked in, not in our sources).
THIRD_PARTY_FILES = {"toml++": "toml++/*", "CLI11": "CLI/*", "GCC runtime libraries": "libstdc++/* libgcc/*"}


def gzipped(data):
    """gzip -9n: no name, no time stamp."""
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=out, mtime=0) as f:
        f.write(data)
    return out.getvalue()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def changelog_entry(changelog, version):
    """The maintainer of the newest entry, which must be this version's."""
    first = changelog.split("\n", 1)[0]
    match = re.match(rf"{re.escape(PACKAGE)} \(([^)]+)\) ", first)
    if not match or match.group(1) != version:
        raise SystemExit(f"make_deb: tools/pack/debian/changelog: its newest entry is not version {version}; "
                         f"add an entry for it")
    trailer = re.search(r"^ -- (.+?)  \w{3}, ", changelog, re.M)
    if not trailer:
        raise SystemExit("make_deb: tools/pack/debian/changelog: the newest entry has no ' -- name <mail>  date' line")
    return trailer.group(1)


def notices(text):
    """THIRD-PARTY-NOTICES' entries: (title, fields, license text)."""
    entries = []
    for block in re.split(r"^== ", text, flags=re.M)[1:]:
        title, _, rest = block.partition(" ==\n")
        head, _, body = rest.partition("\n\n")
        fields, key = {}, None
        for row in head.split("\n"):
            if row.startswith(" ") and key:
                fields[key] += "\n" + row.strip()
            else:
                key, _, value = row.partition(": ")
                fields[key] = value.strip()
        entries.append((title, fields, body.strip("\n")))
    return entries


def license_text(text):
    """A license text as a field's continuation lines."""
    return "\n".join(" " + row if row.strip() else " ." for row in text.split("\n"))


def copyright_file(source_dir):
    own = read(os.path.join(source_dir, "LICENSE")).decode()
    holder = re.search(r"^Copyright \(c\) (.+)$", own, re.M).group(1)
    own_text = own.split("\n\n", 2)[2].strip("\n")
    out = ["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
           "Upstream-Name: Quorvane",
           "Comment: quorvane-pack links toml++, CLI11 and the GCC runtime libraries",
           " statically; their notices follow ours. The launchers it writes carry",
           " Quorvane's code only.",
           "",
           "Files: *",
           f"Copyright: {holder}",
           "License: Expat",
           license_text(own_text)]
    carried = 0
    for title, fields, body in notices(read(os.path.join(source_dir, "THIRD-PARTY-NOTICES")).decode()):
        if PACKAGE not in [program.strip() for program in fields.get("Programs", "").split(",")]:
            continue
        files = next((pattern for name, pattern in THIRD_PARTY_FILES.items() if title.startswith(name)), None)
        if files is None:
            raise SystemExit(f"make_deb: THIRD-PARTY-NOTICES: '{title}' is in {PACKAGE}, and make_deb.py does "
                             "not know its files")
        copyright_lines = fields["Copyright"].split("\n")
        out += ["", f"Files: {files}",
                "Copyright: " + "\n ".join(copyright_lines),
                f"License: {fields['License']}",
                license_text(body),
                f"Comment: {title}, linked into usr/bin/{PACKAGE}."]
        carried += 1
    if carried == 0:
        raise SystemExit("make_deb: THIRD-PARTY-NOTICES names nothing that quorvane-pack carries")
    return "\n".join(out) + "\n"


def depends(tool):
    """The shared libraries' packages, as dpkg-shlibdeps finds them."""
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "debian"))
        open(os.path.join(work, "debian", "control"), "w").close()
        done = subprocess.run(["dpkg-shlibdeps", "-O", "-e", os.path.abspath(tool)], cwd=work,
                              capture_output=True, text=True, check=True)
    match = re.search(r"^shlibs:Depends=(.+)$", done.stdout, re.M)
    if not match:
        raise SystemExit(f"make_deb: dpkg-shlibdeps found no dependencies of {tool}: {done.stderr}")
    return match.group(1)


def main():
    if len(sys.argv) != 6:
        raise SystemExit(__doc__)
    tool, manpage, version, source_dir, output_dir = sys.argv[1:]
    epoch = source_date_epoch(source_dir)
    changelog = read(os.path.join(source_dir, "tools", "pack", "debian", "changelog")).decode()
    maintainer = changelog_entry(changelog, version)
    files = {  # path in the package: (bytes, mode)
        f"usr/bin/{PACKAGE}": (read(tool), 0o755),
        f"usr/share/man/man1/{PACKAGE}.1.gz": (gzipped(read(manpage)), 0o644),
        f"{DOC}/pack.md.gz": (gzipped(read(os.path.join(source_dir, "docs", "pack.md"))), 0o644),
        f"{DOC}/changelog.gz": (gzipped(changelog.encode()), 0o644),
        f"{DOC}/copyright": (copyright_file(source_dir).encode(), 0o644),
    }
    architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                  check=True).stdout.strip()
    installed_size = sum((len(data) + 1023) // 1024 for data, _ in files.values())
    control = read(os.path.join(source_dir, "tools", "pack", "debian", "control.in")).decode()
    for key, value in (("VERSION", version), ("ARCHITECTURE", architecture), ("MAINTAINER", maintainer),
                       ("INSTALLED_SIZE", str(installed_size)), ("DEPENDS", depends(tool))):
        control = control.replace(f"@{key}@", value)
    md5sums = "".join(f"{hashlib.md5(data).hexdigest()}  {path}\n" for path, (data, _) in sorted(files.items()))

    deb = os.path.join(output_dir, f"{PACKAGE}_{version}_{architecture}.deb")
    with tempfile.TemporaryDirectory(dir=output_dir) as root:
        entries = dict(files)
        entries["DEBIAN/control"] = (control.encode(), 0o644)
        entries["DEBIAN/md5sums"] = (md5sums.encode(), 0o644)
        for path, (data, mode) in entries.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
            os.chmod(full, mode)
        # Modes and times fixed whatever the umask and the clock.
        for directory, dirs, names in os.walk(root):
            os.chmod(directory, 0o755)
            for name in dirs + names:
                os.utime(os.path.join(directory, name), (epoch, epoch))
        os.utime(root, (epoch, epoch))
        environment = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, deb + ".part"],
                       env=environment, check=True, stdout=subprocess.DEVNULL)
    shutil.move(deb + ".part", deb)
    print(f"make_deb: wrote {deb}")


if __name__ == "__main__":
    main()
