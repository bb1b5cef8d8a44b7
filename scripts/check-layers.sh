#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own.
#
# Usage: check-layers.sh [ROOT]   (ROOT defaults to the source tree)
#
# The layers, lowest first. A file belongs to the layer of the longest folder
# below that contains it; it may include headers of its own layer and of any
# lower rank. Layers of one rank (separated by spaces) are siblings and may
# not include each other. Folders outside every layer (tests/, bench/, demo/)
# are not checked, and an include of a folder outside every layer (a system
# or library header) is always allowed.
set -euo pipefail

LAYERS=(
  "platform"
  "platform/mvutil engine/base"
  "engine/lang"
  "engine/files"
  "engine"
  "engine/expr"
  "components"
  "app"
  "app/window tools"
  "app/cli"
)

root=${1:-"$(dirname "$0")/.."}
cd "$root"

declare -A rank_of
for i in "${!LAYERS[@]}"; do
  for layer in ${LAYERS[$i]}; do rank_of[$layer]=$i; done
done

# Sets LAYER to the layer whose folder holds path (a file or folder), or empty.
layer_of() {
  local dir=$1
  LAYER=
  while [ -n "$dir" ] && [ "$dir" != "." ]; do
    if [ -n "${rank_of[$dir]+set}" ]; then
      LAYER=$dir
      return
    fi
    [[ $dir == */* ]] || return 0
    dir=${dir%/*}
  done
}

folders=()
for layer in "${!rank_of[@]}"; do
  if [ -d "$layer" ]; then folders+=("$layer"); fi
done
failures=0
# Every include line with a folder in its path: FILE:LINE:TEXT. Layer folders
# nest, so a file may be listed more than once; sort -u keeps one.
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line_number=${rest%%:*}
  line=${rest#*:}
  [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]([^\"\>]+)[\"\>] ]] || continue
  included=${BASH_REMATCH[1]}
  layer_of "${file%/*}"
  own=$LAYER
  [ -n "$own" ] || continue
  layer_of "${included%/*}"
  target=$LAYER
  [ -n "$target" ] || continue
  [ "$target" = "$own" ] && continue
  if [ "${rank_of[$target]}" -ge "${rank_of[$own]}" ]; then
    echo "$file:$line_number: layer $own includes $included of layer $target" >&2
    failures=$((failures + 1))
  fi
done < <([ ${#folders[@]} -eq 0 ] ||
  grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*/' \
    "${folders[@]}" | sort -u)

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) point up the layers" >&2
  exit 1
fi
echo "Layers OK"
