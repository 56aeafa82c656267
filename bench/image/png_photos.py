#!/usr/bin/env python3
"""PNG outputs of real photos: tarnwick-cli's size and time against ImageMagick's convert
(its default PNG settings, quality 75), in the same run, for a conversion and a quarter turn.

usage: bench/image/png_photos.py [--cli build/tarnwick-cli] [--before OTHER/tarnwick-cli]
                                 [--runs 3] [PHOTO.jpg ...]
Without photos, takes the JPEG wallpapers of Debian's mate-backgrounds package and a
4000 x 3000 crop of its largest one (12 megapixels). Each is first written as PNG by convert;
that PNG is the input. With --before, an earlier build is measured in the same run too.
Prints per photo the size ratio and the time ratio (medians of RUNS),
then the median and the worst of each ratio. Pixels are checked to be identical.
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def timed(command, cwd, runs):
    run(command, cwd)  # warm-up
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        run(command, cwd)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def same_pixels(a, b, cwd):
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return r.stderr.strip().split()[0] == "0"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "tarnwick-cli"))
    parser.add_argument("--before", help="an earlier build's tarnwick-cli, measured alongside")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("photos", nargs="*")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"tarnwick-cli not found at {cli} (build it, or pass --cli)")
    work = tempfile.mkdtemp(prefix="tarnwick-png-photos-")
    photos = [os.path.abspath(p) for p in args.photos]
    if not photos:
        root = "/usr/share/backgrounds/mate"
        photos = sorted(glob.glob(f"{root}/nature/*.jpg") + glob.glob(f"{root}/abstract/*.jpg"))
        big = f"{root}/abstract/Elephants_5640x3172.jpg"
        if os.path.exists(big):
            run(["convert", big, "-crop", "4000x3000+800+100", "+repage", "-quality", "95",
                 "photo-12mp.jpg"], work)
            photos.append(os.path.join(work, "photo-12mp.jpg"))
    if not photos:
        sys.exit("no photos: install mate-backgrounds or name JPEG files")

    before = os.path.abspath(args.before) if args.before else None
    print(f"{'photo':34} {'case':8} {'ours KB':>9} {'convert KB':>10} {'size':>6} "
          f"{'ours s':>7} {'convert s':>9} {'time':>6}" + ("  before: size  time" if before else ""))
    ratios = {"convert": ([], [], [], []), "rotate": ([], [], [], [])}
    for photo in photos:
        name = os.path.splitext(os.path.basename(photo))[0]
        folder = os.path.join(work, name)
        os.makedirs(folder, exist_ok=True)
        run(["convert", photo, "in.png"], folder)
        cases = [
            ("convert", [cli, "convert", "--format", "png", "in.png", "-o", "ours.png"],
             ["convert", "in.png", "theirs.png"]),
            ("rotate", [cli, "rotate", "--rotation", "90", "in.png", "-o", "ours.png"],
             ["convert", "in.png", "-rotate", "90", "theirs.png"]),
        ]
        for case, ours, theirs in cases:
            earlier = ""
            if before:
                old = [before] + ours[1:-1] + ["before.png"]
                old_s = timed(old, folder, args.runs)
                old_size = os.path.getsize(os.path.join(folder, "before.png"))
            ours_s = timed(ours, folder, args.runs)
            theirs_s = timed(theirs, folder, args.runs)
            if not same_pixels("ours.png", "theirs.png", folder):
                sys.exit(f"{name} {case}: pixels differ")
            a = os.path.getsize(os.path.join(folder, "ours.png"))
            b = os.path.getsize(os.path.join(folder, "theirs.png"))
            ratios[case][0].append(a / b)
            ratios[case][1].append(ours_s / theirs_s)
            if before:
                ratios[case][2].append(old_size / b)
                ratios[case][3].append(old_s / theirs_s)
                earlier = f"  {old_size / b:12.3f} {old_s / theirs_s:5.3f}"
            print(f"{name:34} {case:8} {a / 1024:9.0f} {b / 1024:10.0f} {a / b:6.3f} "
                  f"{ours_s:7.3f} {theirs_s:9.3f} {ours_s / theirs_s:6.3f}" + earlier)
    print()
    for case, (size, speed, old, old_speed) in ratios.items():
        print(f"{case:8} size ratio median {statistics.median(size):.3f} worst {max(size):.3f}; "
              f"time ratio median {statistics.median(speed):.3f} worst {max(speed):.3f}" +
              (f"; before: size median {statistics.median(old):.3f} worst {max(old):.3f}, time "
               f"median {statistics.median(old_speed):.3f} worst {max(old_speed):.3f}"
               if old else ""))


if __name__ == "__main__":
    main()
