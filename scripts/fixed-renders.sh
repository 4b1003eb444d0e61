#!/usr/bin/env bash
# Renders every row of a built velquor.clap in fixed scenarios and prints one digest per row and scenario,
# so two builds can be compared bit for bit: scripts/fixed-renders.sh BUILD_DIR > a.txt; diff a.txt b.txt.
# Optional: ROWS="compressor eq" limits the rows; KEEP=DIR keeps the WAV files.
set -euo pipefail
build="${1:-build/release}"
host="$build/tools/velquor-host"
clap_dir="$build/clap"
work="${KEEP:-$(mktemp -d)}"
mkdir -p "$work"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# "file id" pairs: every plug-in of every .clap of the build, or the ids ROWS names (org.velquor.ROW).
pairs=""
for clap in "$clap_dir"/*.clap; do
  for id in $("$host" list "$clap" 2>/dev/null | sed -n 's/^\[[0-9]*\] \([^ ]*\) .*/\1/p'); do
    if [ -z "${ROWS:-}" ] || [[ " $ROWS " == *" ${id#org.velquor.} "* ]]; then pairs+="$clap $id"$'\n'; fi
  done
done
scenarios=(
  "noise|--noise --seconds 3"
  "tone|--tone 220 --seconds 2"
  "notes|--noise --notes 48,60,64,67 --seconds 3"
  "block32|--noise --notes 60,67 --seconds 2 --block 32"
)
run_row() {
  local clap="$1" id="$2"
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
while read -r clap id; do
  [ -n "$id" ] || continue
  run_row "$clap" "$id" &
  while [ "$(jobs -rp | wc -l)" -ge "${JOBS:-8}" ]; do wait -n; done
done <<<"$pairs" | sort
wait
