#!/usr/bin/env bash
# Sets up, builds and runs every test: in a normal build, in a release build (what ships; it
# optimises harder and so warns differently) and under the address and undefined-behaviour
# sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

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
echo "== release build"
run build-release -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run build-asan -DCMAKE_BUILD_TYPE=Debug -DLB_SANITIZE=ON -DLB_BENCH=OFF
