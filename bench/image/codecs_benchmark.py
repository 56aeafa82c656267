#!/usr/bin/env python3
"""Image outputs side by side with the standard encoders, on real photos.

usage: bench/image/codecs_benchmark.py [--cli build/tarnwick-cli] [--runs 5]
         [--photos PATH,PATH] [--rows jpeg,heic,avif,png,webp,probe]

Every row runs tarnwick-cli and its peer alternately, --runs times, each as its own process
under /usr/bin/time: the median and worst wall time, the ratio of the medians (below 1.0:
tarnwick-cli is quicker), the output sizes and their ratio, the PSNR of lossy outputs
against the decoded source (compare -metric PSNR, sRGB) and the peak memory (the largest
process of the command: for a pipeline, its larger side). The machine's load is printed
before and after: other work on it moves the times, not the sizes.

Every tool reads the photo without its metadata (jpegtran -copy none), which cjpeg and cwebp
would drop. Rows: JPEG compress at quality 75 against `djpeg | cjpeg -quality 75 -optimize` with the
source's chroma sampling; HEIC and AVIF at the default quality against heif-enc's default;
PNG against convert and `vips copy`; WebP at quality 90 against cwebp -q 90; the probe of a
150 MP JPEG (a photo scaled up by vips) against identify and vipsheader.
Photos: Debian's mate-backgrounds wallpapers (/usr/share/backgrounds/mate).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

MATE = "/usr/share/backgrounds/mate"
DEFAULT_PHOTOS = [f"{MATE}/nature/Wood.jpg", f"{MATE}/abstract/Elephants_5640x3172.jpg"]


def timed(command, cwd):
    """(wall seconds, peak MiB) of one run of a shell command."""
    run = subprocess.run(["/usr/bin/time", "-f", "@@ %e %M", "sh", "-c", command], cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"failed: {command}\n{run.stderr}")
    line = [l for l in run.stderr.splitlines() if l.startswith("@@ ")][-1].split()
    return float(line[1]), float(line[2]) / 1024


def psnr(reference_png, candidate, cwd):
    decoded = os.path.join(cwd, "psnr.png")
    subprocess.run(["convert", candidate, "-colorspace", "sRGB", decoded], check=True)
    run = subprocess.run(["compare", "-metric", "PSNR", reference_png, decoded, "null:"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    text = run.stderr.strip().split()[0] if run.stderr.strip() else "nan"
    return float("inf") if text == "inf" else float(text)


def sampling(photo):
    out = subprocess.run(["identify", "-format", "%[jpeg:sampling-factor]", photo],
                         capture_output=True, text=True).stdout
    return ",".join(out.split(",")[:1]) or "2x2"


def load():
    return open("/proc/loadavg").read().split()[0]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "tarnwick-cli"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--photos", default=",".join(DEFAULT_PHOTOS))
    parser.add_argument("--rows", default="jpeg,heic,avif,png,webp,probe")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    rows = args.rows.split(",")
    work = tempfile.mkdtemp(prefix="tarnwick-codecs-")
    print(f"load {load()} at start, {os.cpu_count()} cores, {args.runs} interleaved runs")
    print(f"{'case':34} {'tool':22} {'median':>8} {'worst':>8} {'ratio':>6} {'MB':>8} "
          f"{'x':>5} {'PSNR':>6} {'peak MiB':>8}")
    try:
        cases = []
        for photo in args.photos.split(","):
            name = os.path.basename(photo)
            # cjpeg and cwebp drop the metadata: every tool gets a copy without it (the same
            # DCT coefficients, progressive where the photo is).
            src = os.path.join(work, "src-" + name)
            interlace = subprocess.run(["identify", "-format", "%[interlace]", photo],
                                       capture_output=True, text=True).stdout
            with open(src, "wb") as f:
                subprocess.run(["jpegtran", "-copy", "none"]
                               + (["-progressive"] if interlace == "JPEG" else []) + [photo],
                               stdout=f, check=True)
            ref = src + ".png"
            subprocess.run(["convert", src, ref], check=True)
            s = sampling(src)
            out = lambda tag: os.path.join(work, f"{tag}")
            ours = lambda fmt, q, tag: (
                f"'{cli}' --quiet {'compress' if fmt == 'jpeg' else 'convert'} --format {fmt} "
                + (f"--quality {q} " if q else "") + f"'{src}' -o '{out(tag)}'")
            if "jpeg" in rows:
                cases.append((f"{name} JPEG q75", True, ref, [
                    ("tarnwick-cli", ours("jpeg", 75, "t.jpg"), out("t.jpg")),
                    ("djpeg|cjpeg -optimize",
                     f"djpeg '{src}' | cjpeg -quality 75 -optimize -sample {s} > '{out('c.jpg')}'",
                     out("c.jpg"))]))
            for fmt in ("heic", "avif"):
                if fmt in rows:
                    cases.append((f"{name} {fmt.upper()} default", True, ref, [
                        ("tarnwick-cli", ours(fmt, None, f"t.{fmt}"), out(f"t.{fmt}")),
                        ("heif-enc", f"heif-enc '{src}' -o '{out('h.' + fmt)}' > /dev/null",
                         out("h." + fmt))]))
            if "png" in rows:
                cases.append((f"{name} PNG", False, ref, [
                    ("tarnwick-cli", ours("png", None, "t.png"), out("t.png")),
                    ("convert", f"convert '{src}' '{out('c.png')}'", out("c.png")),
                    ("vips copy", f"vips copy '{src}' '{out('v.png')}'", out("v.png"))]))
            if "webp" in rows:
                cases.append((f"{name} WebP q90", True, ref, [
                    ("tarnwick-cli", ours("webp", 90, "t.webp"), out("t.webp")),
                    ("cwebp -q 90", f"cwebp -quiet -q 90 '{src}' -o '{out('w.webp')}'",
                     out("w.webp"))]))
        if "probe" in rows:
            big = os.path.join(work, "150mp.jpg")
            subprocess.run(["vips", "resize", args.photos.split(",")[-1], big + "[Q=90]", "2.9"],
                           check=True)
            cases.append(("probe 150 MP JPEG", None, None, [
                ("tarnwick-cli", f"'{cli}' probe '{big}'", None),
                ("identify", f"identify '{big}'", None),
                ("vipsheader", f"vipsheader '{big}'", None)]))
        for label, lossy, ref, tools in cases:
            times = {t[0]: [] for t in tools}
            peaks = {t[0]: 0.0 for t in tools}
            for _ in range(args.runs):
                for tool, command, _path in tools:
                    t, m = timed(command, work)
                    times[tool].append(t)
                    peaks[tool] = max(peaks[tool], m)
            first = statistics.median(times[tools[0][0]])
            first_size = os.path.getsize(tools[0][2]) if tools[0][2] else None
            for tool, _command, path in tools:
                median = statistics.median(times[tool])
                size = os.path.getsize(path) if path else None
                cells = [f"{label:34}", f"{tool:22}", f"{median:7.3f}s", f"{max(times[tool]):7.3f}s",
                         f"{first / max(median, 0.001):6.2f}" if tool != tools[0][0] else f"{'':6}",
                         f"{size / 1e6:8.3f}" if size else f"{'':8}",
                         f"{first_size / size:5.2f}" if size and tool != tools[0][0] else f"{'':5}",
                         f"{psnr(ref, path, work):6.2f}" if lossy and path else f"{'':6}",
                         f"{peaks[tool]:8.0f}"]
                print(" ".join(cells), flush=True)
        print(f"load {load()} at the end; ratio and x: tarnwick-cli over the peer")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
