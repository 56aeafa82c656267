#!/usr/bin/env python3
"""Writes the keep-text benchmark's documents as PostScript (turn them into PDFs with
`gs -sDEVICE=pdfwrite`), deterministic for given arguments:

  keep_text_docs.py manual PAGES          text manual with an outline and a link per page
  keep_text_docs.py report PHOTO...       a report page per photograph (JPEG files), each
                                          with a heading, running text and the photo
  keep_text_docs.py scan W H IMAGE...     one US Letter page per scanned page (JPEG, W x H)
"""
import random
import subprocess
import sys

WORDS = ("the a an of to in for on with by from at as is are was be can will may must "
         "harbour survey vessel tide channel report season cargo crane berth pilot "
         "measure depth basin quay storm repair engine crew schedule inspection "
         "before after when while each every first last other new open close").split()


def ps_string(s):
    return "(" + s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def text_lines(rng, n, width=88):
    out = []
    for _ in range(n):
        line = []
        while sum(len(w) + 1 for w in line) < width:
            line.append(rng.choice(WORDS))
        out.append(" ".join(line))
    return out


def jpeg_size(path):
    w, h = subprocess.check_output(["identify", "-format", "%w %h", path]).split()
    return int(w), int(h)


def place_jpeg(path, w, h, x, y, width, height):
    print("gsave /DeviceRGB setcolorspace")
    print(f"{x} {y} translate {width} {height} scale")
    print(f"<< /ImageType 1 /Width {w} /Height {h} /BitsPerComponent 8 "
          f"/Decode [0 1 0 1 0 1] /ImageMatrix [{w} 0 0 -{h} 0 {h}] "
          f"/DataSource {ps_string(path)} (r) file /DCTDecode filter >> image grestore")


def manual(pages):
    rng = random.Random(6)
    print("%!PS-Adobe-3.0")
    print("<< /PageSize [612 792] >> setpagedevice")
    for page in range(1, pages + 1):
        title = f"Section {page}: " + rng.choice(WORDS).title()
        print(f"[ /Title {ps_string(title)} /Page {page} /View [/XYZ null null null] /OUT pdfmark")
        print("/Helvetica-Bold findfont 16 scalefont setfont")
        print(f"72 720 moveto {ps_string(title)} show")
        print("/Times-Roman findfont 10.5 scalefont setfont")
        y = 696
        for n, line in enumerate(text_lines(rng, 55)):
            if n % 9 == 8:
                y -= 6
            print(f"72 {y} moveto {ps_string(line)} show")
            y -= 11.5
        print("/Helvetica findfont 9 scalefont setfont")
        print(f"300 40 moveto ({page}) show")
        print(f"[ /Rect [72 715 400 738] /Border [0 0 0] /Action << /Subtype /URI "
              f"/URI (https://example.org/manual/{page}) >> /Subtype /Link /ANN pdfmark")
        print("showpage")


def report(photos):
    rng = random.Random(9)
    print("%!PS-Adobe-3.0")
    print("<< /PageSize [595 842] >> setpagedevice")
    for i, photo in enumerate(photos, 1):
        w, h = jpeg_size(photo)
        print("/Helvetica-Bold findfont 18 scalefont setfont")
        print(f"56 780 moveto (Harbour report, part {i}) show")
        print("/Times-Roman findfont 10.5 scalefont setfont")
        y = 756
        for line in text_lines(rng, 12, 92):
            print(f"56 {y} moveto {ps_string(line)} show")
            y -= 12.5
        width = 483
        height = width * h / w
        place_jpeg(photo, w, h, 56, 590 - height, width, height)
        y = 570 - height
        for line in text_lines(rng, int((y - 60) / 12.5), 92):
            print(f"56 {y} moveto {ps_string(line)} show")
            y -= 12.5
        print("showpage")


def scan(w, h, images):
    print("%!PS-Adobe-3.0")
    print("<< /PageSize [612 792] >> setpagedevice")
    for image in images:
        place_jpeg(image, w, h, 0, 0, 612, 792)
        print("showpage")


if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "manual":
        manual(int(sys.argv[2]))
    elif kind == "report":
        report(sys.argv[2:])
    elif kind == "scan":
        scan(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:])
