#!/usr/bin/env python3
"""Rotate 90 of real JPEG photos (Debian's mate-backgrounds wallpapers): tarnwick-cli against
`jpegtran -rotate 90 -perfect -copy none` in the same run, wall time (median of --runs),
output size, and the PSNR of our decoded output against jpegtran's (inf: the same pixels).
Files whose sides are not whole MCUs are re-encoded by tarnwick-cli and refused by
jpegtran -perfect; they are listed with our time only."""
import argparse, glob, os, statistics, subprocess, tempfile, time

def timed(cmd, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default="build/tarnwick-cli")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--photos", default="/usr/share/backgrounds/mate/**/*.jpg")
    a = ap.parse_args()
    cli = os.path.abspath(a.cli)
    rows, ratios, fallbacks = [], [], []
    with tempfile.TemporaryDirectory() as tmp:
        for photo in sorted(glob.glob(a.photos, recursive=True)):
            ours = os.path.join(tmp, "ours.jpg")
            peer = os.path.join(tmp, "peer.jpg")
            t_ours = timed([cli, "--quiet", "rotate", "--rotation", "90", photo, "-o", ours], a.runs)
            perfect = subprocess.run(["jpegtran", "-rotate", "90", "-perfect", "-copy", "none",
                                      "-outfile", peer, photo], stderr=subprocess.DEVNULL).returncode == 0
            name = os.path.relpath(photo, "/usr/share/backgrounds/mate")
            if not perfect:
                fallbacks.append((name, t_ours))
                continue
            t_peer = timed(["jpegtran", "-rotate", "90", "-perfect", "-copy", "none",
                            "-outfile", peer, photo], a.runs)
            psnr = subprocess.run(["compare", "-metric", "PSNR", ours, peer, "null:"],
                                  capture_output=True, text=True).stderr.strip()
            rows.append((name, t_ours, t_peer, os.path.getsize(ours), os.path.getsize(peer), psnr))
            ratios.append(t_ours / t_peer)
    print("| photo | tarnwick-cli | jpegtran | ratio | size | jpegtran's | PSNR |")
    print("|---|---|---|---|---|---|---|")
    for n, to, tp, so, sp, p in rows:
        print(f"| {n} | {to:.3f} s | {tp:.3f} s | {to / tp:.2f} | {so / 1e6:.2f} MB | {sp / 1e6:.2f} MB | {p} |")
    if ratios:
        print(f"time ratio median {statistics.median(ratios):.2f}, worst {max(ratios):.2f} "
              f"over {len(ratios)} photos")
    for n, t in fallbacks:
        print(f"re-encoded (partial MCUs): {n} {t:.3f} s")

if __name__ == "__main__":
    main()
