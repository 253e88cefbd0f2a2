#!/usr/bin/env python3
"""Checks quorvane-maven-plugin and the build examples that use it:

- scripts/setup-maven.sh builds the plugin offline (its unit tests among
  it) and installs it, its version the project's (CMakeLists.txt), and
  writes the settings that give examples/maven that version;
- `mvn -o package` in a copy of examples/maven, as it stands, leaves
  target/App.exe, App-console.exe and App.msi, commons-cli in target/lib/;
  quorvane-pack --inspect finds in them the main class, the class path of
  lib/, the console launcher, the project's version and the MSI's;
- packed for x64 with quorvane-pack found on the PATH, the MSI installs
  under wine64's msiexec with lib/, and the installed App.exe runs the
  application on this machine's java behind the relay (JAVA_HOME), which
  loads commons-cli from lib/; target/App-console.exe prints on its
  console; uninstalled, nothing is left;
- without quorvane-pack on the PATH the build fails, saying so;
- without a configuration file, main class or name, the jar packs alone
  into the application's folder and its zip, named after the artifactId,
  lib/ beside the launcher, the class path with the manifest's Main-Class;
- examples/gradle (gradle --offline) leaves the same outputs.

    python3 tests/maven/check_maven.py [--pack build/pack] [--win64 build/win64]

Prints one line per check and "N passed, N failed".
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path[:0] = [str(REPO / "tests" / "e2e"), str(REPO / "tests" / "pack"), str(REPO / "tests" / "installer")]

from check_installer import Installer, files_under  # noqa: E402
from checks import CheckRunner, work_directory  # noqa: E402
from harness.common import HarnessError, windows_path  # noqa: E402
from harness.wine import WINE  # noqa: E402

# What examples/maven's pom says: the project's version, its outputs' name.
PROJECT_VERSION = "1.4.2-SNAPSHOT"
NAME = "App"
VENDOR = "Quorvane Examples"
MAIN_CLASS = "com.quorvane.example.greeter.Greeter"
LIBRARY = "commons-cli-1.5.0.jar"
OUTPUTS = ["App-console.exe", "App.exe", "App.msi", "lib/" + LIBRARY]
# The example's copy lies as deep in the tree as examples/maven, so that its
# .mvn finds this tree's build/maven/settings.xml and build/pack/quorvane-pack.
MAVEN_COPY = REPO / "build" / "maven-example"
ALONE_COPY = REPO / "build" / "maven-example-alone"
GRADLE_COPY = REPO / "build" / "gradle-example"


def project_version():
    text = (REPO / "CMakeLists.txt").read_text()
    return re.search(r"^project\(quorvane VERSION ([0-9.]+) ", text, re.M).group(1)


def mvn(folder, *args, path=None, extra_env=None):
    env = dict(os.environ, PATH=path or "/usr/bin:/bin", **(extra_env or {}))
    return subprocess.run(["mvn", "-B", "-o", "-Dstyle.color=never", *args], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=600)


def fresh_copy(source, target):
    if target.exists():
        shutil.rmtree(target)
    shutil.copytree(source, target, ignore=shutil.ignore_patterns("target", "build", ".gradle"))
    return target


def inspect(tool, path):
    """--inspect's exit status and lines, without the comment naming the file."""
    done = subprocess.run([str(tool), "--inspect", str(path)], capture_output=True, text=True, timeout=60)
    return done.returncode, [line for line in done.stdout.splitlines() if not line.startswith("# ")]


def missing_lines(lines, wanted):
    return [w for w in wanted if w not in lines]


