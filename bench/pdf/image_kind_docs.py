#!/usr/bin/env python3
"""Writes PDFs whose images are of the kinds print and scanning workflows leave, to stdout:

  image_kind_docs.py cmyk JPEG...     a US Letter page per CMYK JPEG (made from a photo with
                                      ImageMagick), placed at 700 ppi under a line of text;
                                      inverted (Adobe) JPEGs get /Decode [1 0 1 0 1 0 1 0]
  image_kind_docs.py jpx PPI W H JP2... a US Letter page per JPEG 2000 file (W x H, no
                                      /ColorSpace: the JP2 header gives it), placed at PPI
  image_kind_docs.py grey DPI PGM...  one page per grey scan (binary PGM at DPI), stored as
                                      8-bit Flate over the whole page, as scanner software
                                      writes them
"""
import struct
import sys
import zlib


def jpeg_info(data):
    """(width, height, components, has Adobe marker) from the JPEG's markers."""
    i, adobe = 2, False
    while i < len(data):
        if data[i] != 0xFF:
            raise ValueError("not a JPEG")
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker == 0xEE and data[i + 4:i + 9] == b"Adobe":
            adobe = True
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h, data[i + 9], adobe
        i += 2 + length
    raise ValueError("no frame header")


def read_pgm(path):
    data = open(path, "rb").read()
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    assert fields[0] == b"P5" and fields[3] == b"255"
    return int(fields[1]), int(fields[2]), data[i + 1:]


class Writer:
    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def stream(self, dictionary, data):
        return self.add(b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data +
                        b"\nendstream")

    def write(self, pages_id, page_ids, out):
        self.objects[pages_id - 1] = (b"<< /Type /Pages /Count %d /Kids [" % len(page_ids) +
                                      b" ".join(b"%d 0 R" % p for p in page_ids) + b"] >>")
        catalog = self.add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
        body, offsets = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", []
        for n, obj in enumerate(self.objects, 1):
            offsets.append(len(body))
            body += b"%d 0 obj\n" % n + obj + b"\nendobj\n"
        xref = len(body)
        body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        body += b"".join(b"%010d 00000 n \n" % o for o in offsets)
        body += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
            len(self.objects) + 1, catalog, xref)
        out.write(body)


def main():
    kind, args = sys.argv[1], sys.argv[2:]
    w = Writer()
    pages = w.add(b"")
    font = w.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    page_ids = []
    if kind == "cmyk":
        for n, path in enumerate(args, 1):
            data = open(path, "rb").read()
            iw, ih, comps, adobe = jpeg_info(data)
            assert comps == 4, path
            decode = b" /Decode [1 0 1 0 1 0 1 0]" if adobe else b""
            image = w.stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d "
                             b"/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode" %
                             (iw, ih) + decode, data)
            width = iw / 700 * 72
            height = width * ih / iw
            content = (b"BT /F1 14 Tf 72 720 Td (Plate %d: a photograph separated for print) Tj "
                       b"ET q %.2f 0 0 %.2f 108 %.2f cm /Im1 Do Q" %
                       (n, width, height, 690 - height))
            page_ids.append(w.add(
                b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                b"/F1 %d 0 R >> /XObject << /Im1 %d 0 R >> >> /Contents %d 0 R >>" %
                (pages, font, image, w.stream(b"", content))))
    elif kind == "jpx":
        ppi, iw, ih = float(args[0]), int(args[1]), int(args[2])
        for path in args[3:]:
            image = w.stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d "
                             b"/Filter /JPXDecode" % (iw, ih), open(path, "rb").read())
            width, height = iw * 72 / ppi, ih * 72 / ppi
            content = b"q %.2f 0 0 %.2f 72 %.2f cm /Im1 Do Q" % (width, height, 720 - height)
            page_ids.append(w.add(
                b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << "
                b"/XObject << /Im1 %d 0 R >> >> /Contents %d 0 R >>" %
                (pages, image, w.stream(b"", content))))
    elif kind == "grey":
        dpi = float(args[0])
        for path in args[1:]:
            iw, ih, samples = read_pgm(path)
            image = w.stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d "
                             b"/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode" %
                             (iw, ih), zlib.compress(samples, 6))
            pw, ph = iw * 72 / dpi, ih * 72 / dpi
            content = b"q %.2f 0 0 %.2f 0 0 cm /Im1 Do Q" % (pw, ph)
            page_ids.append(w.add(
                b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %.2f %.2f] /Resources << "
                b"/XObject << /Im1 %d 0 R >> >> /Contents %d 0 R >>" %
                (pages, pw, ph, image, w.stream(b"", content))))
    else:
        sys.exit(__doc__)
    w.write(pages, page_ids, sys.stdout.buffer)


if __name__ == "__main__":
    main()
