#!/usr/bin/env python3
"""Lays out the built page for a static host: the JavaScript, wasm and data files carry the
build's id in their names (a hash of what the page is made of), so no cache between the host and
the phone can pair a new page with an old wasm; only index.html, the manifest and the service
worker keep fixed names. Prints the download, raw and gzipped as a host serves it, and fails when
it is over the budget.

stage.py --built DIR --page DIR --icons DIR --out DIR [--budget-kib N]
"""
import argparse
import gzip
import hashlib
import json
import os
import sys

GAME = ["game.js", "game.wasm", "game.data"]
PAGE = ["page.js", "loader.js", "page.css"]
FIXED = ["index.html", "manifest.webmanifest", "sw.js"]
ICONS = ["icon-192.png", "icon-512.png", "icon-maskable-512.png"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def hashed(name, build):
    stem, ext = os.path.splitext(name)
    return "%s-%s%s" % (stem, build, ext)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--built", required=True)
    p.add_argument("--page", required=True)
    p.add_argument("--icons", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--budget-kib", type=int, default=3072)
    a = p.parse_args()

    sources = [(n, os.path.join(a.built, n)) for n in GAME] + [(n, os.path.join(a.page, n)) for n in PAGE + FIXED]
    sources += [(n, os.path.join(a.icons, n)) for n in ICONS]
    digest = hashlib.sha256()
    for name, path in sources:
        digest.update(name.encode() + b"\0" + read(path))
    build = digest.hexdigest()[:12]

    names = {n: hashed(n, build) for n in GAME + PAGE}
    names.update({n: n for n in FIXED + ICONS})
    os.makedirs(a.out, exist_ok=True)
    for old in os.listdir(a.out):  # an earlier build's files
        path = os.path.join(a.out, old)
        if os.path.isfile(path):
            os.remove(path)

    sizes = {n: os.path.getsize(os.path.join(a.built, n)) for n in GAME}
    fill = {
        "@BUILD@": build,
        "@PAGE_JS@": names["page.js"],
        "@LOADER_JS@": names["loader.js"],
        "@PAGE_CSS@": names["page.css"],
        "@SIZES@": json.dumps({"js": sizes["game.js"], "wasm": sizes["game.wasm"], "data": sizes["game.data"]},
                              separators=(",", ":")),
        # What the service worker keeps for the page to start with no network.
        "@FILES@": json.dumps(["./"] + [names[n] for n in GAME + PAGE] + ["manifest.webmanifest"] + ICONS),
    }
    for name, path in sources:
        body = read(path)
        if name in FIXED:
            text = body.decode("utf-8")
            for key, value in fill.items():
                text = text.replace(key, value)
            body = text.encode("utf-8")
        with open(os.path.join(a.out, names[name]), "wb") as f:
            f.write(body)

    raw = gz = 0
    print("web page, build %s:" % build)
    for name in sorted(os.listdir(a.out)):
        body = read(os.path.join(a.out, name))
        z = len(gzip.compress(body, 6, mtime=0))
        raw += len(body)
        gz += z
        print("  %-34s %8.0f KiB raw %8.0f KiB gzipped" % (name, len(body) / 1024, z / 1024))
    print("  %-34s %8.0f KiB raw %8.0f KiB gzipped (budget %d KiB)" % ("all", raw / 1024, gz / 1024, a.budget_kib))
    if gz > a.budget_kib * 1024:
        print("stage.py: the page's download is over its budget", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
