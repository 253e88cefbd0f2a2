#!/usr/bin/env bash
# Installs what building and testing Quorvane needs on Debian 12. Idempotent:
# asks apt only for packages that are missing. Needs root (or sudo).
set -euo pipefail

packages=(
  cmake ninja-build g++ python3 file
  libgtest-dev libgmock-dev googletest libcli11-dev libtomlplusplus-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  zlib1g-dev libz-mingw-w64-dev libssl-dev
  wine wine64 xvfb xdotool x11-apps imagemagick icoutils
  openjdk-17-jdk-headless openssl osslsigncode wixl msitools
  clang libclang-rt-14-dev clang-tidy clang-format cppcheck
  dpkg-dev lintian man-db zip
  maven libmaven3-core-java libmaven-plugin-tools-java libmaven-compiler-plugin-java
  libmaven-resources-plugin-java libmaven-jar-plugin-java libmaven-install-plugin-java libsurefire-java
  junit4 libcommons-cli-java gradle
)

missing=()
for p in "${packages[@]}"; do
  # A package dpkg does not know makes dpkg-query fail: it is simply missing.
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
source "$(dirname "$0")/apt-wait.sh"
apt_get update -qq
apt_get install -y -qq "${missing[@]}"
