#!/usr/bin/env bash
# Builds the browser build's libraries with Debian's emscripten from Debian's own source packages:
# emscripten's ports download from the internet, which these machines cannot reach. They are built
# once per machine into a folder outside the checkout, named after the Debian versions of the
# sources and of emscripten and after this script, so a new version or recipe builds anew.
#
# Sourced by tools/web.sh; afterwards LB_WEB_PREFIX is the libraries' install prefix and EM_CONFIG
# an emscripten configuration with a writable cache (Debian's freezes its own).
set -euo pipefail

web_cache=${LB_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/laneblaze-web}
sources=(libsdl2 libsdl2-image libsdl2-ttf freetype zlib box2d libspng libjpeg-turbo libwebp)

# Source packages come from the same archive as the binary ones.
lb_web_deb_src() {
  local list=/etc/apt/sources.list.d/laneblaze-src.sources
  [ -f "$list" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  awk '
    /^Types:/ { print "Types: deb-src"; next }
    { print }
  ' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
  $sudo apt-get update -qq
}

lb_web_src_version() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -V | tail -1
}

lb_web_deb_src
key="emscripten=$(dpkg-query -W -f='${Version}' emscripten)"
for s in "${sources[@]}"; do
  v=$(lb_web_src_version "$s")
  [ -n "$v" ] || { echo "web-deps: no source package $s in the archive" >&2; exit 1; }
  key+=" $s=$v"
done
# Bumped when a library's recipe below changes what it builds.
key+=" recipe=1"
id=$(printf '%s' "$key" | sha256sum | cut -c1-16)

# An emscripten configuration of our own, with a writable copy of Debian's library cache.
em_dir="$web_cache/emscripten-$(dpkg-query -W -f='${Version}' emscripten | tr -c 'A-Za-z0-9.\n' '_')"
if [ ! -f "$em_dir/config" ]; then
  rm -rf "$em_dir"
  mkdir -p "$em_dir"
  cp -r /usr/share/emscripten/cache "$em_dir/cache"
  { sed -e 's/^FROZEN_CACHE.*/FROZEN_CACHE = False/' /usr/share/emscripten/.emscripten
    echo
    echo "CACHE = '$em_dir/cache'"
  } >"$em_dir/config.tmp"
  mv "$em_dir/config.tmp" "$em_dir/config"
fi
export EM_CONFIG="$em_dir/config"
# emscripten's JavaScript optimizer finds acorn here.
export NODE_PATH=/usr/share/nodejs

export LB_WEB_PREFIX="$web_cache/deps-$id"
if [ -f "$LB_WEB_PREFIX/.done" ]; then
  return 0 2>/dev/null || exit 0
fi

echo "== web libraries: building ($key)"
# A build that stopped half way goes on from the last library it installed.
work="$web_cache/work-$id"
mkdir -p "$work" "$LB_WEB_PREFIX"
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$work/.sources" ]; then
  (cd "$work" && apt-get source -qq "${sources[@]}" >source.log 2>&1) \
    || { cat "$work/source.log" >&2; exit 1; }
  touch "$work/.sources"
fi

build() {
  local name=$1; shift
  local dir
  [ -f "$LB_WEB_PREFIX/.built-$name" ] && return 0
  dir=$(find "$work" -maxdepth 1 -type d -name "$name-[0-9]*" | head -1)
  echo "   $name"
  rm -rf "$dir/build-web"
  emcmake cmake -S "$dir" -B "$dir/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$LB_WEB_PREFIX" -DCMAKE_PREFIX_PATH="$LB_WEB_PREFIX" \
    -DCMAKE_FIND_ROOT_PATH="$LB_WEB_PREFIX" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_FLAGS="-fexceptions" -DCMAKE_CXX_FLAGS="-fexceptions" "$@" >"$work/$name.log" 2>&1 \
    && cmake --build "$dir/build-web" -j "$jobs" >>"$work/$name.log" 2>&1 \
    && cmake --install "$dir/build-web" >>"$work/$name.log" 2>&1 \
    || { tail -40 "$work/$name.log" >&2; exit 1; }
  touch "$LB_WEB_PREFIX/.built-$name"
}

# zlib's CMake file names a Windows resource that Debian's source leaves out: its own configure.
[ -f "$LB_WEB_PREFIX/.built-zlib" ] || { echo "   zlib"; (cd "$(find "$work" -maxdepth 1 -type d -name 'zlib-*' | head -1)" \
  && CFLAGS="-O2" emconfigure ./configure --static --prefix="$LB_WEB_PREFIX" \
  && emmake make -j "$jobs" libz.a && emmake make install) >"$work/zlib.log" 2>&1 \
  || { tail -40 "$work/zlib.log" >&2; exit 1; }; touch "$LB_WEB_PREFIX/.built-zlib"; }
build libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF
# With zlib of its own it would carry a second copy of zlib.
build freetype -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
build libsdl2-ttf -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF
# SVG for the art; stb's reader for the few PNGs the game ships; nothing else.
img_off=()
for f in AVIF BMP GIF JPG JXL LBM PCX PNM QOI TGA TIF WEBP XCF XPM XV; do img_off+=("-DSDL2IMAGE_$f=OFF"); done
build libsdl2-image -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
  -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_SVG=ON "${img_off[@]}"
build box2d -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF -DBOX2D_BUILD_DOCS=OFF
# Its static-only configuration is broken; emscripten makes the "shared" one static anyway.
build libspng -DSPNG_SHARED=ON -DSPNG_STATIC=OFF -DBUILD_EXAMPLES=OFF
# Its size checks do not run under emscripten: wasm32's sizes.
build libjpeg-turbo -DSIZE_T=4 -DUNSIGNED_LONG=4 -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=ON
build libwebp -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
  -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_ENABLE_SIMD=OFF
# Headers only, Debian's own: nlohmann-json, and OpenAL Soft's extensions (emscripten's OpenAL
# has none of them, and says so when asked).
mkdir -p "$LB_WEB_PREFIX/include/AL"
cp -r /usr/include/nlohmann "$LB_WEB_PREFIX/include/"
cp /usr/include/AL/alext.h /usr/include/AL/efx.h "$LB_WEB_PREFIX/include/AL/"

printf '%s\n' "$key" >"$LB_WEB_PREFIX/.done"
rm -rf "$work"
