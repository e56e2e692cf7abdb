#!/usr/bin/env bash
# Fails when a source folder includes a folder above it. The folders of src/
# form one-way layers: each may include only itself and the folders listed
# before it here, so the lower layers never learn about the upper ones.
set -euo pipefail
layers=(base records wire xml store config world requests imports panel admin server)
src="$(cd "$(dirname "$0")/../src" && pwd)"

rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

bad=0
for dir in "$src"/*/; do
  folder="$(basename "$dir")"
  own="$(rank "$folder")"
  if [ "$own" -lt 0 ]; then
    echo "layers: src/$folder is not in the list of layers (tools/check_layers.sh)"; bad=1; continue
  fi
  while IFS=: read -r file _ target; do
    used="${target%%/*}"
    [ "$(rank "$used")" -le "$own" ] && continue
    echo "layers: ${file#"$src"/} includes $target (layer $used is above $folder)"
    bad=1
  done < <(grep -rHnoE '^#include "[a-z_]+/[^"]+' "$dir" | sed -E 's/:#include "/:/')
done
[ "$bad" -eq 0 ] && echo "layers: every include points down"
exit "$bad"
