#!/usr/bin/env python3
"""PDF to images and pdf-info side by side with mutool and pdfinfo, in one run.

usage: bench/pdf_render.py [--cli build/tarnwick-cli] [--before OTHER/tarnwick-cli]
                           [--runs 3] [--pages 100] [--only scaling,mutool,memory,info]

Real documents from Debian's documentation packages: the valgrind manual (valgrind), the
gnuplot manual (gnuplot-doc) and R's full reference manual (r-doc-pdf, 2415 pages); the
timed rows use their first PAGES pages (cut with qpdf), the memory rows the whole files.
Prints, each figure as the median and the worst of RUNS interleaved runs (ours and the
peer's taken in turn, so a busy machine slows both alike):
- scaling: PNG and JPEG at scales 1, 2 and 4 pinned to 1, 2, 4 and 8 cores (taskset), the
  speed-up against one core as a multiple of N;
- against mutool: eight `mutool draw` processes on 8 cores, each drawing an eighth of the
  pages (mutool writes no JPEG: both formats are compared with its PNG);
- memory: peak resident size (GNU time, the CLI and its worker) on 8 cores for 10 pages
  and for the whole document (scale 4 only for the manuals of at most 1000 pages), against
  the largest of the eight mutool processes;
- pdf-info and check-protection against pdfinfo, on the 675-page manual that
  bench/pdf/make_manual.py makes (fonts embedded) and on the real manuals.
The load average is printed before and after: other work on the machine shows there.
Needs mutool (mupdf-tools), pdfinfo (poppler-utils), qpdf, gs, taskset and GNU time.
"""
import argparse
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DOCS = {"valgrind": "/usr/share/doc/valgrind/valgrind_manual.pdf.gz",
        "gnuplot": "/usr/share/doc/gnuplot/gnuplot.pdf",
        "fullrefman": "/usr/share/R/doc/manual/fullrefman.pdf"}
HERE = os.path.dirname(os.path.abspath(__file__))


def run(command, **kw):
    return subprocess.run(command, check=True, **kw)


