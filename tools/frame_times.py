#!/usr/bin/env python3
r"""Sums up files written by `laneblaze --frame-times FILE`.

Each line is "T N C": the CLOCK_MONOTONIC time T of a present in microseconds, the N frames run
since the line before (frames whose picture did not change present nothing) and the pacer's
CPU time C over those frames in microseconds. Per file it prints the frames counted (those
after the first second from the first present), the longest frame among them, and the pacer's
CPU time per frame. A gap over N frames counts as one frame of the gap less N-1 periods: the
frames that presented nothing are taken to have kept their period, so a present that came late
after them still shows.

  tools/frame_times.py [--fps 60] [--skip 1] [--list K] FILE...

For example, ten windowed autopilot races of 30 s on two cores under Xvfb:

  for i in $(seq 10); do
    taskset -c 0,1 xvfb-run -a -s "-screen 0 1280x1024x24" ./build/laneblaze --autopilot --scene 1 \
      --seconds 30 --app-data-url http://127.0.0.1:9/ --data-dir "$(mktemp -d)" --frame-times run$i.txt
  done
  tools/frame_times.py run*.txt
"""
import argparse
import sys


def read(path):
    rows = []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            parts = line.split()
            if len(parts) != 3 or not all(p.isdigit() for p in parts):
                sys.exit(f"{path}:{n}: expected three integers, got {line!r}")
            rows.append(tuple(int(p) for p in parts))
    for i in range(1, len(rows)):
        if rows[i][0] <= rows[i - 1][0]:
            sys.exit(f"{path}:{i + 1}: the time does not increase")
    return rows


def summary(rows, period_us, skip_us):
    start = rows[0][0] + skip_us
    frames, cpu, longest, at, over = 0, 0, 0, 0, 0
    gaps = []
    for prev, row in zip(rows, rows[1:]):
        if prev[0] < start:
            continue
        t, n, c = row
        frames += n
        cpu += c
        if n == 0:  # a present while in the background: no frame ran
            continue
        frame = (t - prev[0]) - (n - 1) * period_us
        gaps.append((frame, t - rows[0][0]))
        if frame > longest:
            longest, at = frame, t - rows[0][0]
        over += frame > 1.5 * period_us
    return frames, longest, at, over, cpu, gaps


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--fps", type=float, default=60, help="the target frame rate (60)")
    ap.add_argument("--skip", type=float, default=1.0, help="seconds after the first present left out (1)")
    ap.add_argument("--list", type=int, default=0, help="also print each file's K longest frames")
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    period = 1e6 / a.fps
    print(f"{'file':44} {'frames':>7} {'longest ms':>10} {'at s':>7} {'>1.5 periods':>12} {'pacer CPU us/frame':>18}")
    total_frames = total_cpu = total_over = worst = 0
    for path in a.files:
        rows = read(path)
        if len(rows) < 2:
            print(f"{path[-44:]:44} {'too few presents':>7}")
            continue
        frames, longest, at, over, cpu, gaps = summary(rows, period, a.skip * 1e6)
        per = cpu / frames if frames else 0
        print(f"{path[-44:]:44} {frames:7} {longest / 1000:10.2f} {at / 1e6:7.2f} {over:12} {per:18.1f}")
        for frame, t in sorted(gaps, reverse=True)[: a.list]:
            print(f"{'':44} {'':7} {frame / 1000:10.2f} {t / 1e6:7.2f}")
        total_frames += frames
        total_cpu += cpu
        total_over += over
        worst = max(worst, longest)
    if len(a.files) > 1 and total_frames:
        print(f"{'all':44} {total_frames:7} {worst / 1000:10.2f} {'':7} {total_over:12} {total_cpu / total_frames:18.1f}")


if __name__ == "__main__":
    main()
