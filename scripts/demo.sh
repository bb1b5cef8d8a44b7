#!/usr/bin/env bash
# Installs what is missing, builds an optimised tree and runs the demo: a
# well table is created from demo/well.schema.json in a fresh folder under
# build/, described and verified with strata-tool.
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

step "strata-tool verify: header, descriptors, file sizes, indexes, BLOB chains (read-only)"
"$TOOL" verify "$DEMO_DIR/well.dat"

step "strata-tool dump and load read and write records through cursors"
echo "Those commands need the cursor layer, which is still being built; for now they say so:"
"$TOOL" dump "$DEMO_DIR/well" || true

echo
echo "Demo finished. The table's files are in $DEMO_DIR."
