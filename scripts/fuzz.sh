#!/usr/bin/env bash
# Runs fuzz targets built by the clang fuzz build (build/fuzz, configured here when missing).
#   scripts/fuzz.sh TARGET [SECONDS]   one target (default 60 s); its new inputs go to build/fuzz/corpus/TARGET
#   scripts/fuzz.sh --all [SECONDS]    every target in fuzz/targets, FUZZ_PARALLEL (default 4) at once
# The seeds in fuzz/corpus/TARGET are read, never written. A crash, leak, sanitizer report or failed
# property stops the target, leaves the input in build/fuzz/findings/TARGET/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
usage() {
  echo "usage: $0 TARGET [SECONDS] | --all [SECONDS]" >&2
  exit 2
}
[ $# -ge 1 ] || usage

ensure_built() {
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELQUOR_FUZZ=ON -DVELQUOR_TESTS=OFF -DVELQUOR_BENCH=OFF >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target "$@"
}

# JSON readers get the JSON dictionary, the SFZ readers the SFZ one.
dict_for() {
  case "$1" in
    state | state_process | preset | sounds | slice_list | take | fenwyr_state | user_table | yorl_state | yorl_recent | command | kit_json | kit_state | \
      pack_index | instrument_manifest | pellam_refs | genre_targets | stem_model | panel_document | stem_set | \
      gravik_nam | gravik_rig | halvin_state | moravel_values)
      echo "fuzz/dict/json.dict"
      ;;
    sfz | sfz_import) echo "fuzz/dict/sfz.dict" ;;
    *) echo "" ;;
  esac
}

run_one() {
  local target=$1 seconds=$2
  local bin="$build/fuzz/fuzz_$target" work="$build/corpus/$target" findings="$build/findings/$target/"
  local log="$build/logs/$target.log" dict
  [ -x "$bin" ] || { echo "fuzz: no target $target" >&2; return 2; }
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  dict=$(dict_for "$target")
  local args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048
              -artifact_prefix="$findings")
  [ -n "$dict" ] && args+=(-dict="$dict")
  local rc=0 started=$SECONDS
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:allocator_may_return_null=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$bin" "${args[@]}" "$work" "fuzz/corpus/$target" >"$log" 2>&1 || rc=$?
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: $target FAILED after $((SECONDS - started))s (exit $rc); log $log, input in $findings" >&2
    grep -E "^(==[0-9]+==ERROR|SUMMARY|fuzz property failed|.*runtime error)" "$log" | head -n 5 >&2 || true
    return 1
  fi
  echo "fuzz: $target ok: $((SECONDS - started))s, ${execs:-?} executions"
}

if [ "$1" = "--all" ]; then
  seconds=${2:-20}
  ensure_built fuzz_targets
  targets=()
  for f in fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
  parallel=${FUZZ_PARALLEL:-4}
  failed=0
  pids=()
  names=()
  for t in "${targets[@]}"; do
    run_one "$t" "$seconds" &
    pids+=($!)
    names+=("$t")
    if [ "${#pids[@]}" -ge "$parallel" ]; then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
      names=("${names[@]:1}")
    fi
  done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  [ "$failed" -eq 0 ] || { echo "fuzz: a target failed" >&2; exit 1; }
  echo "fuzz: all ${#targets[@]} targets ran ${seconds}s each without a finding"
else
  target=$1
  seconds=${2:-60}
  [ -f "fuzz/targets/$target.cpp" ] || { echo "fuzz: no target $target (see fuzz/targets/)" >&2; exit 2; }
  ensure_built "fuzz_$target"
  run_one "$target" "$seconds"
fi