def wall(command, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def interleaved(commands, runs, out):
    """Median and worst wall time of each command, run in turn."""
    times = {k: [] for k in commands}
    for _ in range(runs):
        for key, command in commands.items():
            times[key].append(wall(command, out))
    return {k: (statistics.median(v), max(v)) for k, v in times.items()}


def peak_mib(command, out):
    """Peak resident size in MiB of a command and the children it waits for."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    rss = os.path.join(out, "..", "rss")
    run(["/usr/bin/time", "-f", "%M", "-o", rss] + command, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    with open(rss) as f:
        return int(f.read().split()[-1]) / 1024


def pages_of(path):
    for line in run(["pdfinfo", path], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    raise RuntimeError(f"no page count for {path}")


def pin(cores):
    return ["taskset", "-c", f"0-{cores - 1}"]


def ours(cli, doc, fmt, scale, out):
    return [cli, "pdf-to-images", "--format", fmt, "--scale", str(scale), doc, "-o", out]


def mutool_group(doc, scale, out, processes=8):
    """A shell line running `processes` mutool draws on consecutive page ranges."""
    pages = pages_of(doc)
    parts = []
    for i in range(processes):
        first, last = i * pages // processes + 1, (i + 1) * pages // processes
        if first <= last:
            parts.append(f"mutool draw -q -r {72 * scale} -o {out}/p{i}-%d.png {doc} "
                         f"{first}-{last} &")
    return ["bash", "-c", " ".join(parts) + " wait"]


def mutool_peak(doc, scale, out):
    """The largest peak of one of the eight mutool processes, in MiB."""
    pages = pages_of(doc)
    worst = 0.0
    for i in range(8):
        first, last = i * pages // 8 + 1, (i + 1) * pages // 8
        worst = max(worst, peak_mib(pin(8) + ["mutool", "draw", "-q", "-r", str(72 * scale),
                                              "-o", f"{out}/p-%d.png", doc, f"{first}-{last}"],
                                    out))
    return worst


def fmt_time(t):
    return f"{t[0]:6.2f} s (≤{t[1]:5.2f})"


def scaling(args, docs, out):
    print(f"== scaling on {args.pages} pages of valgrind: median (worst) of {args.runs}")
    doc = docs["valgrind"]
    for fmt in ("png", "jpeg"):
        for scale in (1, 2, 4):
            commands = {n: pin(n) + ours(args.cli, doc, fmt, scale, out) for n in (1, 2, 4, 8)}
            t = interleaved(commands, args.runs, out)
            row = "  ".join(f"{n}: {t[n][0]:5.2f} s (≤{t[n][1]:5.2f})" for n in commands)
            ups = " ".join(f"{t[1][0] / t[n][0] / n:4.2f}" for n in (2, 4, 8))
            print(f"  {fmt:4} scale {scale}  {row}   × N at 2/4/8: {ups}")
    print()


def against_mutool(args, docs, out):
    print(f"== 8 cores against eight mutool draw processes, {args.pages} pages")
    for name in ("valgrind", "gnuplot", "fullrefman"):
        doc = docs[name]
        for scale in (1, 2, 4):
            commands = {"png": pin(8) + ours(args.cli, doc, "png", scale, out),
                        "jpeg": pin(8) + ours(args.cli, doc, "jpeg", scale, out),
                        "mutool": pin(8) + mutool_group(doc, scale, out)}
            if args.before:
                commands["before"] = pin(8) + ours(args.before, doc, "png", scale, out)
            t = interleaved(commands, args.runs, out)
            line = (f"  {name:10} scale {scale}  PNG {fmt_time(t['png'])}  JPEG "
                    f"{fmt_time(t['jpeg'])}  mutool {fmt_time(t['mutool'])}  ratio PNG "
                    f"{t['png'][0] / t['mutool'][0]:4.2f} JPEG {t['jpeg'][0] / t['mutool'][0]:4.2f}")
            if args.before:
                line += f"  before PNG {fmt_time(t['before'])}"
            print(line)
    print()


def memory(args, whole, out):
    print("== peak memory on 8 cores, PNG (JPEG at scale 2): 10 pages and the whole document")
    for name, doc in whole.items():
        ten = os.path.join(out, "..", f"{name}-10.pdf")
        run(["qpdf", "--empty", "--pages", doc, "1-10", "--", ten])
        n = pages_of(doc)
        for fmt, scale in (("png", 1), ("png", 2), ("jpeg", 2), ("png", 4)):
            if scale == 4 and n > 1000:
                continue  # minutes on one page thread; the shorter manuals show it
            small = peak_mib(pin(8) + ours(args.cli, ten, fmt, scale, out), out)
            big = peak_mib(pin(8) + ours(args.cli, doc, fmt, scale, out), out)
            line = f"  {name:10} {fmt:4} scale {scale}  10 pages {small:6.1f} MiB  {n} pages {big:6.1f} MiB"
            if args.before:
                line += f"  before {peak_mib(pin(8) + ours(args.before, doc, fmt, scale, out), out):6.1f} MiB"
            if fmt == "png" and scale == 2:
                line += f"  (one of eight mutools: {mutool_peak(doc, scale, out):5.1f} MiB)"
            print(line)
    print()


def info(args, whole, work):
    print(f"== pdf-info and check-protection against pdfinfo: median (worst) of {args.runs * 7} ms")
    manual = os.path.join(work, "manual-675.pdf")
    with open(os.path.join(work, "m.ps"), "w") as ps:
        run([sys.executable, os.path.join(HERE, "pdf", "make_manual.py"), "675", "embedded"],
            stdout=ps)
    run(["gs", "-q", "-sDEVICE=pdfwrite", "-dSubsetFonts=false", "-o", manual,
         os.path.join(work, "m.ps")])
    for name, doc in [("manual-675", manual)] + list(whole.items()):
        commands = {"info": [args.cli, "pdf-info", doc], "check": [args.cli, "check-protection", doc],
                    "pdfinfo": ["pdfinfo", doc]}
        if args.before:
            commands["before"] = [args.before, "pdf-info", doc]
        answer = run(commands["info"], capture_output=True, text=True).stdout
        if f'"pageCount":{pages_of(doc)}' not in answer:
            sys.exit(f"{doc}: pdf-info says {answer.strip()}, pdfinfo {pages_of(doc)} pages")
        t = interleaved(commands, args.runs * 7, os.path.join(work, "out"))
        ms = {k: (v[0] * 1000, v[1] * 1000) for k, v in t.items()}
        line = (f"  {name:10} {pages_of(doc):5} pages  pdf-info {ms['info'][0]:5.1f} ms "
                f"(≤{ms['info'][1]:5.1f})  check-protection {ms['check'][0]:5.1f} ms "
                f"(≤{ms['check'][1]:5.1f})  pdfinfo {ms['pdfinfo'][0]:5.1f} ms "
                f"(≤{ms['pdfinfo'][1]:5.1f})  ratio {ms['info'][0] / ms['pdfinfo'][0]:4.2f} / "
                f"{ms['check'][0] / ms['pdfinfo'][0]:4.2f}")
        if args.before:
            line += f"  before {ms['before'][0]:5.1f} ms"
        print(line)
    print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(HERE, "..", "build", "tarnwick-cli"))
    parser.add_argument("--before", help="an earlier build's tarnwick-cli, timed alongside")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--pages", type=int, default=100)
    parser.add_argument("--only", default="scaling,mutool,memory,info")
    args = parser.parse_args()
    args.cli = os.path.abspath(args.cli)
    if args.before:
        args.before = os.path.abspath(args.before)
    if os.cpu_count() < 8:
        sys.exit("the figures need 8 cores")
    work = tempfile.mkdtemp(prefix="tarnwick-pdf-render-")
    try:
        whole, docs = {}, {}
        for name, path in DOCS.items():
            if not os.path.exists(path):
                sys.exit(f"missing {path}: install valgrind, gnuplot-doc and r-doc-pdf")
            if path.endswith(".gz"):
                plain = os.path.join(work, name + ".pdf")
                with gzip.open(path) as src, open(plain, "wb") as dst:
                    shutil.copyfileobj(src, dst)
                path = plain
            whole[name] = path
            docs[name] = os.path.join(work, f"{name}-{args.pages}.pdf")
            run(["qpdf", "--empty", "--pages", path, f"1-{args.pages}", "--", docs[name]])
        out = os.path.join(work, "out")
        print(f"load average before: {' '.join(f'{x:.1f}' for x in os.getloadavg())} "
              f"({os.cpu_count()} cores)")
        parts = args.only.split(",")
        if "scaling" in parts:
            scaling(args, docs, out)
        if "mutool" in parts:
            against_mutool(args, docs, out)
        if "memory" in parts:
            memory(args, whole, out)
        if "info" in parts:
            info(args, whole, work)
        print(f"load average after: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
