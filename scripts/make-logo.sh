#!/usr/bin/env bash
# Renders scripts/assets/zendal-logo.svg into web/img/zendal-logo.webp, the
# logo of the stage remote. The image is committed; run this only to remake it
# (Debian packages: chromium, webp).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chromium --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update \
  --disable-sync --no-first-run --user-data-dir="$work/profile" --hide-scrollbars \
  --default-background-color=00000000 --window-size=192,192 \
  --screenshot="$work/logo.png" "file://$here/assets/zendal-logo.svg" 2>/dev/null
mkdir -p "$here/../web/img"
cwebp -quiet -q 90 -alpha_q 100 "$work/logo.png" -o "$here/../web/img/zendal-logo.webp"
