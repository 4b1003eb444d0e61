#!/usr/bin/env bash
# Renders every row of a built velquor.clap in fixed scenarios and prints one digest per row and scenario,
# so two builds can be compared bit for bit: scripts/fixed-renders.sh BUILD_DIR > a.txt; diff a.txt b.txt.
# Optional: ROWS="compressor eq" limits the rows; KEEP=DIR keeps the WAV files.
set -euo pipefail
build="${1:-build/release}"
host="$build/tools/velquor-host"
clap="$build/clap-plugins/velquor.clap"
work="${KEEP:-$(mktemp -d)}"
mkdir -p "$work"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

ids="${ROWS:-$("$host" list "$clap" 2>/dev/null | sed -n 's/^\[[0-9]*\] \([^ ]*\) .*/\1/p')}"
scenarios=(
  "noise|--noise --seconds 3"
  "tone|--tone 220 --seconds 2"
  "notes|--noise --notes 48,60,64,67 --seconds 3"
  "block32|--noise --notes 60,67 --seconds 2 --block 32"
)
run_row() {
  local id="$1"
  for s in "${scenarios[@]}"; do
    local name="${s%%|*}" opts="${s#*|}"
    local out="$work/$id-$name.wav"
    # shellcheck disable=SC2086
    if "$host" render "$clap" --plugin "$id" --out "$out" --offline $opts >/dev/null 2>&1; then
      printf '%s %s %s\n' "$id" "$name" "$(sha256sum "$out" | cut -c1-16)"
    else
      printf '%s %s FAILED\n' "$id" "$name"
    fi
  done
}
export -f run_row
export host clap work
export scenarios_text="${scenarios[*]}"
for id in $ids; do run_row "$id" & 
  while [ "$(jobs -rp | wc -l)" -ge "${JOBS:-8}" ]; do wait -n; done
done | sort
wait
