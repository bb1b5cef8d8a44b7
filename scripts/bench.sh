#!/usr/bin/env bash
# Builds the optimised benchmarks and runs the million-row comparison with
# SQLite, each side in a process of its own (so each side's peak memory is
# its own). Ends with one line per workload:
#   <workload> strata=<rows/s> sqlite=<rows/s> ratio=<strata/sqlite>
# higher meaning faster for the engine. Rows per second are counted against
# the process's CPU time (user and system): neither side waits for the disk,
# and on a machine shared with other work the wall time mostly measures the
# others. Workloads run with the session's
# default cache sizes carry "default" in their names. The peak resident
# memory of each side comes just before them, as "peak_rss strata=<MB> sqlite=<MB>".
# STRATA_BENCH_ROWS=N runs a smaller table for a quick trial.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTRATA_BUILD_TESTS=OFF \
  -DSTRATA_BUILD_GUI=OFF >/dev/null
cmake --build "$BUILD" -j2 --target zdata_million_bench >/dev/null
# Each run's full report, wall and CPU times included, goes to standard error.

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
for side in Strata Sqlite; do
  "$BUILD/bench/zdata_million_bench" --benchmark_filter="^BM_${side}_" \
    --benchmark_out="$OUT/$side.json" --benchmark_out_format=json >&2
done

python3 - "$OUT/Strata.json" "$OUT/Sqlite.json" <<'PY'
import json, sys

def load(path):
    rows, peak = {}, 0.0
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in json.load(open(path))["benchmarks"]:
        workload = b["name"].split("/")[1]
        rows[workload] = b["rows"] / (b["cpu_time"] * scale[b["time_unit"]])
        peak = max(peak, b.get("peak_rss_mb", 0.0))
    return rows, peak

strata, strata_peak = load(sys.argv[1])
sqlite, sqlite_peak = load(sys.argv[2])
print(f"peak_rss strata={strata_peak:.0f}MB sqlite={sqlite_peak:.0f}MB")
for workload in strata:
    if workload not in sqlite:
        continue
    ratio = strata[workload] / sqlite[workload]
    print(f"{workload} strata={strata[workload]:.0f} sqlite={sqlite[workload]:.0f} ratio={ratio:.2f}")
PY
