#!/usr/bin/env bash
# Runs one window test on a virtual X server of its own, so that window tests (their windows, focus and
# injected input) can run side by side. Listing the tests needs no display.
#   own_display.sh TEST_BINARY [ARGS...]
set -uo pipefail

for arg in "$@"; do
  if [[ "$arg" == --gtest_list_tests ]]; then exec "$@"; fi
done

dir="$(mktemp -d)" || exit 1
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
test_pid=""
trap cleanup EXIT
trap '[[ -n "$test_pid" ]] && kill "$test_pid" 2>/dev/null; exit 143' TERM INT

# -displayfd: the server takes the first free display itself and writes its number once it is ready, so
# servers started at the same moment never race for one. -noreset: no reset when the last client leaves.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
xvfb_pid=$!
# Up to 60 s: a loaded machine can be slow to start it.
for _ in $(seq 1 2400); do
  if [[ "$(wc -l <"$dir/display")" -ge 1 ]]; then break; fi
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  sleep 0.025
done
display="$(tr -d '[:space:]' <"$dir/display")"
if [[ -z "$display" ]]; then
  echo "own_display.sh: the virtual X server did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi

# In the background, so that a stop from the runner reaches the test at once.
DISPLAY=":$display" "$@" &
test_pid=$!
wait "$test_pid"
