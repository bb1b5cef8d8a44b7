#!/usr/bin/env bash
# Runs the layer check on small planted trees: a clean tree passes, and each
# include that points up (or sideways between sibling layers) fails, naming
# the file and line.
set -euo pipefail
script=${1:?usage: check-layers_test.sh PATH/TO/check-layers.sh}
work=$(mktemp -d "${TMPDIR:-/tmp}/check_layers_test_XXXXXX")
trap 'rm -rf "$work"' EXIT

# A tree with one file per layer, each including only downward.
plant_clean_tree() {
  local tree=$1
  mkdir -p "$tree"/{platform,engine/base,engine/lang,engine/files,engine/expr,components,app/window,tools/lib,tests}
  echo '#include <cstdint>' >"$tree/platform/OsFile.h"
  printf '#include "platform/OsFile.h"\n#include "Local.h"\n' >"$tree/engine/base/EngineError.h"
  echo '#include "engine/base/EngineError.h"' >"$tree/engine/lang/TextForms.h"
  echo '#include "engine/lang/TextForms.h"' >"$tree/engine/files/DataFile.h"
  echo '#include "engine/files/DataFile.h"' >"$tree/engine/DataCursor.h"
  echo '#include "engine/DataCursor.h"' >"$tree/engine/expr/Filter.h"
  echo '#include "engine/expr/Filter.h"' >"$tree/components/Dataset.h"
  echo '#include "components/Dataset.h"' >"$tree/app/Synchronizer.h"
  echo '#include <app/Synchronizer.h>' >"$tree/app/window/MainForm.cpp"
  echo '#include "engine/files/DataFile.h"' >"$tree/tools/lib/ToolTable.cpp"
  echo '#include "app/window/MainForm.h"' >"$tree/tests/AnyLayer_test.cpp"
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

plant_clean_tree "$work/clean"
if ! out=$(bash "$script" "$work/clean" 2>&1); then
  fail "clean tree refused: $out"
fi

# name | file (below the tree) | planted include line | expected report
cases=(
  "platform includes the engine|platform/OsFile.cpp|#include \"engine/base/EngineError.h\"|platform/OsFile.cpp:2: layer platform includes engine/base/EngineError.h"
  "files include the engine above|engine/files/DataFile.cpp|#include \"engine/DataCursor.h\"|engine/files/DataFile.cpp:2: layer engine/files includes engine/DataCursor.h"
  "engine includes expressions|engine/DataCursor.cpp|  #  include <engine/expr/Filter.h>|engine/DataCursor.cpp:2: layer engine includes engine/expr/Filter.h"
  "app includes the window|app/Sync.cpp|#include \"app/window/MainForm.h\"|app/Sync.cpp:2: layer app includes app/window/MainForm.h"
  "the engine includes the message boxes|engine/base/PathText.cpp|#include \"platform/mvutil/MVUtil.h\"|engine/base/PathText.cpp:2: layer engine/base includes platform/mvutil/MVUtil.h"
  "tools include the command line|tools/lib/ToolTable.cpp|#include \"app/cli/SyncCommand.h\"|tools/lib/ToolTable.cpp:2: layer tools includes app/cli/SyncCommand.h"
  "tools include a sibling|tools/lib/ToolTable.h|#include \"app/window/MainForm.h\"|tools/lib/ToolTable.h:2: layer tools includes app/window/MainForm.h"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name file include expected <<<"$c"
  tree="$work/${name// /_}"
  plant_clean_tree "$tree"
  printf '#include <vector>\n%s\n' "$include" >"$tree/$file"
  if out=$(bash "$script" "$tree" 2>&1); then
    fail "$name: accepted the upward include"
  elif [[ $out != *"$expected"* ]]; then
    fail "$name: report '$out' lacks '$expected'"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "check-layers: all cases passed"
