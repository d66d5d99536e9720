#!/usr/bin/env bash
# Builds everything and runs the demo cartridge with our free boot ROM in a
# window. Extra arguments go to k7800 (a cartridge of your own, options).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
if [ $# -eq 0 ]; then set -- demo.a78; fi
if [ -z "${DISPLAY:-}" ]; then
  echo "No display here (DISPLAY is not set). To run without a window:"
  echo "  (cd build && ./k7800 $* -headless -frames=600 -snap=shot.png)"
  exit 0
fi
exec ./k7800 "$@"
