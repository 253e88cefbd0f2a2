"""What every part of the harness uses: its error, its folders, and how a
path and a text look to wine."""

from pathlib import Path

E2E = Path(__file__).resolve().parent.parent
REPO = E2E.parent.parent
LOG_NAME = "quorvane.log"
CODEPAGE = "cp1252"


class HarnessError(Exception):
    """A problem of the harness or of a scenario file, not of the launcher."""


def windows_path(path):
    """The wine drive Z: name of a Linux path."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


# A scenario with encoding = "utf-8" runs a launcher in UTF-8 mode: its
# texts, log and the child's records are then UTF-8.
UTF8 = "utf-8"


def encode(text, what, codepage=CODEPAGE):
    try:
        return text.encode(codepage)
    except UnicodeEncodeError as e:
        raise HarnessError(f"{what}: not representable in Windows-1252: {e}") from None
