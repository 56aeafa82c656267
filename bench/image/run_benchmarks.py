#!/usr/bin/env python3
"""Image benchmarks: tarnwick-cli against ImageMagick's convert (and vipsthumbnail for the
resize) on the same fixtures, in one run. Prints the median wall time of each and the ratio.

usage: bench/image/run_benchmarks.py [--cli build/tarnwick-cli] [--runs 5]
Fixtures (4000 x 3000 photo-like JPEG and PNG) are made in a temporary folder.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command, runs, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)  # warm-up
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "tarnwick-cli"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"tarnwick-cli not found at {cli} (build it, or pass --cli)")

    work = tempfile.mkdtemp(prefix="tarnwick-bench-")
    try:
        print("making fixtures (4000 x 3000)...", flush=True)
        subprocess.run(["convert", "-size", "4000x3000", "-seed", "7", "plasma:fractal", "-blur", "0x1",
                        "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "92", "photo.jpg"],
                       cwd=work, check=True)
        subprocess.run(["convert", "photo.jpg", "photo.png"], cwd=work, check=True)
        # 5 MB of "data:" words without a comma: once a scan to the end from each of them.
        with open(os.path.join(work, "data-words.svg"), "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300"><!-- ')
            f.write("data:" * 1_000_000)
            f.write(' --><rect width="400" height="300" fill="teal"/></svg>')
        out = os.path.join(work, "out")

        def ours(*rest):
            return [cli, *rest, "-o", out]

        cases = [
            ("start-up only (fixed cost of each run)", [cli, "--help"],
             [("convert", ["convert", "-version"])]),
            ("resize 4000x3000 JPEG -> 800x800 WebP",
             ours("resize", "--width", "800", "--height", "800", "--format", "webp", "photo.jpg"),
             [("convert", ["convert", "photo.jpg", "-resize", "800x800", "-quality", "90", "o1.webp"]),
              ("vipsthumbnail", ["vipsthumbnail", "photo.jpg", "-s", "800x800", "-o", "o2.webp[Q=90]"])]),
            ("convert JPEG -> PNG (quality 90)",
             ours("convert", "--format", "png", "--quality", "90", "photo.jpg"),
             [("convert", ["convert", "photo.jpg", "-quality", "90", "o3.png"])]),
            # Quality 90 is the encoders' 50 (HEIC) and 80 (AVIF): see quality_table.py.
            ("convert JPEG -> HEIC (quality 90)",
             ours("convert", "--format", "heic", "--quality", "90", "photo.jpg"),
             [("convert q90", ["convert", "photo.jpg", "-quality", "90", "o8.heic"]),
              ("convert q50", ["convert", "photo.jpg", "-quality", "50", "o9.heic"])]),
            ("convert PNG -> AVIF (quality 90)",
             ours("convert", "--format", "avif", "--quality", "90", "photo.png"),
             [("convert q90", ["convert", "photo.png", "-quality", "90", "o4.avif"]),
              ("convert q80", ["convert", "photo.png", "-quality", "80", "o10.avif"])]),
            ("convert 5 MB SVG of data: words -> PNG",
             ours("convert", "--format", "png", "data-words.svg"),
             [("convert", ["convert", "data-words.svg", "o7.png"])]),
            ("rotate 90 PNG (drawing surface)",
             ours("rotate", "--rotation", "90", "photo.png"),
             [("convert", ["convert", "photo.png", "-rotate", "90", "o5.png"])]),
            ("rotate 90 JPEG (drawing surface)",
             ours("rotate", "--rotation", "90", "photo.jpg"),
             [("convert", ["convert", "photo.jpg", "-rotate", "90", "o6.jpg"])]),
        ]
        print(f"median of {args.runs} runs, wall time\n")
        print(f"{'case':42} {'tarnwick':>9} {'tool':>14} {'tool time':>9} {'ratio':>7}")
        for name, command, references in cases:
            shutil.rmtree(out, ignore_errors=True)
            mine = timed(command, args.runs, work)
            for tool, reference in references:
                theirs = timed(reference, args.runs, work)
                print(f"{name:42} {mine:8.3f}s {tool:>14} {theirs:8.3f}s {mine / theirs:6.2f}x", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
