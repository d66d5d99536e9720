#!/usr/bin/env bash
# Builds k7800, the boot ROM and the demo cartridge into build/; with --tests,
# the tests and benchmarks as well. Says nothing when everything is up to
# date; otherwise shows each step as it is built, and the compiler's messages.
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
log=$(mktemp)
trap 'rm -f "$log"' EXIT
[ -f build/CMakeCache.txt ] || echo "Setting up the build directory build/..."
if ! cmake -S . -B build "${config[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

# The compiler's steps as they come, with a line before the first; the
# targets found up to date are left out, so that a build with nothing to do
# prints nothing. Errors are among the lines shown.
show_progress() {
  local started=0 line
  while IFS= read -r line; do
    case "$line" in *"] Built target "*) continue ;; esac
    if [ "$started" -eq 0 ]; then
      echo "Building (a first build takes a few minutes; the percentage is of all steps)..."
      started=1
    fi
    printf '%s\n' "$line"
  done
}
set +e
cmake --build build -j"$(nproc)" "${target[@]}" 2>&1 | show_progress
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo "The build failed; the compiler's messages are above." >&2
  exit 1
fi
