#!/usr/bin/env bash
# Installs every Debian package the game, its tests, benchmarks, fuzzers and its .deb need (clang
# and its runtime for -fsanitize=fuzzer, libc++ and GoogleTest's sources for the libc++ build,
# dpkg-shlibdeps from dpkg-dev for the package's dependencies). Safe to run again: it only calls
# apt-get when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev fonts-dejavu-core
  libspng-dev libturbojpeg0-dev libwebp-dev zlib1g-dev
  libopenal-dev libbox2d-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 xvfb xauth
  dpkg-dev file lintian desktop-file-utils
  clang libclang-rt-14-dev libc++-14-dev libc++abi-14-dev googletest
)

# --web: what the browser build and its tests need as well: Debian's emscripten, node and npm for
# the browser tests' driver, chromium for the page, openssl for serving it on a local network.
if [ "${1:-}" = "--web" ]; then
  packages+=(emscripten chromium openssl hostname)
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
