#!/usr/bin/env bash
# Builds the browser version and serves it: bash tools/web.sh [--port N] [--build-only] [--lan]
#   --port N      serve on port N (8080)
#   --build-only  build, print the built folder's path as the last line, and exit
#   --lan         serve on the local network over https with a self-signed certificate (a phone's
#                 browser gives the motion sensor, Wake Lock and installing only to a secure page)
# The built folder (build-web/web) is all a static host needs.
set -euo pipefail
cd "$(dirname "$0")/.."
port=8080 build_only=0 lan=0
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=${2:?--port needs a number}; shift 2 ;;
    --build-only) build_only=1; shift ;;
    --lan) lan=1; shift ;;
    -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done
case "$port" in ''|*[!0-9]*) echo "web.sh: --port needs a number, got '$port'" >&2; exit 2 ;; esac

bash tools/setup.sh --web
source tools/web-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
out=${LB_WEB_BUILD:-build-web}
emcmake cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLB_WERROR=ON -DLB_BENCH=OFF \
  -DLB_WEB_PREFIX="$LB_WEB_PREFIX" -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" \
  ${LB_WEB_CMAKE_ARGS:-} >/dev/null
cmake --build "$out" -j "$jobs" --target lb_web_site
site=$(cd "$out/web" && pwd)
if [ "$build_only" = 1 ]; then
  echo "$site"
  exit 0
fi
if [ "$lan" = 1 ]; then
  exec python3 tools/webserve.py --dir "$site" --port "$port" --lan \
    --cert-dir "${LB_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/laneblaze-web}/cert"
fi
exec python3 tools/webserve.py --dir "$site" --port "$port"
