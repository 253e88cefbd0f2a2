"""The launcher a scenario runs: the build's product, the example's, one
packed by quorvane-pack, or one linked with a generated resource script;
with console = true the console launcher of each."""

import shutil
import subprocess

from pe_resources import LANG_NEUTRAL_DEFAULT, RT_BITMAP, PEError, read_resources, sections_except_resources

from .common import REPO, HarnessError
from .pictures import splash_bmp
from .resources import check_configuration_resources, generate_resource_script


def build_launcher(run):
    kind = run.s.get("launcher", "generated")
    if kind == "product":
        shutil.copy(run.h.build / ("quorvane-console.exe" if run.s.get("console") else "quorvane.exe"), run.exe)
    elif kind == "example":
        # The example application's own resource script, its archive appended.
        link(run, REPO / "examples" / "showargs" / "launcher.rc", REPO / "resources")
        append_example(run)
    elif kind == "packed":
        pack_launcher(run)
    else:
        build_generated(run)


def append_example(run):
    """The executable becomes the application's archive as well."""
    with open(run.exe, "ab") as exe:
        exe.write(run.h.example_jar().read_bytes())


def configuration(run):
    """The scenario's config as {id: bytes}: true is "true", false no resource."""
    config = {}
    for rid, value in run.s.get("config", {}).items():
        if value is False:
            continue
        if value is True:
            value = "true"
        config[int(rid)] = run.expand_bytes(str(value), f"config.{rid}")
    return config


def build_generated(run):
    """Links a launcher with gen.rc, the scenario's configuration, and checks
    that the executable stores it byte for byte."""
    config = configuration(run)
    script = run.root / "gen.rc"
    bitmap = None
    if run.s.get("splash"):
        bitmap = "splash.bmp"
        (run.root / bitmap).write_bytes(splash_bmp(*run.splash_size()))
    script.write_text(generate_resource_script(config, run.id, bitmap), encoding="ascii")
    link(run, script, run.root)
    try:
        resources = read_resources(run.exe.read_bytes())
    except PEError as err:
        raise HarnessError(f"generated launcher: {err}") from None
    problems = check_configuration_resources(resources, config)
    if bitmap:
        # windres keeps the bitmap without its 14-byte file header.
        stored = resources.get((RT_BITMAP, 1, LANG_NEUTRAL_DEFAULT))
        if stored != (run.root / bitmap).read_bytes()[14:]:
            problems.append("bitmap 1 is missing or differs from splash.bmp")
    if problems:
        raise HarnessError("generated launcher has wrong resources: " + "; ".join(problems))
    if run.s.get("append_example"):
        append_example(run)


def pack_launcher(run):
    """Packs the scenario's `pack` configuration (pack.toml, with
    splash.bmp beside it for a splash) with quorvane-pack: for the i686
    build onto the tool's built-in launcher (the bytes users get), for the
    x86-64 twin onto this build's launcher without resources. With `repack`,
    the executable is inspected and packed again from what --inspect wrote,
    which must give the same bytes; the scenario then runs that second
    executable. With `sign`, the packed executable is signed first; repack
    must then give the unsigned bytes, and the signed executable runs."""
    bare = "quorvane-console-bare.exe" if run.s.get("console") else "quorvane-bare.exe"
    onto = [] if run.h.args.wine32 else ["--launcher", run.h.build / bare]
    if run.s.get("pack_jar"):
        pack_jar(run, onto)
        return
    if run.s.get("splash"):
        (run.root / "splash.bmp").write_bytes(splash_bmp(*run.splash_size()))
    config = run.root / "pack.toml"
    config.write_text(run.expand(run.s["pack"], "pack"), encoding="utf-8")
    quorvane_pack(run, config, "-o", run.exe, *onto)
    if run.s.get("sign"):
        sign_launcher(run)
    if not run.s.get("repack"):
        return
    inspected = run.root / "inspected"
    inspected.mkdir()
    stderr = quorvane_pack(run, "--inspect", run.exe, "-o", inspected / "back.toml")
    if "warning" in stderr:
        run.reasons.append("--inspect warns: " + stderr.strip())
    again = inspected / run.exe.name
    quorvane_pack(run, inspected / "back.toml", "-o", again, *onto)
    if run.s.get("sign"):
        # Packing gives the executable as it was before signing; the signed
        # one is what runs.
        if "note: " + str(run.exe) + " carries an Authenticode signature" not in stderr:
            run.reasons.append("--inspect does not note the signature: " + stderr.strip())
        if "signature_space" in run.s["pack"] and "java -jar can read it" not in stderr:
            run.reasons.append("--inspect does not say that java -jar can read the archive: " + stderr.strip())
        if again.read_bytes() != (run.root / "unsigned.exe").read_bytes():
            run.reasons.append("packing the inspected configuration does not give the unsigned executable")
        return
    if again.read_bytes() != run.exe.read_bytes():
        run.reasons.append("packing the inspected configuration gives another executable")
    shutil.copy(again, run.exe)