def check_setup(state):
    """The plugin builds and installs, its unit tests pass, its version is
    the project's, and the settings the example reads give that version."""
    done = subprocess.run([str(REPO / "scripts" / "setup-maven.sh")], capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        return [f"setup-maven.sh: exit {done.returncode}: {(done.stdout + done.stderr)[-1500:]}"]
    version = project_version()
    reasons = []
    installed = REPO / "build" / "maven" / "repository" / "com" / "quorvane" / "quorvane-maven-plugin" / version
    jar = installed / f"quorvane-maven-plugin-{version}.jar"
    pom = installed / f"quorvane-maven-plugin-{version}.pom"
    if not jar.is_file() or not pom.is_file():
        reasons.append(f"not installed: {files_under(installed)} in {installed}")
    elif f"<version>{version}</version>" not in pom.read_text() or "${revision}" in pom.read_text():
        reasons.append(f"the installed pom does not name the version {version} plainly")
    runs = 0
    for report in (REPO / "tools" / "maven-plugin" / "target" / "surefire-reports").glob("*.txt"):
        found = re.search(r"Tests run: (\d+), Failures: (\d+), Errors: (\d+)", report.read_text())
        runs += int(found.group(1)) if found else 0
        if found and (found.group(2) != "0" or found.group(3) != "0"):
            reasons.append(f"{report.name}: {found.group(0)}")
    print(f"  the plugin's unit tests: {runs} run")
    if runs == 0:
        reasons.append("no unit test of the plugin ran")
    settings = REPO / "build" / "maven" / "settings.xml"
    if f"<quorvane.version>{version}</quorvane.version>" not in settings.read_text():
        reasons.append(f"{settings} does not give quorvane.version {version}, which examples/maven uses")
    state["ready"] = not reasons
    return reasons


def check_maven_package(tool, state):
    """mvn -o package in the example's copy, as it stands: the outputs, and
    what --inspect finds in them."""
    folder = fresh_copy(REPO / "examples" / "maven", MAVEN_COPY)
    done = mvn(folder, "package")
    if done.returncode != 0:
        return [f"mvn -o package: exit {done.returncode}: {done.stdout[-2000:]}"]
    target = folder / "target"
    reasons = [f"no target/{name}" for name in OUTPUTS if not (target / name).is_file()]
    reasons += [f"the example's build warns: {line}" for line in done.stdout.splitlines() if line.startswith("[WARNING]")]
    if reasons:
        return reasons
    state["maven-target"] = target
    status, lines = inspect(tool, target / "App.exe")
    state["maven-exe-configuration"] = lines
    wanted = [f'main_class = "{MAIN_CLASS}"', f'class_path = ["%EXEDIR%\\\\lib\\\\{LIBRARY}"]',
              'file_version = "1.4.2"', f'product_version = "{PROJECT_VERSION}"', f'product_name = "{NAME}"',
              f'company_name = "{VENDOR}"', 'title = "Greeter cannot start"', 'min_version = "11"']
    reasons += [f"--inspect App.exe (exit {status}) lacks {m}" for m in missing_lines(lines, wanted)]
    if "console = true" in lines:
        reasons.append("App.exe is a console launcher")
    status, lines = inspect(tool, target / "App-console.exe")
    reasons += [f"--inspect App-console.exe (exit {status}) lacks {m}"
                for m in missing_lines(lines, ["console = true", f'product_version = "{PROJECT_VERSION}"'])]
    status, lines = inspect(tool, target / "App.msi")
    wanted = [f'name = "{NAME}"', f'vendor = "{VENDOR}"', 'version = "1.4.2"', 'scope = "user"',
              'upgrade_code = "6C1D2E7A-4B9F-4E03-8A51-2F7C9D0B3E64"']
    reasons += [f"--inspect App.msi (exit {status}) lacks {m}" for m in missing_lines(lines, wanted)]
    if (target / "lib" / LIBRARY).read_bytes() != (Path("/usr/share/maven-repo/commons-cli/commons-cli/1.5.0")
                                                  / LIBRARY).read_bytes():
        reasons.append(f"target/lib/{LIBRARY} is not the dependency's jar")
    return reasons


def check_jar_alone_image_and_zip(tool, state):
    """Without a configuration file and without <mainClass> or <name>: the
    jar packs alone, the class path of lib/ with the manifest's Main-Class,
    the artifactId names the application's folder and its zip, both with
    lib/ beside the launcher; a vendor outside ASCII arrives whole from a
    C locale."""
    folder = fresh_copy(REPO / "examples" / "maven", ALONE_COPY)
    (folder / "src" / "main" / "quorvane" / "app.toml").unlink()
    pom = folder / "pom.xml"
    text = pom.read_text()
    start, end = text.index("        <configuration>\n          <!-- The rest"), text.index("        </configuration>\n      </plugin>\n    </plugins>")
    text = text[:start] + "        <configuration>\n          <kinds><kind>image</kind><kind>zip</kind></kinds>\n" + text[end:]
    # A vendor outside ASCII (the pom is UTF-8), passed on in a C locale,
    # where the JVM's arguments are ASCII: it arrives whole.
    pom.write_text(text.replace(f"<name>{VENDOR}</name>", "<name>Grüße &amp; Söhne</name>"), encoding="utf-8")
    done = mvn(folder, "package", extra_env={"LC_ALL": "C", "LANG": "C"})
    if done.returncode != 0:
        return [f"mvn -o package: exit {done.returncode}: {done.stdout[-2000:]}"]
    target = folder / "target"
    image = target / "greeter"
    reasons = []
    if files_under(image) != ["greeter.exe", "lib", "lib/" + LIBRARY]:
        reasons.append(f"the application's folder holds {files_under(image)}")
    if not (target / "greeter.zip").is_file():
        return reasons + [f"no target/greeter.zip: {sorted(p.name for p in target.iterdir())}"]
    with zipfile.ZipFile(target / "greeter.zip") as archive:
        names = [n for n in archive.namelist() if not n.endswith("/")]
    if names != ["greeter/greeter.exe", "greeter/lib/" + LIBRARY]:
        reasons.append(f"greeter.zip holds {names}")
    status, lines = inspect(tool, image / "greeter.exe")
    wanted = [f'main_class = "{MAIN_CLASS}"', f'class_path = ["%EXEDIR%\\\\lib\\\\{LIBRARY}"]',
              'min_version = "11"', f'product_version = "{PROJECT_VERSION}"', 'product_name = "greeter"',
              'company_name = "Grüße & Söhne"']
    reasons += [f"--inspect greeter.exe (exit {status}) lacks {m}" for m in missing_lines(lines, wanted)]
    return reasons


def check_no_tool_on_the_path(state):
    """quorvane-pack named as a bare name and not on the PATH: the build
    fails and says where it looked and how to name it."""
    done = mvn(MAVEN_COPY, "package", "-Dquorvane.pack=quorvane-pack")
    output = done.stdout
    want = "quorvane-pack: no quorvane-pack on the PATH (/usr/bin:/bin)"
    if done.returncode == 0 or want not in output or "-Dquorvane.pack=FILE" not in output:
        return [f"exit {done.returncode}, without '{want}': {output[-1200:]}"]
    return []


def check_installed_on_the_real_vm(c, tool, state):
    """Packed for x64 with the tool from the PATH, the MSI installs under
    wine64 with lib/; the installed App.exe runs the application on this
    machine's java, commons-cli from lib/; target/App-console.exe prints on
    its console; uninstalled, nothing is left."""
    # A version in the file too: the project's wins, with a warning.
    config = MAVEN_COPY / "src" / "main" / "quorvane" / "app.toml"
    config.write_text(config.read_text() + '\n[version]\nfile_version = "9.9"\n')
    line = len(config.read_text().splitlines())
    done = mvn(MAVEN_COPY, "package", "-Dquorvane.pack=quorvane-pack", "-Dquorvane.architecture=x64",
               path=f"{tool.parent}:/usr/bin:/bin")
    if done.returncode != 0:
        return [f"mvn -o package for x64: exit {done.returncode}: {done.stdout[-2000:]}"]
    target = MAVEN_COPY / "target"
    reasons = []
    warning = f"[WARNING] app.toml:{line}: version.file_version: replaced by the plugin's"
    if sum(text.startswith(warning) for text in done.stdout.splitlines()) != 1:
        reasons.append(f"the build did not warn once with '{warning}': {done.stdout[-1500:]}")
    status, lines = inspect(tool, target / "App.msi")
    if 'architecture = "x64"' not in lines:
        return [f"--inspect App.msi (exit {status}) lacks architecture = \"x64\": {lines}"]
    if 'file_version = "1.4.2"' not in inspect(tool, target / "App.exe")[1]:
        reasons.append("App.exe does not carry the project's version 1.4.2")
    jdk = c.work / "jdk"
    c.relay_runtime(jdk, c.records / "relay")
    java_home = {"JAVA_HOME": windows_path(jdk)}
    c.wine.boot()
    if c.install(target / "App.msi") != 0:
        return reasons + ["msiexec /i App.msi failed"]
    folder = c.local_programs() / NAME
    if files_under(folder) != ["App.exe", "lib", "lib/" + LIBRARY]:
        reasons.append(f"installed {files_under(folder)}")
    entries = c.uninstall_entries_named(NAME)
    versions = [values.get("DisplayVersion") for values in entries.values()]
    if versions != ["1.4.2"]:
        reasons.append(f"the installed programs hold {NAME} in the versions {versions}, not 1.4.2")
    report = c.work / "report.txt"
    c.wine.call([WINE, windows_path(folder / "App.exe"), "--name", "the MSI", "--output", windows_path(report)],
                timeout=120, check=False, extra_env=java_home)
    c.wine.settle(120)
    lines = report.read_text().splitlines() if report.exists() else []
    wanted = ["Hello, the MSI!", f"version: {PROJECT_VERSION}", "commons-cli: lib/" + LIBRARY]
    if lines != wanted:
        reasons.append(f"the installed App.exe's report is {lines}, not {wanted}")
    output = c.work / "console-output.txt"
    with open(output, "wb") as stream:
        ran = c.wine.call([WINE, windows_path(target / "App-console.exe"), "--name", "Console"], timeout=120,
                          check=False, extra_env=java_home, streams=(subprocess.DEVNULL, stream, stream))
    c.wine.settle(120)
    printed = output.read_text(errors="replace").splitlines()
    wanted = ["Hello, Console!", f"version: {PROJECT_VERSION}", "commons-cli: lib/" + LIBRARY]
    if printed != wanted or ran.returncode != 0:
        reasons.append(f"target/App-console.exe (exit {ran.returncode}) printed {printed}, not {wanted}")
    if c.uninstall(target / "App.msi") != 0:
        reasons.append("msiexec /x App.msi failed")
    elif folder.exists() or c.uninstall_entries_named(NAME):
        reasons.append(f"left after uninstall: {files_under(folder)}, {sorted(c.uninstall_entries_named(NAME))}")
    return reasons


def check_gradle_build(tool, state):
    """gradle --offline assemble in a copy of examples/gradle: the same
    outputs, the same facts in them; without the tool, the message."""
    if shutil.which("gradle") is None:
        return ["no gradle: scripts/install-deps.sh installs it"]
    folder = fresh_copy(REPO / "examples" / "gradle", GRADLE_COPY)
    env = dict(os.environ, PATH="/usr/bin:/bin", GRADLE_USER_HOME=str(GRADLE_COPY / ".gradle-home"))
    done = subprocess.run(["gradle", "--offline", "--no-daemon", "--console=plain", "assemble"], cwd=folder,
                          env=env, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        return [f"gradle --offline assemble: exit {done.returncode}: {(done.stdout + done.stderr)[-2000:]}"]
    build = folder / "build"
    reasons = [f"no build/{name}" for name in OUTPUTS if not (build / name).is_file()]
    if reasons:
        return reasons
    status, lines = inspect(tool, build / "App.exe")
    wanted = [f'main_class = "{MAIN_CLASS}"', f'class_path = ["%EXEDIR%\\\\lib\\\\{LIBRARY}"]',
              'file_version = "1.4.2"', f'product_version = "{PROJECT_VERSION}"', f'product_name = "{NAME}"']
    reasons += [f"--inspect App.exe (exit {status}) lacks {m}" for m in missing_lines(lines, wanted)]
    status, lines = inspect(tool, build / "App-console.exe")
    reasons += [f"--inspect App-console.exe lacks {m}" for m in missing_lines(lines, ["console = true"])]
    status, lines = inspect(tool, build / "App.msi")
    reasons += [f"--inspect App.msi lacks {m}" for m in missing_lines(lines, [f'name = "{NAME}"', 'version = "1.4.2"'])]
    # The same application from both builds: the same launcher settings.
    maven = state.get("maven-exe-configuration")
    gradle = inspect(tool, build / "App.exe")[1]
    if maven and maven != gradle:
        reasons.append(f"Gradle's App.exe carries another configuration than Maven's: "
                       f"{[line for line in gradle if line not in maven]} against {[line for line in maven if line not in gradle]}")
    # The tool by its name, not on the PATH: the task fails, saying so.
    done = subprocess.run(["gradle", "--offline", "--no-daemon", "--console=plain", "assemble",
                           "-PquorvaneTool=quorvane-pack", "--rerun-tasks"], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=600)
    want = "quorvane-pack: no quorvane-pack on the PATH (/usr/bin:/bin)"
    if done.returncode == 0 or want not in done.stdout + done.stderr:
        reasons.append(f"without the tool on the PATH: exit {done.returncode}, without '{want}'")
    return reasons


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pack", default=str(REPO / "build" / "pack"))
    parser.add_argument("--win64", default=str(REPO / "build" / "win64"))
    args = parser.parse_args()
    pack = Path(args.pack).resolve()
    win64 = Path(args.win64).resolve()
    tool = pack / "quorvane-pack"
    if tool != REPO / "build" / "pack" / "quorvane-pack":
        print(f"the examples' .mvn and gradle.properties name build/pack/quorvane-pack, not {tool}")
        print("0 passed, 1 failed")
        return 1
    needed = [tool, win64 / "tests" / "e2e" / "javaw-relay.exe", win64 / "tests" / "e2e" / "java-relay.exe",
              Path(shutil.which("mvn") or "/nonexistent/mvn"), Path(shutil.which("wixl") or "/nonexistent/wixl")]
    work = work_directory(pack, "maven-check", needed, "build the pack and win64 presets, and run scripts/install-deps.sh")
    if work is None:
        return 1
    runner = CheckRunner("maven")
    state = {}
    runner.run("setup-builds-and-installs-the-plugin", lambda: check_setup(state))
    if not state.get("ready"):
        return runner.summary()
    runner.run("package-leaves-the-exe-the-console-exe-and-the-msi", lambda: check_maven_package(tool, state))
    if "maven-target" in state:
        runner.run("no-tool-on-the-path", lambda: check_no_tool_on_the_path(state))
        runner.run("jar-alone-image-and-zip", lambda: check_jar_alone_image_and_zip(tool, state))
        c = Installer(tool, win64, work)
        try:
            runner.run("msi-installs-and-runs-on-the-real-vm",
                       lambda: guarded(lambda: check_installed_on_the_real_vm(c, tool, state)))
        finally:
            c.wine.kill()
    runner.run("gradle-leaves-the-same-outputs", lambda: check_gradle_build(tool, state))
    return runner.summary()


def guarded(check):
    try:
        return check()
    except HarnessError as err:
        return [f"HarnessError: {err}"]


if __name__ == "__main__":
    sys.exit(main())
