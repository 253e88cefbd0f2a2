"""The installer kinds' refusals (--kind image, zip, msi, wxs), one table
that the Linux tool's check (check_files.py) and the Windows tool's
(check_pack_windows.py) both run; the Windows check compares its message
with the Linux tool's for each case, paths aside.

A row: (name, setup, argv, fragment). setup(d) writes the configuration and
its files into the case's folder d (app() makes one from a few settings);
argv runs in d; fragment is a part of the refusal. Every row ends with
status 1, says fragment on standard error, prints nothing on standard
output and leaves every file of d as it was.

A row is one line: for a rule of a setting, app(executable="a:b.exe") or
app(installer='scope = "everyone"') and the message it gives.
"""

import json
import os

UPGRADE_CODE = "0E9C4B7A-1D2F-4A63-8B5C-9F7E6D1A2B3C"

# The [installer] table's own settings, lines 4 to 9 of the configuration
# (its header on line 3, [application] on lines 1 and 2); more lines
# (`installer`) follow, then one [[installer.files]] table of two lines per
# source.
SETTINGS = {
    "name": "App",
    "vendor": "V",
    "version": "1.0.0",
    "upgrade_code": UPGRADE_CODE,
    "executable": "SweetHome3D.exe",
    "runtime": "rt",
}


def app(installer="", files=("README.txt", "docs"), then=None, **settings):
    """A setup: app.toml with SETTINGS (each keyword replaces one, written as
    a TOML string; None leaves it out, and the lines after it move up), the
    `installer` lines and a [[installer.files]] table for each of files;
    README.txt, docs/a.txt and the runtime rt/ (bin/javaw.exe); then then(d),
    for what a case adds."""
    unknown = set(settings) - set(SETTINGS)
    if unknown:
        raise ValueError(f"app() knows no setting {sorted(unknown)}")
    values = {**SETTINGS, **settings}

    def setup(d):
        text = '[application]\nmain_class = "M"\n[installer]\n'
        # A JSON string is a TOML basic string: quotes, backslashes and
        # control characters escaped.
        text += "".join(f"{key} = {json.dumps(value, ensure_ascii=False)}\n"
                        for key, value in values.items() if value is not None)
        text += installer.rstrip("\n") + "\n" if installer else ""
        text += "".join(f'[[installer.files]]\nsource = "{source}"\n' for source in files)
        (d / "app.toml").write_text(text, encoding="utf-8")
        (d / "README.txt").write_text("read me\n")
        (d / "docs").mkdir()
        (d / "docs" / "a.txt").write_text("a\n")
        (d / "rt" / "bin").mkdir(parents=True)
        (d / "rt" / "bin" / "javaw.exe").write_bytes(b"MZ a runtime's launcher\n")
        if then:
            then(d)
    return setup


def hard_link(target, name):
    return lambda d: os.link(d / target, d / name)


def symbolic_link(target, name):
    return lambda d: os.symlink(target, d / name)


def sparse_file(name, size):
    """A file of that size that takes no room on the disk."""
    def make(d):
        with open(d / name, "wb") as f:
            f.truncate(size)
    return make


def links_in_docs(d):
    os.symlink("../rt", d / "docs" / "rtlink")


# The [update] table's public key: P-256's generator, a point of the curve
# (the folder kinds sign nothing, so no key file goes with it).
UPDATE_TABLE = ('[update]\nfeed = "https://example.com/app/feed.json"\n'
                'public_key = "BGsX0fLhLEJH+Lzm5WOkQPJ3A32BLeszoPShOUXYmMKWT+NC4v4af5uO5+tKfA+eFivOM1drMV7Oy7ZAaDe/UfU="\n')


def with_update(then=None):
    """Appends UPDATE_TABLE to app.toml after then(d)."""
    def add(d):
        if then:
            then(d)
        with open(d / "app.toml", "a", encoding="utf-8") as f:
            f.write(UPDATE_TABLE)
    return add


FOUR_GB = 1 << 32
ZIP = ["app.toml", "--kind", "zip", "-o"]
IMAGE = ["app.toml", "--kind", "image", "-o"]
WXS = ["app.toml", "--kind", "wxs", "-o"]
MSI = ["app.toml", "--kind", "msi", "-o"]

