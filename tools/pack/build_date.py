"""The release's date, for what the build writes that carries one (the
manual page, the Debian package): SOURCE_DATE_EPOCH when set, else the time
of the source's last commit, else the time of its CMakeLists.txt (a source
tree without its history). Never the clock, so that a build is the same
when repeated."""
import os
import subprocess


def source_date_epoch(source_dir):
    if os.environ.get("SOURCE_DATE_EPOCH", "").isdigit():
        return int(os.environ["SOURCE_DATE_EPOCH"])
    done = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"], capture_output=True, text=True)
    if done.returncode == 0 and done.stdout.strip().isdigit():
        return int(done.stdout.strip())
    return int(os.stat(os.path.join(source_dir, "CMakeLists.txt")).st_mtime)


if __name__ == "__main__":
    import sys
    print(source_date_epoch(sys.argv[1] if len(sys.argv) > 1 else "."))
