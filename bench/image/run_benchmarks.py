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


def timed(command, runs, cwd, out=None):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)  # warm-up
    times = []
    for _ in range(runs):
        if out:
            shutil.rmtree(out, ignore_errors=True)  # one output file to measure, not numbered copies
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def make_screenshot(path):
    """A 1920 x 1080 window-like drawing: flat panels, a title bar, buttons, 40 lines of text."""
    draw = ["fill '#f3f3f3' rectangle 0,0 1920,1080", "fill '#2b579a' rectangle 0,0 1920,48",
            "fill '#ffffff' rectangle 260,70 1900,1060", "fill '#e1e1e1' rectangle 0,48 240,1080"]
    draw += [f"fill '#c8c8c8' roundrectangle 20,{80 + i * 60} 220,{120 + i * 60} 6,6" for i in range(12)]
    command = ["convert", "-size", "1920x1080", "xc:white", "-draw", " ".join(draw),
               "-pointsize", "15", "-fill", "#222222"]
    for i in range(40):
        command += ["-annotate", f"+290+{100 + i * 24}",
                    f"Line {i}: The quick brown fox jumps over the lazy dog, 0123456789, settings, files."]
    command += ["-depth", "8", path]
    subprocess.run(command, check=True)


def size_of(path):
    if os.path.isdir(path):
        return sum(os.path.getsize(os.path.join(path, f)) for f in os.listdir(path))
    return os.path.getsize(path) if os.path.exists(path) else 0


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
        make_screenshot(os.path.join(work, "screenshot.png"))
        # 5 MB of "data:" words without a comma: once a scan to the end from each of them.
        with open(os.path.join(work, "data-words.svg"), "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300"><!-- ')
            f.write("data:" * 1_000_000)
            f.write(' --><rect width="400" height="300" fill="teal"/></svg>')
        out = os.path.join(work, "out")

        def ours(*rest):
            return [cli, *rest, "-o", out + "/"]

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
            # Quality 90 is the encoders' 50 (HEIC and AVIF): see codecs_benchmark.py.
            ("convert JPEG -> HEIC (quality 90)",
             ours("convert", "--format", "heic", "--quality", "90", "photo.jpg"),
             [("convert q90", ["convert", "photo.jpg", "-quality", "90", "o8.heic"]),
              ("convert q50", ["convert", "photo.jpg", "-quality", "50", "o9.heic"])]),
            ("convert screenshot PNG -> PNG (quality 90)",
             ours("convert", "--format", "png", "--quality", "90", "screenshot.png"),
             [("convert", ["convert", "screenshot.png", "-quality", "90", "o8.png"])]),
            ("convert PNG -> AVIF (quality 90)",
             ours("convert", "--format", "avif", "--quality", "90", "photo.png"),
             [("convert q90", ["convert", "photo.png", "-quality", "90", "o4.avif"]),
              ("convert q50", ["convert", "photo.png", "-quality", "50", "o10.avif"])]),
            ("convert 5 MB SVG of data: words -> PNG",
             ours("convert", "--format", "png", "data-words.svg"),
             [("convert", ["convert", "data-words.svg", "o7.png"])]),
            ("rotate 90 PNG (drawing surface)",
             ours("rotate", "--rotation", "90", "photo.png"),
             [("convert", ["convert", "photo.png", "-rotate", "90", "o5.png"])]),
            ("rotate 90 screenshot PNG (drawing surface)",
             ours("rotate", "--rotation", "90", "screenshot.png"),
             [("convert", ["convert", "screenshot.png", "-rotate", "90", "o9.png"])]),
            ("rotate 90 JPEG (drawing surface)",
             ours("rotate", "--rotation", "90", "photo.jpg"),
             [("convert", ["convert", "photo.jpg", "-rotate", "90", "o6.jpg"])]),
        ]
        print(f"median of {args.runs} runs, wall time\n")
        print(f"{'case':44} {'tarnwick':>9} {'tool':>14} {'tool time':>9} {'ratio':>7}"
              f" {'size':>9} {'tool size':>9} {'ratio':>6}")
        for name, command, references in cases:
            shutil.rmtree(out, ignore_errors=True)
            mine = timed(command, args.runs, work, out)
            for tool, reference in references:
                theirs = timed(reference, args.runs, work)
                line = f"{name:44} {mine:8.3f}s {tool:>14} {theirs:8.3f}s {mine / theirs:6.2f}x"
                # Output sizes where both wrote a PNG.
                theirs_out = os.path.join(work, reference[-1])
                if reference[-1].endswith(".png") and size_of(theirs_out) and size_of(out):
                    line += f" {size_of(out) / 1e6:7.2f}MB {size_of(theirs_out) / 1e6:7.2f}MB"
                    line += f" {size_of(out) / size_of(theirs_out):5.2f}x"
                print(line, flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
