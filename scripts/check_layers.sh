#!/usr/bin/env bash
# Fails when a layer includes a layer above it. The layers, from the bottom:
# core <- media <- greeting <- stage <- show <- maker; each may include its own folder and the
# folders below it, nothing else. (The build enforces the same; this says it
# without building, and names every offending line.)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

layers=(core media greeting stage show maker)
status=0
for ((i = 0; i < ${#layers[@]}; i++)); do
  layer=${layers[i]}
  above=("${layers[@]:i+1}")
  [ ${#above[@]} -eq 0 ] && continue
  pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($(IFS='|'; echo "${above[*]}"))/"
  if hits=$(grep -nE "$pattern" "$layer"/*.h "$layer"/*.cpp 2>/dev/null); then
    printf 'upward include in %s/ (it may use only %s):\n%s\n' "$layer" \
      "$(IFS=' '; echo "${layers[*]:0:i+1}")" "$hits" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "Layers: no upward include."
exit $status
