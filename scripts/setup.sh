#!/usr/bin/env bash
# Installs the Debian packages that building and running need, when any is
# missing; with --tests, also those the tests, the sanitizer build, the
# fuzzers and the web page's tests need; with --web, only what the browser
# build needs. Runs apt-get as root, or through sudo when that exists.
set -euo pipefail

packages=(cmake g++ make pkg-config liballegro4-dev libsdl2-dev libpng-dev dasm retroarch-dev)
test_packages=(libgtest-dev xvfb xdotool x11-utils imagemagick clang python3 retroarch
               emscripten chromium nodejs)

case "${1:-}" in
  "") ;;
  --web) packages=(emscripten dasm cmake python3) ;;
  --tests)
    packages+=("${test_packages[@]}")
    # Debian's npm, unless a node that brings its own is installed.
    command -v npm >/dev/null 2>&1 || packages+=(npm) ;;
  *) echo "usage: setup.sh [--tests | --web]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Please install these Debian packages as root: ${missing[*]}" >&2
  exit 1
fi
