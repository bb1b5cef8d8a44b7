#!/usr/bin/env bash
# Installs what is missing, checks the formatting and the layers, then builds
# and runs every test twice: in a sanitizer tree (AddressSanitizer and
# UndefinedBehaviorSanitizer, debug) and in an optimised tree (optimisation
# brings out other faults, and warnings differ). Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh
SANITIZE_BUILD=${BUILD_DIR:-build/asan}
OPTIMISED_BUILD=${OPTIMISED_BUILD_DIR:-build/optimised}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

# build_and_test DIR CMAKE-OPTION...: configures, builds and runs ctest in DIR.
build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DSTRATA_BUILD_BENCH=OFF "$@"
  cmake --build "$dir" -j"$(nproc)"
  (cd "$dir" && ctest --output-on-failure -j"$(nproc)" "${CTEST_ARGS[@]}")
}

CTEST_ARGS=("$@")
build_and_test "$SANITIZE_BUILD" -DCMAKE_BUILD_TYPE=Debug -DSTRATA_SANITIZE=ON
# The optimised tree also builds the benchmarks (never run here: they are
# timings, see bench/README.md).
build_and_test "$OPTIMISED_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRATA_SANITIZE=OFF \
  -DSTRATA_BUILD_BENCH=ON
