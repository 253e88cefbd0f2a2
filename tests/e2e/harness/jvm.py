"""The child's recorded command line as a command for this machine's java
(expect.jvm_output): split as the C runtime splits it, paths mapped."""

import re


def split_windows_command_line(line):
    """Splits a command line into arguments as the C runtime does: blanks and
    tabs separate, double quotes group, 2n backslashes before a quote give n
    and open or close, 2n+1 give n and a literal quote."""
    args, current, quoted, have, i = [], [], False, False, 0
    while i < len(line):
        c = line[i]
        if c == "\\":
            n = 0
            while i < len(line) and line[i] == "\\":
                n, i = n + 1, i + 1
            if i < len(line) and line[i] == '"':
                current.append("\\" * (n // 2))
                if n % 2:
                    current.append('"')
                    i += 1
                have = True
                continue
            current.append("\\" * n)
            have = True
            continue
        if c == '"':
            quoted, have = not quoted, True
        elif c in " \t" and not quoted:
            if have:
                args.append("".join(current))
            current, have = [], False
        else:
            current.append(c)
            have = True
        i += 1
    if have:
        args.append("".join(current))
    return args


def unix_path(path, prefix):
    """A path as wine showed it (Z:\\... or C:\\...) as this machine's path;
    other text unchanged."""
    if re.match(r"^[Zz]:\\", path):
        return "/" + path[3:].replace("\\", "/")
    if re.match(r"^[Cc]:\\", path):
        return str(prefix / "drive_c") + "/" + path[3:].replace("\\", "/")
    return path


def jvm_argv(command_line, prefix):
    """The runtime launcher replaced by java, the paths of -classpath and
    -jar mapped."""
    args = split_windows_command_line(command_line)[1:]
    out, i = ["java"], 0
    while i < len(args):
        arg = args[i]
        if arg in ("-classpath", "-cp") and i + 1 < len(args):
            out += [arg, ":".join(unix_path(e, prefix).replace("\\", "/") for e in args[i + 1].split(";"))]
            i += 2
            continue
        if arg == "-jar" and i + 1 < len(args):
            out += [arg, unix_path(args[i + 1], prefix)]
            i += 2
            out += args[i:]
            break
        out.append(arg)
        i += 1
    return out
