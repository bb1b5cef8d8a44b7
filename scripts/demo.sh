#!/usr/bin/env bash
# Installs what is missing, builds an optimised tree and runs the demo:
# morvasync-cli writes a Source and a Target demo project under build/demo,
# runs a report-only synchronization of everything (the Target is not
# changed), prints the report and the first differences as JSON lines, and
# strata-tool checks the Target's tables.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

CLI=build/release/morvasync-cli
TOOL=build/release/strata-tool
for program in "$CLI" "$TOOL"; do
  if [ ! -x "$program" ]; then
    echo "The build finished, but $program is missing."
    exit 1
  fi
done

DEMO_DIR=build/demo
rm -rf "$DEMO_DIR"
mkdir -p "$DEMO_DIR"

step() {
  echo
  echo "== $*"
}

step "morvasync-cli demo: a Source and a Target project in $DEMO_DIR"
"$CLI" demo "$DEMO_DIR"

step "morvasync-cli sync: a report-only run of all eight kinds of data"
"$CLI" sync --source "$DEMO_DIR/Source" --target "$DEMO_DIR/Target" --all \
  --report "$DEMO_DIR/MORVASYNC.TXT" --json "$DEMO_DIR/differences.jsonl"

step "The report, $DEMO_DIR/MORVASYNC.TXT"
tr -d '\r' <"$DEMO_DIR/MORVASYNC.TXT"

step "The first differences as JSON lines ($DEMO_DIR/differences.jsonl)"
head -n 5 "$DEMO_DIR/differences.jsonl"

step "strata-tool verify: the Target's tables are untouched and sound"
for table in "$DEMO_DIR"/Target/DB/*.DAT; do
  printf '%-8s ' "$(basename "$table" .DAT)"
  "$TOOL" verify "$table"
done

echo
echo "Demo finished. To apply the changes (a backup of the Target tables is taken first):"
echo "  $CLI sync --source $DEMO_DIR/Source --target $DEMO_DIR/Target --all --update --yes"
