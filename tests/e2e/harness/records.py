"""The records that the javaw fixture and the window probe write:
"<name> <length>\\n<bytes>\\n" fields, "start N" / "exit N" lines and a
"running" line."""

from pathlib import Path


def parse_fields(data):
    """[(name, value)] of a record, in order."""
    fields, p = [], 0
    while p < len(data):
        end = data.index(b"\n", p)
        name, _, value = data[p:end].decode("ascii").partition(" ")
        p = end + 1
        if name == "running":
            fields.append((name, True))
            continue
        if name in ("start", "exit"):
            fields.append((name, int(value)))
            continue
        length = int(value)
        fields.append((name, data[p:p + length]))
        p += length + 1
    return fields


def read_records(directory, prefix, utf8=False):
    """The fixture's records of one kind ("start" or "probe"), ordered by
    their number: {"number", "env" (NAME -> bytes), "exit", and the fields}.
    With utf8, cmdline, cwd and env are the fixture's UTF-8 fields (what it
    received, whatever its code page) instead of its narrow ones."""
    found = []
    for f in Path(directory).glob(f"{prefix}-*.txt"):
        number = int(f.stem.split("-")[1])
        fields = parse_fields(f.read_bytes())
        record = {"number": number, "env": {}, "exit": None}
        for name, value in fields:
            if name.endswith("-utf8") != utf8 and name.partition("-")[0] in ("cmdline", "cwd", "env"):
                continue
            name = name.removesuffix("-utf8")
            if name == "env":
                key, _, val = value.partition(b"=")
                record["env"].setdefault(key.upper(), val)
            else:
                record[name] = value
        found.append(record)
    return sorted(found, key=lambda r: r["number"])


def all_records(directories, prefix, utf8=False):
    """The records of one kind of every runtime, runtime by runtime."""
    return [r for d in directories for r in read_records(d, prefix, utf8)]
