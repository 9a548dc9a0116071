#!/usr/bin/env bash
# The same seeded headless runs on the desktop build and on the web build under node must write
# byte-identical traces: usage compare_traces.sh DESKTOP_PROGRAM WEB_PROGRAM.js
set -euo pipefail
desktop=$1 web=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=(
  "home|--scene 0 --seconds 5"
  "race-autopilot|--scene 1 --autopilot --seconds 30"
  "race-no-traffic|--scene 1 --seconds 8 --no-traffic"
  "house-ads|--scene 0 --seconds 12 --autopilot --ads fill=1"
)
passed=0 failed=0
for run in "${runs[@]}"; do
  name=${run%%|*} args=${run#*|}
  for side in desktop web; do
    dir="$work/$name-$side"
    mkdir -p "$dir"
    # shellcheck disable=SC2086  # the arguments are words
    if [ "$side" = desktop ]; then
      "$desktop" --headless --seed 11 $args --trace "$dir/trace.jsonl" --data-dir "$dir/data" --cache-dir "$dir/cache"
    else
      node --no-experimental-fetch "$web" --headless --seed 11 $args --trace "$dir/trace.jsonl" \
        --data-dir "$dir/data" --cache-dir "$dir/cache"
    fi 2>"$dir/err"
  done
  if [ -s "$work/$name-desktop/trace.jsonl" ] && cmp -s "$work/$name-desktop/trace.jsonl" "$work/$name-web/trace.jsonl"; then
    echo "ok   $name ($(wc -l <"$work/$name-web/trace.jsonl") frames)"
    passed=$((passed + 1))
  else
    echo "FAIL $name: the traces differ"
    cmp "$work/$name-desktop/trace.jsonl" "$work/$name-web/trace.jsonl" || true
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
