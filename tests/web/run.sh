#!/usr/bin/env bash
# The browser tests, as CI runs them: bash tests/web/run.sh [SITE]
#   SITE  the built page folder (tools/web.sh --build-only prints it); default $LB_WEB_SITE
# LB_WEB_SHOTS=DIR also writes the screenshots (docs/web-*.png) there.
set -euo pipefail
cd "$(dirname "$0")"
site=${1:-${LB_WEB_SITE:-}}
if [ -z "$site" ] || [ ! -f "$site/index.html" ]; then
  echo "run.sh: no built page in '${site}' (give the folder tools/web.sh --build-only prints)" >&2
  exit 2
fi
npm ci --silent --no-audit --no-fund >/dev/null
# One chromium per file; the files run side by side.
LB_WEB_SITE=$(cd "$site" && pwd) exec node --test --test-concurrency=4 ./*.test.mjs
