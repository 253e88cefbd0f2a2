#!/usr/bin/env python3
"""Writes the manual page quorvane-pack(1) from the tool's own --help and
--version, so that the two never say different things.

    make_manpage.py <quorvane-pack> <output.1> <source directory>

--help is read as the tool lays it out: the description line, "Usage:" with
one line per mode, "Positionals:" and "Options:" (an option's names and
value, two or more blanks, its description; a description too long for the
column starts on the next line), then paragraphs, then headed sections
("Exit status:", "See also:", "License:"), each an indented block. The date
is the release's (build_date.py), so the page is the same from build to
build.
"""
import re
import subprocess
import sys
import time

from build_date import source_date_epoch

SECTION_NAMES = {"Exit status": "EXIT STATUS", "See also": "SEE ALSO", "License": "COPYRIGHT"}


def escape(text):
    """Plain text as roff: backslashes, and a dash that starts a word (an
    option) as a minus sign."""
    text = text.replace("\\", "\\e")
    return re.sub(r"(?<![\w-])-+", lambda dashes: "\\-" * len(dashes.group()), text)


def line(text):
    """A text line that roff does not take for a request."""
    return "\\&" + text if text[:1] in (".", "'") else text


def synopsis_word(word):
    bare = word.strip("[]")
    head, tail = word[: word.index(bare)], word[word.index(bare) + len(bare):]
    if bare.startswith("-") or bare == "quorvane-pack":
        bare = "\\fB" + escape(bare) + "\\fR"
    elif bare.isupper():
        bare = "\\fI" + bare + "\\fR"
    return head + bare + tail


def option_names(names):
    """"-o,--output FILE" as bold names and an italic value."""
    flags, _, value = names.partition(" ")
    text = ", ".join("\\fB" + escape(flag) + "\\fR" for flag in flags.split(","))
    if flags.isupper():
        text = "\\fI" + flags + "\\fR"
    return text + (" \\fI" + value + "\\fR" if value else "")


def parse_help(help_text):
    """The description, the usage lines, the options as (names, text), the
    paragraphs, and the headed sections as (heading, lines)."""
    lines = help_text.rstrip("\n").split("\n")
    description = lines[0]
    usage, options, paragraphs, sections = [], [], [], []
    heading = None  # the block a line belongs to; a blank line ends it
    for raw in lines[1:]:
        text = raw.strip()
        if not text:
            heading = None
        elif not raw.startswith(" ") and text.endswith(":"):
            heading = text[:-1]
            if heading not in ("Usage", "Positionals", "Options"):
                sections.append((heading, []))
        elif heading == "Usage":
            usage.append(text)
        elif heading in ("Positionals", "Options"):
            names, _, explained = text.partition("  ")
            if raw.startswith(" " * 8) and options:
                # A description on the line below its option's names.
                options[-1] = (options[-1][0], (options[-1][1] + " " + text).strip())
            else:
                options.append((names, explained.strip()))
        elif heading is not None:
            sections[-1][1].append(text)
        else:
            paragraphs.append(text)
    if not usage or not options:
        raise SystemExit("make_manpage: --help has no Usage or no Options; its layout changed")
    return description, usage, options, paragraphs, sections


def manpage(help_text, version_text, epoch):
    description, usage, options, paragraphs, sections = parse_help(help_text)
    name, _, summary = description.partition(": ")
    version_lines = version_text.rstrip("\n").split("\n")
    date = time.strftime("%Y-%m-%d", time.gmtime(epoch))
    out = [
        '.\\" The manual page of quorvane-pack, made from its --help and --version',
        '.\\" by make_manpage.py at build time: change those, not this file.',
        f'.TH QUORVANE\\-PACK 1 "{date}" "{escape(version_lines[0])}" "User Commands"',
        ".SH NAME",
        f"{name} \\- {escape(summary.rstrip('.'))}",
        ".SH SYNOPSIS",
    ]
    for i, usage_line in enumerate(usage):
        if i:
            out.append(".br")
        out.append(" ".join(synopsis_word(word) for word in usage_line.split()))
    out += [".SH DESCRIPTION", line(escape(summary[:1].upper() + summary[1:]))]
    for paragraph in paragraphs:
        out += [".PP", line(escape(paragraph))]
    out.append(".SH OPTIONS")
    for names, text in options:
        out += [".TP", option_names(names), line(escape(text))]
    for heading, body in sections:
        out.append(f'.SH {SECTION_NAMES.get(heading, heading.upper())}')
        if heading == "License":
            # The copyright and the license as --version says them.
            notice = [entry for entry in version_lines if entry.startswith(("Copyright", "License"))]
            out.append("\n.br\n".join(line(escape(entry)) for entry in notice))
        elif heading == "Subcommands":
            for entry in body:
                command, _, meaning = entry.partition("  ")
                out += [".TP", f"\\fB{escape(command)}\\fR", line(escape(meaning.strip()))]
        elif all(re.match(r"\d+ ", entry) for entry in body):
            for entry in body:
                code, _, meaning = entry.partition(" ")
                out += [".TP", f"\\fB{code}\\fR", line(escape(meaning.strip()))]
        else:
            out.append(line(escape(" ".join(body))))
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    tool, output, source_dir = sys.argv[1:]
    run = lambda flag: subprocess.run([tool, flag], capture_output=True, text=True, check=True).stdout
    text = manpage(run("--help"), run("--version"), source_date_epoch(source_dir))
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
