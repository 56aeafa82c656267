#!/usr/bin/env python3
"""The command line's fixed cost on PDF structure commands, against qpdf and pdfinfo in the
same run: pdf-info, merge of 20 and 200 one-page files, split of a manual. Each command RUNS
times, ours and the reference taken in turn; median and worst wall time, and the peak
resident size of the command with its children (the worker's share included).

usage: bench/pdf/cli_fixed_cost.py [--cli build/tarnwick-cli] [--runs 21] [--before]
--before also times the same CLI with the full worker serving every command
(TARNWICK_STRUCTURE_WORKER pointing at tarnwick-worker), which is how it ran before the
structure worker. Needs qpdf, pdfinfo, gs and Debian's gnuplot-doc and valgrind manuals; the 675-page manual
is made by make_manual.py (fonts embedded), as bench/pdf/run.sh makes it.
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

GNUPLOT = "/usr/share/doc/gnuplot/gnuplot.pdf"
VALGRIND = "/usr/share/doc/valgrind/valgrind_manual.pdf.gz"


def run(command, env=None):
    """Wall seconds of command."""
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                   check=True)
    return time.perf_counter() - start


def peak(command, env=None):
    """Peak resident KiB of command and the children it waited for, taken through GNU time
    (a child forked from this interpreter would count the interpreter's pages)."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "--", *command],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                            text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def fresh():
    """An empty output folder, so that every run writes the same names."""
    shutil.rmtree("out", ignore_errors=True)
    os.mkdir("out")


def summary(samples, peaks):
    walls = sorted(samples)
    return statistics.median(walls), walls[-1], statistics.median(peaks) / 1024


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "tarnwick-cli"))
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--before", action="store_true")
    parser.add_argument("--only", help="rows whose name contains this")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    full_worker = os.path.join(os.path.dirname(cli), "Tarnwick.app", "Contents", "MacOS",
                               "tarnwick-worker")
    work = tempfile.mkdtemp(prefix="tarnwick-fixed-cost-")
    try:
        os.chdir(work)
        shutil.copy(GNUPLOT, "gnuplot.pdf")
        with gzip.open(VALGRIND) as src, open("valgrind.pdf", "wb") as dst:
            shutil.copyfileobj(src, dst)
        os.mkdir("parts")
        subprocess.run(["qpdf", "--split-pages", "valgrind.pdf", "parts/v-%d.pdf"], check=True)
        parts = sorted(os.listdir("parts"), key=lambda n: int(n[2:-4]))
        small20 = [f"parts/{n}" for n in parts[:20]]
        small200 = [f"parts/{n}" for n in parts[:200]]
        os.mkdir("qparts")
        # The 675-page text manual of bench/pdf/run.sh, fonts embedded (gs).
        with open("m.ps", "w") as ps:
            subprocess.run([sys.executable, os.path.join(here, "make_manual.py"), "675",
                            "embedded"], stdout=ps, check=True)
        subprocess.run(["gs", "-q", "-sDEVICE=pdfwrite", "-dSubsetFonts=false", "-o", "e675.pdf",
                        "m.ps"], check=True)
        rows = [
            ("pdf-info, valgrind manual (397 pages)",
             [cli, "pdf-info", "valgrind.pdf"], ["pdfinfo", "valgrind.pdf"]),
            ("pdf-info, 675-page manual (gs, fonts embedded)",
             [cli, "pdf-info", "e675.pdf"], ["pdfinfo", "e675.pdf"]),
            ("pdf-info, one page", [cli, "pdf-info", small20[0]], ["pdfinfo", small20[0]]),
            ("check-protection, valgrind manual", [cli, "check-protection", "valgrind.pdf"],
             ["pdfinfo", "valgrind.pdf"]),
            ("merge 20 one-page files", [cli, "merge", *small20, "-o", "out/m.pdf"],
             ["qpdf", "--empty", "--pages", *small20, "--", "q.pdf"]),
            ("merge 200 one-page files", [cli, "merge", *small200, "-o", "out/m.pdf"],
             ["qpdf", "--empty", "--pages", *small200, "--", "q.pdf"]),
            ("merge gnuplot + valgrind", [cli, "merge", "gnuplot.pdf", "valgrind.pdf", "-o",
                                          "out/m.pdf"],
             ["qpdf", "--empty", "--pages", "gnuplot.pdf", "valgrind.pdf", "--", "q.pdf"]),
            ("split gnuplot (311 pages)", [cli, "split", "gnuplot.pdf", "-o", "out/"],
             ["qpdf", "--split-pages", "gnuplot.pdf", "qparts/p.pdf"]),
            ("split 675-page manual", [cli, "split", "e675.pdf", "-o", "out/"],
             ["qpdf", "--split-pages", "e675.pdf", "qparts/p.pdf"]),
        ]
        with_streams = lambda files: [("qpdf --object-streams=generate",
                                       ["qpdf", "--empty", "--object-streams=generate",
                                        "--pages", *files, "--", "q.pdf"])]
        extra = {"merge 20 one-page files": with_streams(small20),
                 "merge 200 one-page files": with_streams(small200),
                 "split gnuplot (311 pages)": [
            ("qpdf --object-streams=generate",
             ["qpdf", "--split-pages", "--object-streams=generate", "gnuplot.pdf",
              "qparts/p.pdf"])]}
        before_env = dict(os.environ, TARNWICK_STRUCTURE_WORKER=full_worker)
        print(f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}; medians of {args.runs}"
              " (worst), peak resident MiB")
        for name, ours, reference in rows:
            if args.only and args.only not in name:
                continue
            kinds = [("ours", ours, None)]
            if args.before:
                kinds.append(("full worker", ours, before_env))
            kinds.append((reference[0], reference, None))
            kinds += [(label, command, None) for label, command in extra.get(name, [])]
            samples = {label: [] for label, _, _ in kinds}
            peaks = {label: [] for label, _, _ in kinds}
            for i in range(args.runs):
                for label, command, env in kinds:
                    if i < 3:
                        fresh()
                        peaks[label].append(peak(command, env))
                    fresh()
                    samples[label].append(run(command, env))
            ref = summary(samples[reference[0]], peaks[reference[0]])
            cells = []
            for label, _, _ in kinds:
                median, worst, resident = summary(samples[label], peaks[label])
                cells.append(f"{label} {median * 1000:.1f} ms ({worst * 1000:.1f}),"
                             f" {resident:.1f} MiB, {median / ref[0]:.2f}x")
            print(f"{name}: " + "; ".join(cells))
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
