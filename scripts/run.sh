#!/usr/bin/env bash
# Builds everything and runs a cartridge in a window: our demo unless one is
# named. The BIOS image is "7800.rom" in the current directory when there is
# one, otherwise our free boot ROM. Other arguments go to k7800 as they are.
set -euo pipefail
caller=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
# The program's time before and after the build: a new one is said to start,
# a run with nothing to build stays quiet.
built_before=$(stat -c %Y "$root/build/k7800" 2>/dev/null || echo none)
bash "$root/scripts/build.sh"
built_after=$(stat -c %Y "$root/build/k7800" 2>/dev/null || echo none)

args=()
cart=""
for a in "$@"; do
  if [ -z "$cart" ] && [ "${a#-}" = "$a" ]; then
    # A cartridge name: made absolute, so it is found from wherever k7800 runs.
    case "$a" in /*) cart="$a" ;; *) cart="$caller/$a" ;; esac
    args+=("$cart")
  else
    args+=("$a")
  fi
done
[ -n "$cart" ] || args=("$root/build/demo.a78" "${args[@]}")

if [ -f "$caller/7800.rom" ]; then run_dir=$caller; else run_dir=$root/build; fi
if [ -z "${DISPLAY:-}" ] && [[ " ${args[*]} " != *" -headless "* ]]; then
  echo "No display here (DISPLAY is not set), so no window can open. To run without one:"
  echo "  bash scripts/run.sh ${*:+$* }-headless -frames=600 -snap=shot.png"
  echo "(the picture of the last frame is then in $run_dir/shot.png)"
  exit 0
fi
cd "$run_dir"
[ "$built_before" = "$built_after" ] || echo "Built; starting k7800 in $run_dir"
exec "$root/build/k7800" "${args[@]}"
