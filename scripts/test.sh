#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, and one with
# AddressSanitizer and UndefinedBehaviorSanitizer; then runs the cartridge
# loader's fuzzer for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
}

echo "== normal build"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK7800_WERROR=ON -DK7800_TESTS=ON
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK7800_SANITIZE=ON -DK7800_WERROR=ON -DK7800_TESTS=ON
if [ -f fuzz/load_cart_fuzz.cpp ]; then
  echo "== fuzzing the cartridge loader"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DK7800_FUZZ=ON -DK7800_TESTS=OFF -DK7800_WERROR=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs" --target load_cart_fuzz
  mkdir -p build-fuzz/corpus
  (cd build-fuzz && ./fuzz/load_cart_fuzz -max_total_time=30 -max_len=70000 corpus ../fuzz/seeds)
fi
