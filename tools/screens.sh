#!/usr/bin/env bash
# Remakes the screenshots in docs/ from seeded headless runs (the window picture, docs/window.png,
# is taken by hand under Xvfb). Run after a change to the look: bash tools/screens.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
game="$build/laneblaze"
[ -x "$game" ] || { echo "no $game: build first (cmake --build $build)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A data folder holding these saved values; prints its path.
data() {
  local dir
  dir=$(mktemp -d "$tmp/data.XXXX")
  printf '%s\n' "$1" > "$dir/settings.json"
  echo "$dir"
}

# run SCENE SETTINGS SCRIPT ARGS...: one seeded headless run, drawn only where a screenshot is
# taken; shot runs the race, home the home scene.
run() {
  local scene=$1 dir script=$3
  dir=$(data "$2")
  shift 3
  printf '%b' "$script" > "$tmp/script.txt"
  SDL_AUDIODRIVER=dummy "$game" --headless --no-render --scene "$scene" --data-dir "$dir" \
    --script "$tmp/script.txt" "$@" 2>/dev/null
}
shot() { run 1 "$@"; }
home() { run 0 "$@"; }

# The promotion screens fetch the test pictures from the tests' own server on 127.0.0.1; it
# leaves when this script's end closes its input.
promo="$tmp/promo"
mkdir -p "$promo"
cp tests/data/promo/*.png "$promo/"
exec 3> >(python3 tests/http_server.py "$promo" > "$tmp/port")
for _ in $(seq 50); do [ -s "$tmp/port" ] && break; sleep 0.1; done
port=$(cut -d' ' -f1 "$tmp/port")
app() { printf '{"packageName": "%s", "imgUrl": "http://127.0.0.1:%s/files/%s"}' "$1" "$port" "$2"; }
printf '{"promotionEnabled": 1, "promotionApps": {"interstitial": %s, "icon1": %s, "icon2": %s, "icon3": %s}}' \
  "$(app com.velmora.skyhopper interstitial.png)" "$(app com.velmora.blockbloom icon1.png)" \
  "$(app com.velmora.orbitpop icon2.png)" "$(app com.velmora.tidetangle icon3.png)" > "$promo/appdata.json"
appdata=(--app-data-url "http://127.0.0.1:$port/files/appdata.json")

# Each run starts from its own saved values, so no run sees another's coins.
rated='{"adjflakjdfadfjs.rated": 1}'
fresh='{}'
broke='{"adjflakjdfadfjs.rated": 1, "adjflakjdfadfjs.coin": 0}'

# The start, then driving, a wreck at the wall and traffic with a petrol can (autopilot, seed 1).
shot "$rated" '' --no-traffic --seconds 6 --screenshot 5:docs/race-start.png
# The first race on a fresh folder shows how to steer through its start (a rated folder has raced
# before); "GO" comes with the last sound, 8 s in.
shot "$fresh" '' --no-traffic --seconds 4 --screenshot 3:docs/hint.png
shot "$rated" '' --no-traffic --seconds 9 --screenshot 8.05:docs/go.png
shot "$rated" '' --autopilot --seed 1 --seconds 59 --screenshot 16:docs/race.png \
  --screenshot 16.9:docs/traffic-2.png --screenshot 58.5:docs/traffic.png
# An empty road passes round 1 at about 85 s; the fly-over of the no-crash bonus comes at 69.3 s.
shot "$rated" '' --no-traffic --seconds 100 --screenshot 69.8:docs/bonus.png --screenshot 99:docs/race-coast.png
shot "$rated" '14 back\n' --no-traffic --seconds 15 --screenshot 14.5:docs/pause.png
# Holding right drives into the wall until the counter runs out, at about 53 s.
shot "$rated" '0 press 700 640\n54 release 700 640\n' --no-traffic --seconds 56 --screenshot 55:docs/game-over.png
shot "$broke" '0 press 700 640\n54 release 700 640\n55 tapobj saveMeBt\n' --no-traffic --seconds 57 \
  --screenshot 56:docs/not-enough-coins.png
# Not rated yet: the first click after a game over opens the rating dialog.
shot "$fresh" '0 press 700 640\n54 release 700 640\n55 tapobj againBt\n' --no-traffic --seconds 57 \
  --screenshot 56.5:docs/rating.png
# The reward layer over the pause: grey with no ad (no --ads), then gold once the stand-in has one
# (the pause's interstitial closes after 1 s), then the notice after a watched video.
reward='14 back\n16 tapobj addCoinBt\n17 tapobj rewardVideoBt\n'
shot "$rated" "$reward" --no-traffic --seconds 17 --screenshot 16.5:docs/race-reward-waiting.png
shot "$rated" "$reward" --no-traffic --seconds 19 --ads latency=0.2,length=1,autoclose=1 \
  --screenshot 16.5:docs/race-reward.png --screenshot 18.5:docs/race-reward-done.png
# The menu, both pages of the mode panel, the exit confirmation and the reward layer, its video
# ready (the stand-in's ads load in 0.2 s).
home "$fresh" '' --seconds 1 --screenshot 0.9:docs/home.png
home "$fresh" '0.5 tapobj arrowRightBt\n' --seconds 1.5 --screenshot 1.2:docs/home-mode-tilt.png
home "$fresh" '0.5 tapobj arrowRightBt\n' --seconds 1 --screenshot 0.6:docs/home-mode-slide.png
home "$fresh" '0.5 back\n' --seconds 1 --screenshot 0.9:docs/home-exit.png
home "$fresh" '0.5 tapobj addCoinBt\n' --ads latency=0.2 --seconds 1 --screenshot 0.9:docs/home-reward.png
home "$fresh" '0.5 tapobj addCoinBt\n' --seconds 1 --screenshot 0.9:docs/home-reward-waiting.png
home "$fresh" '0.5 tapobj addCoinBt\n1 tapobj rewardVideoBt\n' --ads latency=0.2,length=1,autoclose=1 \
  --seconds 3 --screenshot 2.6:docs/home-reward-paid.png
# The pause shows the interstitial the race loaded at its start: the house ad. The home starts the
# stand-in, whose banner comes up along the bottom; a rewarded video counts down first.
shot "$rated" '3 back\n' --ads latency=0.2 --seconds 5 --screenshot 4:docs/house-ad.png
home "$fresh" '' --ads latency=0.2 --seconds 1.5 --screenshot 1.4:docs/house-ad-banner.png
home "$fresh" '0.5 tapobj addCoinBt\n1 tapobj rewardVideoBt\n' --ads latency=0.2 --seconds 3 \
  --screenshot 2.9:docs/house-ad-rewarded.png
# Cross-promotion: the exit confirmation and the pause layer with their icons, and the promotion
# view sliding in, then in place, at the home start after a race.
home "$rated" '0.5 back\n' "${appdata[@]}" --seconds 1 --screenshot 0.9:docs/home-exit-promo.png
home "$rated" '1 tapobj startBt\n16 back\n17 tapobj exitBt\n' "${appdata[@]}" --seed 1 --seconds 18 \
  --screenshot 16.5:docs/pause-promo.png --screenshot 17.17:docs/promotion-slide.png \
  --screenshot 17.8:docs/promotion-view.png
# A controller: the focus ring on the menu (moved up to the tilt button), on the pause layer and
# on the exit confirmation.
home "$fresh" '0.1 pad attach\n0.3 pad dpup down\n0.4 pad dpup up\n' --seconds 1 --screenshot 0.9:docs/focus-home.png
shot "$rated" '0.1 pad attach\n3 pad start down\n3.1 pad start up\n3.5 pad dpdown down\n3.6 pad dpdown up\n' \
  --no-traffic --seconds 4 --screenshot 3.9:docs/focus-pause.png
home "$fresh" '0.1 key escape down\n0.2 key escape up\n0.4 key left down\n0.5 key left up\n' --seconds 1 \
  --screenshot 0.9:docs/focus-exit.png
exec 3>&-
echo "docs/ screens remade"
