#!/usr/bin/env python3
"""pdf-info and check-protection of tarnwick-cli against poppler's pdfinfo on real manuals,
in the same run: each command RUNS times, taken in turn, median and worst wall time.

usage: bench/pdf/pdf_info.py [--cli build/tarnwick-cli] [--before OTHER/tarnwick-cli]
                            [--runs 21] [MANUAL.pdf ...]
Without manuals, takes the PDF manuals of Debian's documentation packages that are installed
(asymptote, gnuplot, valgrind, R). A one-page PDF cut from the first shows the fixed cost of
starting the sandboxed worker, which every command pays. Page counts must agree with pdfinfo's.
With --before, an earlier build's pdf-info is timed in the same run too.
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

MANUALS = ["/usr/share/doc/asymptote/asymptote.pdf", "/usr/share/doc/gnuplot/gnuplot.pdf",
           "/usr/share/doc/valgrind/valgrind_manual.pdf.gz", "/usr/share/R/doc/manual/R-exts.pdf",
           "/usr/share/R/doc/manual/fullrefman.pdf"]


def output(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def pages_by_pdfinfo(path):
    for line in output(["pdfinfo", path]).splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    raise RuntimeError(f"pdfinfo gave no page count for {path}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(here, "..", "..", "build", "tarnwick-cli"))
    parser.add_argument("--before", help="an earlier build's tarnwick-cli, timed alongside")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("manuals", nargs="*")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"tarnwick-cli not found at {cli} (build it, or pass --cli)")
    work = tempfile.mkdtemp(prefix="tarnwick-pdf-info-")
    try:
        manuals = []
        for path in args.manuals or MANUALS:
            if not os.path.exists(path):
                continue
            if path.endswith(".gz"):
                plain = os.path.join(work, os.path.basename(path)[:-3])
                with gzip.open(path) as src, open(plain, "wb") as dst:
                    shutil.copyfileobj(src, dst)
                path = plain
            manuals.append(path)
        if not manuals:
            sys.exit("no manuals: install a documentation package with a PDF, or name PDFs")
        one = os.path.join(work, "one-page.pdf")
        subprocess.run(["qpdf", "--empty", "--pages", manuals[0], "1", "--", one], check=True)

        print(f"{'file':24} {'pages':>5} {'pdf-info ms':>17} {'check-prot. ms':>17} "
              f"{'pdfinfo ms':>15} {'ratio':>5}" + ("   before ms" if args.before else ""))
        for path in [one] + manuals:
            info = output([cli, "pdf-info", path])
            pages = pages_by_pdfinfo(path)
            if f'"pageCount":{pages}' not in info:
                sys.exit(f"{path}: pdf-info says {info.strip()}, pdfinfo {pages} pages")
            commands = {"info": [cli, "pdf-info", path], "check": [cli, "check-protection", path],
                        "pdfinfo": ["pdfinfo", path]}
            if args.before:
                commands["before"] = [os.path.abspath(args.before), "pdf-info", path]
            times = {k: [] for k in commands}
            for _ in range(args.runs):
                for key, command in commands.items():
                    start = time.perf_counter()
                    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
                    times[key].append((time.perf_counter() - start) * 1000)
            med = {k: statistics.median(v) for k, v in times.items()}
            worst = {k: max(v) for k, v in times.items()}
            print(f"{os.path.basename(path):24} {pages:5} "
                  f"{med['info']:7.1f} (≤{worst['info']:6.1f}) {med['check']:7.1f} "
                  f"(≤{worst['check']:6.1f}) {med['pdfinfo']:6.1f} (≤{worst['pdfinfo']:5.1f}) "
                  f"{med['info'] / med['pdfinfo']:5.1f}" +
                  (f" {med['before']:7.1f} (≤{worst['before']:6.1f})" if args.before else ""))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
