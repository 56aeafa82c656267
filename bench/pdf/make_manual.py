#!/usr/bin/env python3
"""Writes a long text manual as PostScript to stdout (turn it into a PDF with
`gs -sDEVICE=pdfwrite`): US Letter pages, a heading and about 55 lines of running text
each, in the standard serif and sans fonts; deterministic for a given page count.
  make_manual.py PAGES [embedded]
With "embedded" the fonts are named by their files (Nimbus), so gs embeds them (with
-dSubsetFonts=false, whole): every page split off such a manual carries about 160 KB."""
import random
import sys

pages = int(sys.argv[1]) if len(sys.argv) > 1 else 196
embedded = len(sys.argv) > 2 and sys.argv[2] == "embedded"
bold, serif, sans = (("/NimbusSans-Bold", "/NimbusRoman-Regular", "/NimbusSans-Regular") if embedded
                     else ("/Helvetica-Bold", "/Times-Roman", "/Helvetica"))
rng = random.Random(6)
words = ("the a an of to in for on with by from at as is are was be can will may must "
         "system file page image output input option value setting window folder tool "
         "convert render merge split compress password archive format scale quality level "
         "document process worker host command result error message progress select save "
         "before after when while each every first last other new open close read write").split()

def line():
    out = []
    while sum(len(w) + 1 for w in out) < 88:
        out.append(rng.choice(words))
    return " ".join(out)

def ps_string(s):
    return "(" + s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"

print("%!PS-Adobe-3.0")
print("<< /PageSize [612 792] >> setpagedevice")
for page in range(1, pages + 1):
    print(f"{bold} findfont 16 scalefont setfont")
    print(f"72 720 moveto {ps_string(f'Section {page}: ' + rng.choice(words).title())} show")
    print(f"{serif} findfont 10.5 scalefont setfont")
    y = 696
    for n in range(55):
        if n % 9 == 8:
            y -= 6  # paragraph gap
        print(f"72 {y} moveto {ps_string(line())} show")
        y -= 11.5
    print(f"{sans} findfont 9 scalefont setfont")
    print(f"300 40 moveto ({page}) show")
    print("showpage")
