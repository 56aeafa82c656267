#!/usr/bin/env python3
"""Many files in one call: 200 photos reduced to fit 800 x 800 as WebP (quality 90) by one
`tarnwick-cli resize` call against parallel `vipsthumbnail` processes, and 40 photos
re-encoded as JPEG (quality 80) by one `tarnwick-cli compress` call against parallel
one-file calls. Prints the median and the worst wall time of each and their ratios.

usage: bench/image/many_files_benchmark.py [--cli build/tarnwick-cli] [--runs 5] [--jobs N]
The photos are Debian's MATE wallpapers (mate-backgrounds, /usr/share/backgrounds/mate),
each scaled to several sizes and saved at several JPEG qualities, so that 200 files differ in
size and content; they are made once in a temporary folder. --jobs is the number of parallel
peer processes (default: 8 and the usable cores).
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

WALLPAPERS = "/usr/share/backgrounds/mate"
SCALES = (1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4)
QUALITIES = (92, 85, 78)


def make_photos(folder, count):
    sources = sorted(glob.glob(f"{WALLPAPERS}/**/*.jpg", recursive=True) +
                     glob.glob(f"{WALLPAPERS}/**/*.png", recursive=True))
    if not sources:
        sys.exit(f"no wallpapers in {WALLPAPERS}: apt-get install mate-backgrounds")
    jobs = []
    for k in range(count):
        src = sources[k % len(sources)]
        scale = SCALES[(k // len(sources)) % len(SCALES)]
        quality = QUALITIES[k % len(QUALITIES)]
        name = f"{k:03d}-{os.path.splitext(os.path.basename(src))[0]}.jpg"
        jobs.append(["convert", src, "-flatten", "-resize", f"{int(scale * 100)}%", "-quality",
                     str(quality), os.path.join(folder, name)])
    with ThreadPoolExecutor(os.cpu_count()) as pool:
        list(pool.map(lambda c: subprocess.run(c, check=True), jobs))
    return sorted(glob.glob(os.path.join(folder, "*.jpg")))


def timed(command, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    command()
    return time.perf_counter() - start


def in_parallel(commands, jobs):
    with ThreadPoolExecutor(jobs) as pool:
        for r in pool.map(lambda c: subprocess.run(c, capture_output=True), commands):
            if r.returncode != 0:
                sys.exit(f"failed: {r.args}: {r.stderr.decode()}")


def split(items, parts):
    return [items[i::parts] for i in range(parts) if items[i::parts]]


def run(command):
    r = subprocess.run(command, capture_output=True)
    if r.returncode != 0:
        sys.exit(f"failed: {command[:4]}: {r.stderr.decode()}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cli", default="build/tarnwick-cli")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--jobs", type=int, action="append")
    a = p.parse_args()
    cli = os.path.abspath(a.cli)
    cores = len(os.sched_getaffinity(0))
    jobs_list = a.jobs or sorted({8, cores})
    work = tempfile.mkdtemp(prefix="tarnwick-many-")
    try:
        os.makedirs(os.path.join(work, "in"))
        photos = make_photos(os.path.join(work, "in"), 200)
        sizes = [os.path.getsize(f) for f in photos]
        print(f"{len(photos)} photos, {sum(sizes) / 1e6:.0f} MB, "
              f"{min(sizes) / 1e3:.0f} KB to {max(sizes) / 1e6:.1f} MB; {cores} cores")
        out = os.path.join(work, "out")
        few = photos[::5][:40]
        cases = []
        resize = [cli, "--quiet", "resize", "--width", "800", "--height", "800", "--format",
                  "webp", "--quality", "90"]
        compress = [cli, "--quiet", "compress", "--format", "jpeg", "--quality", "80"]
        cases.append(("resize 200 → 800 px WebP", "tarnwick-cli, one call",
                      lambda: run(resize + photos + ["-o", out])))
        for jobs in jobs_list:
            groups = split(photos, jobs)
            cases.append(("resize 200 → 800 px WebP", f"{jobs} vipsthumbnail processes",
                          lambda g=groups, j=jobs: in_parallel(
                              [["vipsthumbnail", "-s", "800x800", "-o",
                                os.path.join(out, "%s.webp[Q=90]")] + group for group in g], j)))
        cases.append(("compress 40 → JPEG q80", "tarnwick-cli, one call",
                      lambda: run(compress + few + ["-o", out])))
        for jobs in jobs_list:
            cases.append(("compress 40 → JPEG q80", f"{jobs} parallel one-file calls",
                          lambda j=jobs: in_parallel([compress + [f, "-o", out] for f in few], j)))
        times = {i: [] for i in range(len(cases))}
        for _ in range(a.runs):  # interleaved, so a busy moment touches every case alike
            for i, (_, _, command) in enumerate(cases):
                times[i].append(timed(command, out))
        first = {}
        print("| case | tool | median | worst | ratio of medians |")
        print("|---|---|---|---|---|")
        for i, (case, tool, _) in enumerate(cases):
            median = statistics.median(times[i])
            first.setdefault(case, median)
            ratio = "" if first[case] == median else f"{first[case] / median:.2f}"
            print(f"| {case} | {tool} | {median:.2f} s | {max(times[i]):.2f} s | {ratio} |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
