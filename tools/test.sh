#!/usr/bin/env bash
# Sets up, builds and runs every test: in a normal build, in a release build (what ships; it
# optimises harder and so warns differently), in the browser build (the suite under node, its
# traces against the desktop's, the page in headless Chromium), with clang and libc++ and under
# the address and undefined-behaviour sanitizers; then builds the fuzzers with clang and runs each
# for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --web
# The browser build's libraries are built once per machine, kept outside the checkout (and out of
# the tests' own HOME below).
export LB_WEB_CACHE=${LB_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/laneblaze-web}

jobs=$(nproc 2>/dev/null || echo 2)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# Nothing a test does may touch a real settings folder.
export HOME="$data/home" XDG_DATA_HOME="$data/xdg" LB_TEST_TMP="$data"
mkdir -p "$HOME" "$XDG_DATA_HOME"

run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DLB_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

echo "== normal build"
run build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== lintian"
# The .deb of the normal build, as a player would get it; an error fails the run, the rest is shown.
rm -rf build/package
(cd build && cpack -G DEB -B package >/dev/null)
lintian --fail-on error --display-info --display-experimental --pedantic build/package/laneblaze_*.deb
echo "== release build"
run build-release -DCMAKE_BUILD_TYPE=Release
echo "== the whole suite in one process, shuffled"
# ctest gives each test a process of its own; this run shows a test that needs another's leftovers
# or trips on them. The seed changes from run to run and is printed, to repeat a failing order.
seed=$(( $(date +%s) % 99999 + 1 ))  # gtest takes 1 to 99999
echo "seed $seed: ./build-release/tests/lb_tests --gtest_shuffle --gtest_random_seed=$seed"
./build-release/tests/lb_tests --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1
echo "== web build"
LB_WEB_BUILD=build-web bash tools/web.sh --build-only
cmake --build build-web -j "$jobs"
echo "== web: the suite under node"
# Tests that need processes, threads or a window are the desktop's (tests/CMakeLists.txt).
ctest --test-dir build-web --output-on-failure -j "$jobs" --timeout 600 -LE desktop-only
echo "== web: traces against the desktop's"
bash tests/web/compare_traces.sh build-release/bin/laneblaze build-web/bin/laneblaze.js
echo "== web: the page in headless Chromium"
LB_DESKTOP_GAME="$(pwd)/build-release/bin/laneblaze" LB_WEB_SITE="$(pwd)/build-web/web" bash tests/web/run.sh
echo "== libc++ build"
# Release, as it is the cheaper to run; Debian's Google Benchmark cannot link with libc++.
run build-libcxx -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DLB_LIBCXX=ON -DLB_BENCH=OFF
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run build-asan -DCMAKE_BUILD_TYPE=Debug -DLB_SANITIZE=ON -DLB_BENCH=OFF

echo "== fuzz build"
cmake -S . -B build-fuzz -G Ninja -DLB_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DLB_FUZZ=ON -DLB_TESTS=OFF -DLB_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target lb_fuzz
echo "== fuzzing"
# The readers of downloaded data get a minute each, the local files less.
fuzz_seconds() {
  case $1 in
    image_fuzz | appdata_fuzz) echo 60 ;;
    *) echo 20 ;;
  esac
}
# How long one input may take: a picture decodes in well under a second even at 4096 px a side
# under the sanitizers, so one that takes seconds is a hang.
fuzz_timeout() {
  case $1 in
    image_fuzz) echo 5 ;;
    *) echo 60 ;;
  esac
}
root=$(pwd)
mapfile -t targets <build-fuzz/fuzz/targets.txt
for name in "${targets[@]}"; do
  # Its own folder for what it writes; the seeds are copied there, so the repo stays as it is.
  work="$data/fuzz/$name"
  mkdir -p "$work/corpus"
  seeds="fuzz/corpus/${name%_fuzz}"
  if [ -d "$seeds" ]; then cp -R "$seeds/." "$work/corpus/"; fi
  secs=$(fuzz_seconds "$name")
  timeout=$(fuzz_timeout "$name")
  echo "-- $name, ${secs} s"
  if ! (cd "$work" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$root/build-fuzz/fuzz/$name" -max_total_time="$secs" -timeout="$timeout" -artifact_prefix="$work/" \
        corpus </dev/null >log 2>&1); then
    tail -n 60 "$work/log"
    kept="$root/build-fuzz/crashes/$name"
    mkdir -p "$kept"
    cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$kept/" 2>/dev/null || true
    echo "$name failed; its inputs are kept in build-fuzz/crashes/$name" >&2
    exit 1
  fi
  grep -E "^(Done|#[0-9]+ +DONE)" "$work/log" | tail -n 1 || true
done
