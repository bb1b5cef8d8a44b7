#!/usr/bin/env bash
# Installs what is missing, builds an optimised tree and runs the demo: a
# well table is created from demo/well.schema.json in a fresh folder under
# build/, described, loaded with the wells of demo/wells.jsonl, dumped and
# verified with strata-tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

TOOL=build/release/strata-tool
if [ ! -x "$TOOL" ]; then
  echo "The build finished, but build/release/strata-tool is missing."
  exit 1
fi

DEMO_DIR=build/demo/DB
rm -rf "$DEMO_DIR"
mkdir -p "$DEMO_DIR"

step() {
  echo
  echo "== $*"
}

step "Creating the table WELL in $DEMO_DIR from demo/well.schema.json"
"$TOOL" create "$DEMO_DIR/WELL" --schema demo/well.schema.json
ls -l "$DEMO_DIR"

step "strata-tool info: header values, fields and indexes (opened as 'well', any letter case works)"
"$TOOL" info "$DEMO_DIR/well"

step "strata-tool load: the wells of demo/wells.jsonl, appended through a cursor (WSN is assigned)"
"$TOOL" load "$DEMO_DIR/WELL" demo/wells.jsonl

step "strata-tool dump: JSON lines in primary-key (UWI) order, with record numbers and row ids"
"$TOOL" dump "$DEMO_DIR/well" --with-recno

step "strata-tool dump: CSV in the order of the index ByName"
"$TOOL" dump "$DEMO_DIR/well" --index ByName --format csv

step "strata-tool verify: header, descriptors, file sizes, indexes, BLOB chains (read-only)"
"$TOOL" verify "$DEMO_DIR/well.dat"

echo
echo "Demo finished. The table's files are in $DEMO_DIR."