REFUSED = [
    ("zip over a listed source, --force", app(), ZIP + ["README.txt", "--force"],
     "README.txt: is a file installer.files[0] copies (app.toml:10), which this command reads"),
    ("wxs over the runtime's launcher, --force", app(), WXS + ["rt/bin/javaw.exe", "--force"],
     "rt/bin/javaw.exe: is a file installer.runtime copies (app.toml:9), which this command reads"),
    ("msi over the runtime's launcher, --force", app(), MSI + ["rt/bin/javaw.exe", "--force"],
     "rt/bin/javaw.exe: is a file installer.runtime copies (app.toml:9), which this command reads"),
    ("zip over a file of a listed folder", app(), ZIP + ["docs/a.txt", "--force"],
     "docs/a.txt: is a file installer.files[1] copies (app.toml:12), which this command reads"),
    ("zip over a hard link to a source", app(then=hard_link("README.txt", "hard.zip")), ZIP + ["hard.zip", "--force"],
     "hard.zip: is a file installer.files[0] copies (app.toml:10)"),
    ("zip over a symbolic link to a source", app(then=symbolic_link("README.txt", "link.zip")),
     ZIP + ["link.zip", "--force"], "link.zip (a link to README.txt): is a file installer.files[0] copies"),
    ("zip over the configuration", app(), ZIP + ["app.toml", "--force"], "app.toml: is the configuration file"),
    ("wxs without an extension", app(), WXS + ["App"],
     "App: a WiX source needs an extension (App.wxs): the application's folder beside it takes the source's name"),
    ("wxs whose folder exists", app(), WXS + ["docs.wxs"], "docs: exists; give --force to replace the folder"),
    ("image over a folder", app(), IMAGE + ["docs"], "docs: exists; give --force to replace the folder with everything in it"),
    ("image over a folder of a source, --force", app(), IMAGE + ["docs", "--force"],
     "docs: holds docs/a.txt, a file installer.files[1] copies (app.toml:12), which this command reads; --force never "
     "replaces an input"),
    ("image over the configuration's folder, --force", app(), IMAGE + [".", "--force"],
     ".: holds ./README.txt, a file installer.files[0] copies (app.toml:10)"),
    ("image over a file", app(), IMAGE + ["README.txt"], "README.txt: exists, and is no folder (a file or a link)"),
    ("image into a missing folder", app(), IMAGE + ["nowhere/App"],
     "nowhere/App: cannot be written: the directory nowhere does not exist"),
    ("zip into a missing folder", app(), ZIP + ["nowhere/App.zip"], "the directory nowhere does not exist"),
    ("a link to a folder in a source folder", app(then=links_in_docs), ZIP + ["out.zip"],
     "app.toml:12: installer.files[1]: ./docs/rtlink: is a link to a folder; give the folder itself"),
    ("a dangling link in a source folder", app(then=lambda d: os.symlink("gone", d / "docs" / "dangling")),
     ZIP + ["out.zip"], "app.toml:12: installer.files[1]: ./docs/dangling: is a dangling link (to gone, which does not exist)"),
    ("a loop of links in a source folder",
     app(then=lambda d: (os.symlink("b", d / "docs" / "a"), os.symlink("a", d / "docs" / "b"))), ZIP + ["out.zip"],
     "app.toml:12: installer.files[1]: ./docs/a: is a link in a loop of links"),
    ("a dangling link as a source", app(files=("gone",), then=symbolic_link("nothing", "gone")), IMAGE + ["App"],
     "app.toml:10: installer.files[0]: gone: is a dangling link (to nothing, which does not exist)"),
    ("a zip over 4 GB", app(files=("big.bin",), then=sparse_file("big.bin", FOUR_GB - 56000)), ZIP + ["out.zip"],
     # (its size in bytes, before this, follows the launcher's)
     "bytes; a zip without zip64 holds at most 4294967295 (4 GB; the tool writes no zip64: --kind image writes the "
     "folder)"),
    ("a missing source", app(files=("missing.txt",)), IMAGE + ["App"],
     "app.toml:10: installer.files[0]: missing.txt: no such file or folder"),
    ("a setting's rule", app(installer='scope = "everyone"'), ZIP + ["out.zip"],
     'app.toml:10: installer.scope: "everyone" is not one of'),
    ("a setting's rule, by --set", app(), ZIP + ["out.zip", "--set", "installer.scope='everyone'"],
     "--set installer.scope='everyone': installer.scope: \"everyone\" is not one of"),
    ("a missing runtime, by --set", app(), ZIP + ["out.zip", "--set", "installer.runtime='nojre'"],
     "--set installer.runtime='nojre': installer.runtime: nojre: no such folder"),
    ("a launcher name without .exe", app(executable="SweetHome3D"), ZIP + ["out.zip"],
     "app.toml:8: installer.executable: is 'SweetHome3D', which does not end in .exe"),
    # Names that would change a path, a registry key or the package.
    ("a vendor that is a registry path", app(vendor="Microsoft\\Windows\\CurrentVersion"), ZIP + ["out.zip"],
     "app.toml:5: installer.vendor: is 'Microsoft\\Windows\\CurrentVersion', which holds a character Windows"),
    ("a name with the build machine's environment", app(name="App $(env.HOME)"), WXS + ["App.wxs"],
     "app.toml:4: installer.name: holds '$(', which the WiX tools read as a reference"),
    ("a launcher name with '$$'", app(executable="A$$b.exe"), WXS + ["App.wxs"], "installer.executable: holds '$$'"),
    ("a name longer than a file name", app(name="n" * 256), ZIP + ["out.zip"], "which is 256 bytes long in UTF-8"),
    ("a name that is a device", app(executable="CONOUT$.exe"), ZIP + ["out.zip"], "as the device CONOUT$"),
    ("a file type Windows runs", app(installer='[[installer.file_types]]\nextension = "exe"\ndescription = "x"'),
     ZIP + ["out.zip"], 'app.toml:11: installer.file_types[0].extension: "exe" is a type of files that Windows runs'),
    ("the Java archive's type, not asked for",
     app(installer='[[installer.file_types]]\nextension = "jar"\ndescription = "x"'), ZIP + ["out.zip"],
     '"jar" is the Java runtime\'s own type'),
    ("a description the WiX binder reads",
     app(installer='[[installer.file_types]]\nextension = "ax"\ndescription = "!(loc.Name)"'), ZIP + ["out.zip"],
     "installer.file_types[0].description: holds '!('"),
    ("a device name with a blank in a source folder", app(then=lambda d: (d / "docs" / "con .txt").write_text("x")),
     ZIP + ["out.zip"], "installer.files[1]: ./docs/con .txt: its name is taken by Windows as the device CON"),
    ("a device name with a superscript in a source folder",
     app(then=lambda d: (d / "docs" / "COM\u00b9.txt").write_text("x")), ZIP + ["out.zip"],
     "its name is taken by Windows as the device COM\u00b9"),
    ("two names of one case in a source folder",
     app(then=lambda d: ((d / "docs" / "\u00c9t\u00e9.txt").write_text("1"), (d / "docs" / "\u00e9T\u00c9.txt").write_text("2"))),
     ZIP + ["out.zip"], "would be written twice (Windows' names ignore case)"),
    ("a file name the WiX tools expand, for an MSI",
     app(then=lambda d: (d / "docs" / "a$(env.HOME).txt").write_text("x")), WXS + ["App.wxs"],
     "installer.files[1]: 'docs/a$(env.HOME).txt': its name holds '$('"),
    ("a file name outside the MSI's code page",
     app(then=lambda d: (d / "docs" / "\u03a9mega.txt").write_text("x")), WXS + ["App.wxs"],
     "'docs/\u03a9mega.txt': its name holds U+03A9, which Windows-1252, the MSI's code page, cannot encode"),
    # With [update] the folder's list of its own files takes its name.
    ("the file list's name as a target, with [update]",
     app(installer='[[installer.files]]\nsource = "README.txt"\ntarget = "Quorvane-Files.txt"', then=with_update()),
     ZIP + ["out.zip"],
     "app.toml:10: installer.files[0]: 'Quorvane-Files.txt' is the name of the folder's list of its own files, which "
     "[update] puts at its top"),
    ("the file list's name in a folder put at the top, with [update]",
     app(installer='[[installer.files]]\nsource = "docs"\ntarget = "."', files=("README.txt",),
         then=with_update(lambda d: (d / "docs" / "QUORVANE-files.txt").write_text("mine"))), IMAGE + ["App"],
     "app.toml:10: installer.files[0]: 'QUORVANE-files.txt' is the name of the folder's list of its own files"),
    ("a name from a configuration file's name ending in a blank",
     app(name=None, then=lambda d: (d / "app.toml").rename(d / "App .toml")), ["App .toml", "--kind", "zip", "-o", "out.zip"],
     "App .toml:3: installer.name: is not given, and the configuration file's name makes it 'App ', which ends in a dot"),
]
