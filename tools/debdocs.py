#!/usr/bin/env python3
"""The package's documents, made at build time.

  debdocs.py changelog --changelog FILE --version V --out FILE.gz
  debdocs.py man --program PROGRAM --changelog FILE --version V --summary TEXT
                 --description TEXT --out FILE.6

The changelog's newest entry must name the project's version: a release whose changelog was
not brought up to date fails its build rather than shipping an old entry. The manual page is
made from the program's own --help, so an option cannot be missing from it; a help line this
reader does not understand stops the build instead of being left out. Both are gzipped the way
Debian wants them: best compression, no name and no time stamp in the header.
"""

import argparse
import gzip
import re
import subprocess
import sys
from email.utils import parsedate_to_datetime

HEAD = re.compile(r"^laneblaze \(([^)]+)\) [a-z-]+; urgency=[a-z]+$")
TRAILER = re.compile(r"^ -- .+ <.+@.+>  (.+)$")
OPTION = re.compile(r"^  (-[^ ]+(?: [^ ]+)?) {2,}(\S.*)$")
CONTINUED = re.compile(r"^ {6,}(\S.*)$")


def fail(message):
    sys.exit("debdocs: " + message)


def newest_entry(path, version):
    """The version and date of the changelog's first entry, checked against `version`."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    head = HEAD.match(lines[0]) if lines else None
    if not head:
        fail(f"{path}: the first line is no 'laneblaze (VERSION) DIST; urgency=U' heading")
    if head.group(1) != version:
        fail(f"{path}: the newest entry is {head.group(1)}, the project is {version}: add an entry")
    for line in lines[1:]:
        if HEAD.match(line):
            break
        trailer = TRAILER.match(line)
        if trailer:
            try:
                return parsedate_to_datetime(trailer.group(1)).date()
            except (TypeError, ValueError):
                fail(f"{path}: the date '{trailer.group(1)}' is not in RFC 5322 form")
    fail(f"{path}: the newest entry has no ' -- NAME <MAIL>  DATE' line")


def write_gz(path, data):
    with open(path, "wb") as f:
        f.write(gzip.compress(data, compresslevel=9, mtime=0))


def roff(text):
    """Plain text as roff: backslashes and hyphens escaped, no line taken for a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def parse_help(text):
    """[(option, argument or '', description)] from the --help text."""
    lines = text.splitlines()
    if not lines or not lines[0].startswith("usage: laneblaze"):
        fail("--help does not start with 'usage: laneblaze'")
    options = []
    for line in lines[1:]:
        option, continued = OPTION.match(line), CONTINUED.match(line)
        if option:
            name, _, arg = option.group(1).partition(" ")
            options.append([name, arg, option.group(2)])
        elif continued and options:
            options[-1][2] += " " + continued.group(1)
        elif line.strip():
            fail(f"a --help line of unknown shape: '{line}'")
    if not options:
        fail("--help lists no option")
    return options


def man_page(options, version, date, summary, description):
    out = [
        f'.TH LANEBLAZE 6 "{date.isoformat()}" "LaneBlaze {version}" "Games"',
        ".SH NAME",
        "laneblaze \\- " + roff(summary),
        ".SH SYNOPSIS",
        ".B laneblaze",
        "[\\fIoptions\\fR]",
        ".SH DESCRIPTION",
        roff(description),
        ".PP",
        "The mouse stands for a finger on the screen. Escape is the back key, P pauses a race,",
        "the left and right arrow keys or a controller's stick steer, Enter or Space presses the",
        "focused button, and F11 switches to full screen and back.",
        ".SH OPTIONS",
    ]
    for name, arg, text in options:
        out.append(".TP")
        out.append(f"\\fB{roff(name)}\\fR" + (f" \\fI{roff(arg)}\\fR" if arg else ""))
        out.append(roff(text))
    out += [
        ".SH FILES",
        ".TP",
        ".I ../share/laneblaze/art/",
        "The game's art, found beside the folder that holds the program (in a Debian install,",
        ".IR /usr/share/laneblaze/art/ ).",
        "Without it the game says where it looked and exits with 1.",
        ".TP",
        ".I $XDG_DATA_HOME/Velmora/LaneBlaze/settings.json",
        "Saved progress (under",
        ".I ~/.local/share",
        "when",
        ".B XDG_DATA_HOME",
        "is not set), with",
        ".I last\\-run.lbrec,",
        "the recording of the last run in a window.",
        ".TP",
        ".I $XDG_CACHE_HOME/laneblaze/raster/",
        "Rasterised art (under",
        ".I ~/.cache",
        "when",
        ".B XDG_CACHE_HOME",
        "is not set), rebuilt when missing or damaged.",
        ".SH EXIT STATUS",
        "0 when the game ends normally; 1 when it cannot run, for instance when its art is",
        "missing; 2 for a bad command line. Some options name exit codes of their own above.",
        "",
    ]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["changelog", "man"])
    parser.add_argument("--changelog", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--program")
    parser.add_argument("--summary")
    parser.add_argument("--description")
    args = parser.parse_args()

    date = newest_entry(args.changelog, args.version)
    if args.what == "changelog":
        with open(args.changelog, "rb") as f:
            write_gz(args.out, f.read())
        return
    if not (args.program and args.summary and args.description):
        fail("man needs --program, --summary and --description")
    run = subprocess.run([args.program, "--help"], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        fail(f"{args.program} --help: exit {run.returncode}: {run.stderr.strip()}")
    page = man_page(parse_help(run.stdout), args.version, date, args.summary, args.description)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(page)
    write_gz(args.out + ".gz", page.encode("utf-8"))


if __name__ == "__main__":
    main()
