#!/usr/bin/env python3
"""Resize benchmark: JPEG photos of 1, 12 and 150 megapixels reduced to fit 800 x 800 (WebP at
quality 90) by tarnwick-cli, vipsthumbnail and convert with a JPEG size hint, in one run.
Prints the median wall time, the ratio to vipsthumbnail, the peak memory (the largest process
of the tool, the worker for tarnwick-cli) and the PSNR of each tool's reduction (written as
PNG) against a full-decode Lanczos-3 reduction made by `vips resize --gap 0`.

usage: bench/image/resize_benchmark.py [--cli build/tarnwick-cli] [--runs 5] [--sizes 1,12,150]
The photos are drawn in a temporary folder (plasma, sensor noise, an edge); the 150 MP one is
a 3 x 4 mosaic of 12.5 MP tiles, joined by vips without holding it.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PHOTOS = {1: (1224, 816), 12: (4000, 3000), 150: (15000, 10000)}
TARGET = 800
HINT = 2 * TARGET  # the usual size hint: twice the target


def draw(path, w, h, seed, cwd):
    subprocess.run(["convert", "-size", f"{w}x{h}", "-seed", str(seed), "plasma:fractal", "-blur", "0x1",
                    "-attenuate", "0.3", "+noise", "Gaussian", "-fill", "none", "-stroke", "black",
                    "-strokewidth", "3", "-draw", f"line 0,0 {w},{h}", "-quality", "92", path],
                   cwd=cwd, check=True)


def make_photo(mp, cwd):
    w, h = PHOTOS[mp]
    path = f"photo-{mp}mp.jpg"
    if mp != 150:
        draw(path, w, h, 7, cwd)
        return path
    draw("tile.jpg", 5000, 2500, 11, cwd)
    for name, op in (("tile-h.jpg", ["flip", "horizontal"]), ("tile-v.jpg", ["flip", "vertical"]),
                     ("tile-r.jpg", ["rot", "d180"])):
        subprocess.run(["vips", op[0], "tile.jpg", name + "[Q=92]", op[1]], cwd=cwd, check=True)
    order = "tile tile-h tile-v tile-r tile-h tile tile-r tile-v tile-v tile-r tile tile-h".split()
    subprocess.run(["vips", "arrayjoin", " ".join(t + ".jpg" for t in order), path + "[Q=92]",
                    "--across", "3"], cwd=cwd, check=True)
    return path


def run(command, cwd):
    """Wall time and peak memory (MiB) of one run: the peak of the process or of the
    descendants it waited for, whichever is larger."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    err = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed: {err.strip()}")
    return elapsed, usage.ru_maxrss / 1024


def timed(command, runs, cwd, before=None):
    if before:
        before()
    run(command, cwd)  # warm-up
    times, peaks = [], []
    for _ in range(runs):
        if before:
            before()
        t, m = run(command, cwd)
        times.append(t)
        peaks.append(m)
    return statistics.median(times), max(peaks)


def size_of(path):
    out = subprocess.run(["vipsheader", "-f", "width", path], capture_output=True, text=True, check=True)
    w = int(out.stdout)
    out = subprocess.run(["vipsheader", "-f", "height", path], capture_output=True, text=True, check=True)
    return w, int(out.stdout)


def psnr(reference, path, cwd):
    out = subprocess.run(["compare", "-metric", "PSNR", reference, path, "null:"], capture_output=True,
                         text=True, cwd=cwd)
    match = re.match(r"[\d.]+|inf", out.stderr.strip())
    return float(match.group(0)) if match and match.group(0) != "inf" else float("inf")


def reference_for(photo, src, out, cwd, cache):
    """A full-decode Lanczos-3 reduction of the photo to exactly the size of `out`."""
    w, h = size_of(os.path.join(cwd, out))
    key = (photo, w, h)
    if key not in cache:
        ref = f"ref-{len(cache)}.png"
        subprocess.run(["vips", "resize", photo, ref, repr(w / src[0]), "--vscale", repr(h / src[1]),
                        "--kernel", "lanczos3", "--gap", "0"], cwd=cwd, check=True)
        if size_of(os.path.join(cwd, ref)) != (w, h):
            subprocess.run(["convert", ref, "-resize", f"{w}x{h}!", ref], cwd=cwd, check=True)
        cache[key] = ref
    return cache[key]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "tarnwick-cli"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="1,12,150", help="megapixels, from 1, 12, 150")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"tarnwick-cli not found at {cli} (build it, or pass --cli)")
    sizes = [int(s) for s in args.sizes.split(",")]

    work = tempfile.mkdtemp(prefix="tarnwick-resize-bench-")
    try:
        out = os.path.join(work, "out")

        def clear():
            shutil.rmtree(out, ignore_errors=True)

        def tools(photo, fmt):
            suffix = "[Q=90]" if fmt == "webp" else ""
            return [
                ("tarnwick", [cli, "resize", "--width", str(TARGET), "--height", str(TARGET), "--format", fmt,
                              photo, "-o", out + "/"]),
                ("vipsthumbnail", ["vipsthumbnail", photo, "-s", f"{TARGET}x{TARGET}", "-o",
                                   f"vips.{fmt}{suffix}"]),
                (f"convert jpeg:size={HINT}", ["convert", "-define", f"jpeg:size={HINT}x{HINT}", photo,
                                                "-resize", f"{TARGET}x{TARGET}", "-quality", "90",
                                                f"convert.{fmt}"]),
            ]

        def written(tool, photo, fmt):
            if tool == "tarnwick":
                base = os.path.splitext(photo)[0]
                return os.path.join("out", f"{base}-resized.{fmt}")
            return f"{'vips' if tool == 'vipsthumbnail' else 'convert'}.{fmt}"

        print(f"fit {TARGET} x {TARGET}, WebP quality 90; median of {args.runs} runs, wall time; "
              f"PSNR of the PNG output against a full-decode Lanczos-3 reduction\n")
        print(f"{'photo':>8} {'tool':24} {'time':>8} {'x vips':>7} {'peak MiB':>9} {'PSNR dB':>8}")
        references = {}
        for mp in sizes:
            print(f"drawing the {mp} MP photo...", file=sys.stderr, flush=True)
            photo = make_photo(mp, work)
            src = size_of(os.path.join(work, photo))
            rows = []
            for tool, command in tools(photo, "webp"):
                runs = args.runs if mp < 150 else max(3, args.runs // 2)
                t, peak = timed(command, runs, work, clear if tool == "tarnwick" else None)
                rows.append((tool, t, peak))
            quality = {}
            for tool, command in tools(photo, "png"):
                clear()
                run(command, work)
                made = written(tool, photo, "png")
                quality[tool] = psnr(reference_for(photo, src, made, work, references), made, work)
            vips_time = next(t for tool, t, _ in rows if tool == "vipsthumbnail")
            for tool, t, peak in rows:
                print(f"{str(mp) + ' MP':>8} {tool:24} {t:7.3f}s {t / vips_time:6.2f}x {peak:9.0f} "
                      f"{quality[tool]:8.2f}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
