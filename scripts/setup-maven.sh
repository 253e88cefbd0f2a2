#!/usr/bin/env bash
# Builds quorvane-maven-plugin (tools/maven-plugin) offline with Debian's
# Maven and installs it into this tree's Maven repository,
# build/maven/repository; writes build/maven/settings.xml, which
# examples/maven reads (.mvn/maven.config): offline, that repository, and
# the property quorvane.version, the plugin's version.
#
# That repository is Debian's /usr/share/maven-repo seen through links, one
# per version folder (as Debian's own package builds lay theirs out), with
# the plugin installed beside them: `mvn -o` resolves from it, and nothing is
# written into /usr/share/maven-repo. The links are laid anew at each run, so
# a package installed since is seen; the plugin's own folder stays.
#
# The plugin's version is the project's, read from CMakeLists.txt and given
# to Maven as ${revision}: it is written in that one place.
#
#   scripts/setup-maven.sh     (scripts/install-deps.sh installs Maven first)
set -euo pipefail
cd "$(dirname "$0")/.."

debian_repo=/usr/share/maven-repo
repo="$PWD/build/maven/repository"
version=$(sed -n 's/^project(quorvane VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[[ -n "$version" ]] || { echo "setup-maven: no project version in CMakeLists.txt" >&2; exit 1; }
[[ -d "$debian_repo" ]] || { echo "setup-maven: $debian_repo is missing: run scripts/install-deps.sh" >&2; exit 1; }

# Every folder that holds a .pom is one version of one artifact: linked into
# the repository under the same path, unless a real folder stands there
# (one this script installed).
mkdir -p "$repo"
find -L "$debian_repo" -type f -name '*.pom' -printf '%h\n' | sort -u | while read -r folder; do
  relative=${folder#"$debian_repo"/}
  target="$repo/$relative"
  [[ -d "$target" && ! -L "$target" ]] && continue
  mkdir -p "$(dirname "$target")"
  ln -sfn "$folder" "$target"
done

plugin=tools/maven-plugin
mvn=(mvn --batch-mode --quiet --offline -Dstyle.color=never -Dmaven.repo.local="$repo")
"${mvn[@]}" -Drevision="$version" -f "$plugin/pom.xml" package
# Installed with its pom, ${revision} replaced, so that its users read a
# plain version.
pom="$plugin/target/quorvane-maven-plugin-$version.pom"
sed "s/\${revision}/$version/" "$plugin/pom.xml" >"$pom"
"${mvn[@]}" org.apache.maven.plugins:maven-install-plugin:3.1.0:install-file -Dfile="$plugin/target/quorvane-maven-plugin-$version.jar" -DpomFile="$pom"
cat >build/maven/settings.xml <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<!-- Written by scripts/setup-maven.sh: this tree's offline Maven repository,
     and the version of quorvane-maven-plugin installed into it. -->
<settings>
  <localRepository>$repo</localRepository>
  <offline>true</offline>
  <profiles>
    <profile>
      <id>quorvane-tree</id>
      <properties>
        <quorvane.version>$version</quorvane.version>
      </properties>
    </profile>
  </profiles>
  <activeProfiles>
    <activeProfile>quorvane-tree</activeProfile>
  </activeProfiles>
</settings>
EOF
echo "setup-maven: installed com.quorvane:quorvane-maven-plugin:$version into $repo; build/maven/settings.xml names both"