def pack_jar(run, onto):
    """Packs the example application's jar alone, the jar as the
    configuration; then what `quorvane-pack init` writes for it, which must
    pack as it stands and give the same bytes."""
    jar = run.root / "showargs.jar"
    shutil.copy(run.h.example_jar(), jar)
    quorvane_pack(run, jar, "-o", run.exe, *onto)
    config = run.root / "showargs.toml"
    quorvane_pack(run, "init", jar, "-o", config)
    again = run.root / "from-init.exe"
    quorvane_pack(run, config, "-o", again, *onto)
    if again.read_bytes() != run.exe.read_bytes():
        run.reasons.append("packing what init wrote gives another executable than packing the jar")


def sign_launcher(run):
    """Signs the packed launcher with the run's test certificate (osslsigncode,
    SHA-256) and checks that the signature verifies; the signed file replaces
    the unsigned one, which stays as unsigned.exe for repack's comparison."""
    cert, key = run.h.signing_certificate()
    unsigned = run.root / "unsigned.exe"
    shutil.move(run.exe, unsigned)
    for argv in (["sign", "-certs", cert, "-key", key, "-h", "sha256", "-in", unsigned, "-out", run.exe],
                 ["verify", "-CAfile", cert, "-in", run.exe]):
        done = subprocess.run(["osslsigncode", *map(str, argv)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=120)
        if done.returncode != 0:
            raise HarnessError(f"osslsigncode {argv[0]} failed:\n" + done.stdout.decode(errors="replace"))


def quorvane_pack(run, *argv):
    """Runs the packaging tool; returns what it wrote to stderr."""
    tool = run.h.pack_tool
    if not tool.exists():
        raise HarnessError(f"no {tool}: build it first (cmake --preset pack && cmake --build --preset pack)")
    done = subprocess.run([str(tool), *map(str, argv)], capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise HarnessError(f"quorvane-pack {' '.join(map(str, argv))} failed:\n{done.stderr}")
    return done.stderr


def link(run, script, include_dir):
    """Links the build's launcher objects with a resource script
    (link-launcher.sh, --console for the console launcher). Only the
    resources may differ from the build's quorvane-bare.exe or
    quorvane-console-bare.exe (what quorvane-pack embeds): the code under
    test is the code that ships."""
    console = bool(run.s.get("console"))
    mode = ["--console"] if console else []
    done = subprocess.run([str(run.h.build / "link-launcher.sh"), *mode, str(script), str(run.exe),
                           str(include_dir)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=120)
    if done.returncode != 0:
        raise HarnessError(f"link-launcher.sh failed:\n{done.stdout.decode(errors='replace')}")
    try:
        linked = sections_except_resources(run.exe.read_bytes())
        bare = "quorvane-console-bare.exe" if console else "quorvane-bare.exe"
        shipped = sections_except_resources((run.h.build / bare).read_bytes())
    except PEError as err:
        raise HarnessError(f"linked launcher: {err}") from None
    differ = sorted(name for name in set(linked) | set(shipped) if linked.get(name) != shipped.get(name))
    if differ:
        raise HarnessError(f"the linked launcher's sections differ from {bare}'s: " + ", ".join(differ))
