#!/usr/bin/env python3
"""What each format's quality number means: size and PSNR of tarnwick-cli convert's output
for quality 0..100 on one photo, for JPEG, WebP, HEIC and AVIF, next to the source's size.

usage: bench/image/quality_table.py PHOTO [--cli build/tarnwick-cli] [--step 10]
         [--formats jpeg,webp,heic,avif] [--convert]
PSNR is ImageMagick's `compare -metric PSNR` of the output against the decoded source (what
the viewer saw before). --convert measures `convert -quality Q` instead, for comparison.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def psnr(reference, candidate):
    # The engine reads HEIC and AVIF as YCbCr: compare in sRGB.
    decoded = candidate + ".png"
    subprocess.run(["convert", candidate, "-colorspace", "sRGB", decoded], check=True)
    run = subprocess.run(["compare", "-metric", "PSNR", reference, decoded, "null:"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    text = run.stderr.strip().split()[0] if run.stderr.strip() else "nan"
    return float("inf") if text == "inf" else float(text)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("photo")
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "tarnwick-cli"))
    parser.add_argument("--step", type=int, default=10)
    parser.add_argument("--formats", default="jpeg,webp,heic,avif")
    parser.add_argument("--convert", action="store_true")
    args = parser.parse_args()
    photo = os.path.abspath(args.photo)
    cli = os.path.abspath(args.cli)
    work = tempfile.mkdtemp(prefix="tarnwick-quality-")
    try:
        reference = os.path.join(work, "reference.png")
        subprocess.run(["convert", photo, reference], check=True)
        source = os.path.getsize(photo)
        print(f"source: {os.path.basename(photo)}, {source / 1e6:.2f} MB")
        print(f"{'format':6} {'quality':>7} {'MB':>7} {'x source':>8} {'PSNR dB':>8}")
        qualities = sorted(set(list(range(0, 101, args.step)) + [90]))
        for fmt in args.formats.split(","):
            for q in qualities:
                out = os.path.join(work, "out")
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                if args.convert:
                    target = os.path.join(out, f"o.{fmt}")
                    subprocess.run(["convert", photo, "-quality", str(q), target], check=True)
                else:
                    subprocess.run([cli, "convert", "--format", fmt, "--quality", str(q), photo,
                                    "-o", out], check=True, stdout=subprocess.DEVNULL)
                    target = os.path.join(out, os.listdir(out)[0])
                size = os.path.getsize(target)
                print(f"{fmt:6} {q:7} {size / 1e6:7.3f} {size / source:8.2f} "
                      f"{psnr(reference, target):8.2f}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
