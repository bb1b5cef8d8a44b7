#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz, makes their seed
# corpora (the kept ones in fuzz/corpus plus table files generated with
# strata-tool), and runs each target for a short time on its corpus.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]
#
# New inputs found go to build/fuzz/corpus/TARGET, never into the repository.
# A crash stops the script with the target's output and the crashing input.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
shift || true
build=$root/build/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Optimised: the sanitizers find the same faults, and an input runs several
# times faster than in a debug build.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DSTRATA_BUILD_FUZZ=ON \
  -DSTRATA_BUILD_TESTS=OFF -DSTRATA_BUILD_GUI=OFF -DSTRATA_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j2 --target strata-tool "${targets[@]}"

# Four bytes, little-endian.
le32() {
  local n=$1 i
  for i in 0 1 2 3; do
    printf "\\x$(printf %02x $(((n >> (8 * i)) & 255)))"
  done
}

corpus=$build/corpus
for t in "${targets[@]}"; do
  mkdir -p "$corpus/$t"
  if [ -d "$root/fuzz/corpus/$t" ]; then cp -n "$root/fuzz/corpus/$t"/* "$corpus/$t/"; fi
done

# A small table with BLOBs and two secondary indexes.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tool=$build/strata-tool
ASAN_OPTIONS=detect_leaks=0 "$tool" create "$scratch/WELL" --schema "$root/fuzz/seeds/well-schema.json" >/dev/null
ASAN_OPTIONS=detect_leaks=0 "$tool" load "$scratch/WELL" "$root/fuzz/seeds/well-rows.jsonl" >/dev/null
dat=$scratch/WELL.DAT idx=$scratch/WELL.IDX blb=$scratch/WELL.BLB
if [ -d "$corpus/TableFiles_fuzz" ]; then
  { le32 "$(stat -c %s "$dat")"; le32 "$(stat -c %s "$idx")"; cat "$dat" "$idx" "$blb"; } \
    >"$corpus/TableFiles_fuzz/well"
  { le32 "$(stat -c %s "$dat")"; le32 0; cat "$dat" "$blb"; } >"$corpus/TableFiles_fuzz/well-no-index"
fi
if [ -d "$corpus/IndexPage_fuzz" ]; then
  page_size=4096
  pages=$(($(stat -c %s "$idx") / page_size))
  for ((p = 1; p < pages; p++)); do
    # The key lengths of the schema's indexes: UWI, WELL_NAME, WSN (flag byte + value).
    for layout in '\x15\x04' '\x29\x01' '\x05\x04'; do
      { printf "$layout"; dd if="$idx" bs=$page_size skip=$p count=1 status=none; } \
        >"$corpus/IndexPage_fuzz/page$p-$(printf "$layout" | od -An -tx1 | tr -d ' \n')"
    done
  done
fi

for t in "${targets[@]}"; do
  log=$build/$t.log
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/$t-" "$corpus/$t" >"$log" 2>&1; then
    cat "$log"
    echo "$t: failed (see the input named above)" >&2
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  echo "$t: ${runs:-?} executions in $seconds s, corpus $(ls "$corpus/$t" | wc -l) inputs"
done
