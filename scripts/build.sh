#!/usr/bin/env bash
# Builds k7800, the boot ROM and the demo cartridge into build/. Says nothing
# when everything is up to date; shows what it built, and everything on a
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK7800_WERROR=ON >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --build build -j"$(nproc)" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
grep -v -e '^\[ *[0-9]*%\] Built target ' "$log" || true
