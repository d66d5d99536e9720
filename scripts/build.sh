#!/usr/bin/env bash
# Builds k7800, the boot ROM and the demo cartridge into build/; with --tests,
# the tests and benchmarks as well. Says nothing when everything is up to
# date; shows what it built, and everything on a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  "") with_tests=0 ;;
  --tests) with_tests=1 ;;
  *) echo "usage: build.sh [--tests]" >&2; exit 2 ;;
esac

config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DK7800_WERROR=ON)
target=()
if [ "$with_tests" -eq 1 ]; then
  bash scripts/setup.sh --tests
  config+=(-DK7800_TESTS=ON)
else
  bash scripts/setup.sh
  # A build directory that already has the tests (made by test.sh, whose tools
  # are then installed) keeps them; a new one leaves them out, so that playing
  # needs no test tools.
  [ -f build/CMakeCache.txt ] || config+=(-DK7800_TESTS=OFF)
  target=(--target k7800)
fi
cmake -S . -B build "${config[@]}" >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --build build -j"$(nproc)" "${target[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
grep -v -e '^\[ *[0-9]*%\] Built target ' "$log" || true
