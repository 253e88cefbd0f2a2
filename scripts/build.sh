#!/usr/bin/env bash
# The main job: builds the product, build/win32/quorvane.exe (PE32, GUI), the
# console launcher build/win32/quorvane-console.exe, and the packaging tool,
# build/pack/quorvane-pack, with both launchers built in; packs the example
# application with it into build/example/showargs.exe (from
# examples/showargs/showargs.toml) and, as a command-line tool, into
# build/example/showargs-console.exe, and shows both working; builds the
# example's Windows Installer package, build/example/ShowArgs.msi, and
# installs, starts and removes it under wine64; builds quorvane-maven-plugin
# and packs examples/maven with `mvn -o package` (target/App.exe,
# App-console.exe, App.msi).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

step() { printf '\n=== %s\n' "$*"; }

step "the product"
cmake --preset win32 >/dev/null
cmake --build --preset win32
for exe in build/win32/quorvane.exe build/win32/quorvane-console.exe; do
  echo "built $exe ($(stat -c %s "$exe") bytes): $(file -b "$exe")"
done

step "quorvane-pack, the packaging tool (the i686 launchers without resources built in)"
# The launcher it embeds: the win32 build's, built above.
cmake --preset pack -DQVN_PACK_LAUNCHER="$PWD/build/win32/quorvane-bare.exe" >/dev/null
cmake --build --preset pack
tool=build/pack/quorvane-pack
echo "built $tool ($(stat -c %s "$tool") bytes): $(file -b "$tool" | cut -d, -f1-2)"

step "the example application, packed: quorvane-pack examples/showargs/showargs.toml -o build/example/showargs.exe"
examples/showargs/build.sh build/example/showargs.jar
"$tool" examples/showargs/showargs.toml --force -o build/example/showargs.exe
echo "$(file -b build/example/showargs.exe)"

step "what it carries: quorvane-pack --inspect build/example/showargs.exe"
"$tool" --inspect build/example/showargs.exe 2>/dev/null

step "the executable is the application's archive: java -jar build/example/showargs.exe"
java -jar build/example/showargs.exe "it runs"

step "the same configuration packed onto the launcher's 64-bit twin, at work under wine64; its command line run on this machine's java"
cmake --preset win64 >/dev/null
cmake --build --preset win64 >/dev/null
# Both examples' scenarios in one run (one wine prefix): the GUI launcher's
# here, the command-line tool's below.
python3 tests/e2e/run_e2e.py build/win64 --only pack::example-on-real-jvm --only console_tool::example-as-a-tool
run=build/win64/e2e-run/s/pack/example-on-real-jvm
echo "--- the launcher's log:"; tr -d '\r' < "$run/app/quorvane.log" | grep -E '^(Launcher|Launcher args|Exit code):'
echo "--- the application's output:"; cat "$run/jvm-output.txt"

step "the example as a command-line tool (the console launcher): quorvane-pack examples/showargs/showargs-console.toml -o build/example/showargs-console.exe"
"$tool" examples/showargs/showargs-console.toml --force -o build/example/showargs-console.exe
echo "$(file -b build/example/showargs-console.exe)"
"$tool" --inspect build/example/showargs-console.exe 2>/dev/null | sed -n '/^\[application\]/,/^$/p'

step "the same packed onto the console launcher's 64-bit twin, run from a pipe under wine64 (in the run above): echo 'hello from a pipe' | wine64 showargs.exe first 'second arg' > out.txt"
run=build/win64/e2e-run/s/console_tool/example-as-a-tool
echo "--- out.txt (the fixture in java.exe's place copied its input there):"; cat "$run/app/out.txt"
echo "--- the recorded command line on this machine's java:"; cat "$run/jvm-output.txt"

step "the example's installer, built on this machine: quorvane-pack examples/showargs/showargs.toml --kind msi -o build/example/ShowArgs.msi"
# --force: the outputs of an earlier run are replaced (the tool replaces no
# existing output without it).
"$tool" examples/showargs/showargs.toml --kind msi --force -o build/example/ShowArgs.msi
msiinfo export build/example/ShowArgs.msi Property | grep -E '^(ProductName|ProductVersion|Manufacturer|ProductCode|UpgradeCode)'

step "the same MSI around the launcher's 64-bit twin, installed by msiexec under wine64, started with this machine's java behind JAVA_HOME, and removed"
"$tool" examples/showargs/showargs.toml --kind msi --force --launcher build/win64/quorvane-bare.exe -o build/example/ShowArgs-x86-64.msi
python3 tests/installer/check_installer.py --example build/example/ShowArgs-x86-64.msi

step "from Maven: quorvane-maven-plugin built offline and installed (scripts/setup-maven.sh), then cd examples/maven && mvn -o package"
scripts/setup-maven.sh
(cd examples/maven && mvn --batch-mode --quiet --offline package)
for file in examples/maven/target/App.exe examples/maven/target/App-console.exe examples/maven/target/App.msi examples/maven/target/lib/*.jar; do
  echo "$file ($(stat -c %s "$file") bytes)"
done
"$tool" --inspect examples/maven/target/App.exe 2>/dev/null | sed -n '/^\[application\]/,/^$/p;/^\[version\]/,/^$/p'
