#!/usr/bin/env bash
# The game as a player gets it: `prefix` installs it with cmake --install into a temporary
# prefix, `package` builds the .deb with cpack and unpacks it with dpkg-deb -x. Either copy must
# land in the Debian and freedesktop places (the program in games/, as its section says), carry
# its copyright, changelog and manual page, start headless from there, draw with its own art
# (moved or not) and stop with one line when that art is gone: it has no other place to find it.
# Beside the art go the rasters made of it at build time: the copy draws from them what it
# would draw from the art, and rasterises nothing for the default screen.
# usage: install_test.sh prefix|package BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
mode=$1 build=$2 src=$3 version=$4
cmake=${CMAKE_COMMAND:-cmake}
cpack=${CPACK_COMMAND:-cpack}

tmp=$(mktemp -d "${LB_TEST_TMP:-${TMPDIR:-/tmp}}/lb-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
# Nothing here may touch a real settings or cache folder.
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/xdg" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$HOME"

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The places and what is in them. `exec` is the program the menu entry must start.
check_layout() {
  local usr=$1 exec=$2
  [ -f "$usr/games/laneblaze" ] && [ -x "$usr/games/laneblaze" ] || fail "no program at games/laneblaze"
  [ ! -e "$usr/bin" ] || fail "a bin/ folder besides games/: $(ls "$usr/bin")"
  diff -r -x README.md -x raster "$src/assets" "$usr/share/laneblaze" >"$tmp/diff" 2>&1 ||
    fail "the art under share/laneblaze differs from assets/: $(head -n 5 "$tmp/diff")"
  # The rasters, as the build tree has them, readable by every player.
  diff -r "$build/share/laneblaze/raster" "$usr/share/laneblaze/raster" >"$tmp/diff" 2>&1 ||
    fail "the rasters under share/laneblaze/raster differ from the build's: $(head -n 5 "$tmp/diff")"
  [ -n "$(ls -A "$usr/share/laneblaze/raster" 2>/dev/null)" ] || fail "no rasters under share/laneblaze/raster"
  local odd
  odd=$(find "$usr/share/laneblaze/raster" -mindepth 1 \( ! -type f -o ! -perm 0644 -o ! -name '*.raster' \) | head -n 3)
  [ -z "$odd" ] || fail "under share/laneblaze/raster, not a 0644 .raster file: $odd"

  local desktop=$usr/share/applications/com.velmora.laneblaze.desktop
  if [ ! -f "$desktop" ]; then
    fail "no desktop entry"
  else
    local line
    for line in "[Desktop Entry]" "Type=Application" "Name=LaneBlaze" "Exec=$exec" \
                "Icon=com.velmora.laneblaze" "Terminal=false" "Categories=Game;ArcadeGame;"; do
      grep -qxF "$line" "$desktop" || fail "the desktop entry lacks '$line': $(grep ^Exec= "$desktop")"
    done
    grep -qE '^Comment=.+' "$desktop" || fail "the desktop entry has no Comment"
    # No errors and no warnings either.
    if ! desktop-file-validate "$desktop" >"$tmp/validate" 2>&1 || [ -s "$tmp/validate" ]; then
      fail "desktop-file-validate: $(cat "$tmp/validate")"
    fi
  fi

  local icon=$usr/share/icons/hicolor/scalable/apps/com.velmora.laneblaze.svg
  if [ ! -f "$icon" ]; then
    fail "no scalable icon"
  else
    [ "$(file -b --mime-type "$icon")" = image/svg+xml ] || fail "the icon is no SVG: $(file -b "$icon")"
  fi

  local doc=$usr/share/doc/laneblaze
  head -n 1 "$doc/copyright" 2>/dev/null |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "no machine-readable copyright file at share/doc/laneblaze/copyright"
  check_gzip "$doc/changelog.gz" changelog &&
    { gzip -dc "$doc/changelog.gz" | head -n 1 | grep -qxE "laneblaze \($version\) [a-z-]+; urgency=[a-z]+" ||
      fail "the changelog's newest entry is not $version: $(gzip -dc "$doc/changelog.gz" | head -n 1)"; }

  local page=$usr/share/man/man6/laneblaze.6.gz
  if check_gzip "$page" "manual page"; then
    # Rendered without a warning, and naming every option the installed program has.
    MANWIDTH=200 man --warnings -E UTF-8 -l "$page" >"$tmp/man.txt" 2>"$tmp/man.err" || fail "man: exit $?"
    [ ! -s "$tmp/man.err" ] || fail "man warns: $(head -n 5 "$tmp/man.err")"
    local option
    for option in $("$usr/games/laneblaze" --help | grep -oE '^  --[a-z-]+'); do
      grep -qE -- "^ +$option( |\$)" "$tmp/man.txt" || fail "the manual page lacks $option"
    done
  fi
}

# check_gzip FILE WHAT: there, whole, and made as Debian wants (no name, no time stamp, best
# compression), so that two builds of one tree give the same package.
check_gzip() {
  local file=$1 what=$2 head
  if [ ! -f "$file" ] || ! gzip -t "$file" 2>/dev/null; then
    fail "no $what at ${file#"$tmp/"}"
    return 1
  fi
  # Bytes 3 to 8: flags, time stamp, extra flags (2: best compression).
  head=$(od -An -tx1 -j3 -N6 "$file" | tr -d ' \n')
  [ "$head" = 000000000002 ] || fail "$what: gzip header $head, not plain -9n"
}

# run NAME PROGRAM ARGS...: one headless run of a few frames, with a raster cache of its own
# ($tmp/cache-NAME); its stderr in $tmp/NAME.err and its exit code in $code.
run() {
  local name=$1 game=$2
  shift 2
  code=0
  "$game" --headless --frames 5 --data-dir "$tmp/data-$name" --cache-dir "$tmp/cache-$name" "$@" \
    >"$tmp/$name.out" 2>"$tmp/$name.err" || code=$?
}

# The copy draws the home scene and the race as the build tree's game does from the sources.
check_runs() {
  local usr=$1 tag=$2 scene
  for scene in 0 1; do
    run "$tag-$scene" "$usr/games/laneblaze" --scene "$scene" --screenshot "0.06:$tmp/$tag-$scene.png"
    if [ "$code" -ne 0 ]; then
      fail "$tag, scene $scene: exit $code: $(cat "$tmp/$tag-$scene.err")"
      continue
    fi
    # Every picture and the fonts were found.
    if grep -E "cannot load art|no font found" "$tmp/$tag-$scene.err"; then fail "$tag, scene $scene: art or fonts missing"; fi
    cmp -s "$tmp/$tag-$scene.png" "$tmp/source-$scene.png" ||
      fail "$tag, scene $scene: the picture differs from the game's drawn from the sources"
    # Every picture came from the rasters it ships, none from rasterising the art.
    [ -z "$(ls -A "$tmp/cache-$tag-$scene" 2>/dev/null)" ] ||
      fail "$tag, scene $scene: rasterised $(ls "$tmp/cache-$tag-$scene" | wc -l) pictures its rasters should have held"
  done
}

# The sources have no rasters: the build tree's game draws these from the art.
for scene in 0 1; do
  run "source-$scene" "$build/bin/laneblaze" --assets "$src/assets" --scene "$scene" \
    --screenshot "0.06:$tmp/source-$scene.png"
  [ "$code" -eq 0 ] || { echo "the build tree's game fails: $(cat "$tmp/source-$scene.err")" >&2; exit 1; }
  [ -n "$(ls -A "$tmp/cache-source-$scene" 2>/dev/null)" ] || { echo "the sources' run rasterised nothing" >&2; exit 1; }
done

root=$tmp/root
case $mode in
  prefix)
    "$cmake" --install "$build" --prefix "$root/usr" >"$tmp/install.log" 2>&1 ||
      { cat "$tmp/install.log" >&2; exit 1; }
    ;;
  package)
    (cd "$build" && "$cpack" -G DEB -B "$tmp/pkg") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; exit 1; }
    deb=$tmp/pkg/laneblaze_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || { echo "no $deb: $(ls "$tmp/pkg")" >&2; exit 1; }
    [ "$(dpkg-deb -f "$deb" Package)" = laneblaze ] || fail "package name $(dpkg-deb -f "$deb" Package)"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), not $version"
    dpkg-deb -f "$deb" Maintainer | grep -qE '^.+ <.+@.+>$' || fail "maintainer '$(dpkg-deb -f "$deb" Maintainer)'"
    [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"
    [ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section $(dpkg-deb -f "$deb" Section)"
    # Depends: a comma list of "name (>= version)" or alternatives; each library's own package.
    depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed -E 's/^ *//; s/ .*//')
    for p in libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-ttf-2.0-0 libopenal1 libbox2d2 libcurl4 fonts-dejavu-core; do
      grep -qx "$p" <<<"$depends" || fail "Depends lacks $p: $(dpkg-deb -f "$deb" Depends)"
    done
    dpkg-deb -x "$deb" "$root"
    ;;
  *)
    echo "usage: $0 prefix|package BUILD_DIR SOURCE_DIR VERSION" >&2
    exit 2
    ;;
esac

case $mode in
  prefix) check_layout "$root/usr" "$root/usr/games/laneblaze" ;;
  package) check_layout "$root/usr" /usr/games/laneblaze ;;
esac
check_runs "$root/usr" "$mode"
# Wherever the prefix is: the same copy, moved, still finds its art.
mv "$root" "$tmp/moved"
check_runs "$tmp/moved/usr" "$mode-moved"

# Without its art the copy says so in one line and stops; it never falls back on the sources.
mv "$tmp/moved/usr/share/laneblaze" "$tmp/art-aside"
run gone "$tmp/moved/usr/games/laneblaze"
[ "$code" -eq 1 ] || fail "without its art: exit $code, not 1"
if [ "$(wc -l <"$tmp/gone.err")" -ne 1 ] || ! grep -q "^laneblaze: .*$tmp/moved/usr/share/laneblaze" "$tmp/gone.err"; then
  fail "without its art, not one line naming where it looked: $(cat "$tmp/gone.err")"
fi
# --assets still points it anywhere.
run given "$tmp/moved/usr/games/laneblaze" --assets "$tmp/art-aside"
[ "$code" -eq 0 ] || fail "--assets: exit $code: $(cat "$tmp/given.err")"

exit "$failed"
