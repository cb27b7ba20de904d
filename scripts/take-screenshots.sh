#!/usr/bin/env bash
# Takes the documentation screenshots in docs/screenshots with headless
# Chromium (Debian package: chromium): the console with a demo show, the
# projector page and the stage remote at phone size. Everything is served on
# 127.0.0.1 by scripts/screenshot-server.py.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
work=$(mktemp -d)
port=${SCREENSHOT_PORT:-8791}
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"

# The remote state the console publishes for the demo show, built by the
# console's own modules.
(cd "$root/web/visuals/js" && node --input-type=module -e "
import { readFileSync } from 'node:fs';
import { ShowState } from './show-state.js';
import { SCENES, SCENE_NAMES } from './scenes.js';
import { parseShowPackage } from './show-file.js';
import { buildRemoteState } from './remote-state.js';
const { show } = parseShowPackage(readFileSync('../shows/neon-night.klvshow', 'utf8'), { sceneNames: SCENE_NAMES });
const state = new ShowState({ scenes: SCENES });
state.loadDocument(show);
state.goCue(1);
state.setJamMode(true);
console.log(JSON.stringify({ ...buildRemoteState(state.state), seq: 12 }));
") > "$work/state.json"

python3 "$root/scripts/screenshot-server.py" "$root/web" "$port" "$work/state.json" \
  "$root/web/visuals/shows/neon-night.klvshow" &
server_pid=$!
for _ in $(seq 50); do
  curl -fs "http://127.0.0.1:$port/visuals.html" >/dev/null && break
  sleep 0.1
done

shoot() {
  local size=$1 file=$2 url=$3
  chromium --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update \
    --disable-sync --no-first-run --hide-scrollbars --user-data-dir="$work/profile" \
    --use-angle=swiftshader --enable-unsafe-swiftshader --virtual-time-budget=4000 \
    --window-size="$size" --screenshot="$work/$file" "$url" 2>/dev/null
}

shoot 800,600 seed.png "http://127.0.0.1:$port/__seed"
shoot 1380,860 console.png "http://127.0.0.1:$port/visuals.html?notour=1"
shoot 1280,720 projector.png "http://127.0.0.1:$port/visuals/screen.html"
shoot 390,844 remote.png "http://127.0.0.1:$port/remote"

for file in console projector remote; do
  cp "$work/$file.png" "$out/$file.png"
done
ls -l "$out"
