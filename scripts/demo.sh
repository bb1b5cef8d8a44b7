#!/usr/bin/env bash
# Installs what is missing, builds an optimised tree and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/release/strata-demo ]; then
  build/release/strata-demo demo
else
  echo "The build finished; there is no demo program yet."
fi
