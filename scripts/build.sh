#!/usr/bin/env bash
# Installs what is missing and builds an optimised tree in build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRATA_BUILD_TESTS=OFF
cmake --build build/release -j"$(nproc)"
