"""Hostile and disguised input files, built in memory with the standard library.

Every builder returns bytes. Small valid images that are hard to write by hand (JPEG, WebP,
TIFF) come from Debian's ImageMagick `convert`, run once per suite on a PNG made here.
"""
import random
import shutil
import struct
import subprocess
import tempfile
import zlib
from pathlib import Path

# ---------------------------------------------------------------- PNG


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, rows=None, color_type=2, idat=None):
    """A PNG; `rows` is the filtered scanline data (default: a small colour pattern)."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    if idat is None:
        if rows is None:
            channels = {0: 1, 2: 3, 6: 4}[color_type]
            rows = b"".join(
                b"\0" + bytes(((x * 37 + y * 11 + c * 90) & 255) for x in range(width) for c in range(channels))
                for y in range(height))
        idat = zlib.compress(rows, 9)
    return b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", ihdr) + _chunk(b"IDAT", idat) + _chunk(b"IEND", b"")


def png_zero_bomb(width, height, color_type=0):
    """PNG of zeros (grey by default): a few hundred KB that inflate to every pixel's bytes."""
    c = zlib.compressobj(6)
    row = bytes(width * {0: 1, 2: 3, 6: 4}[color_type] + 1)
    parts = [c.compress(row) for _ in range(height)]
    parts.append(c.flush())
    return png(width, height, color_type=color_type, idat=b"".join(parts))


# ---------------------------------------------------------------- GIF


def gif(width=1, height=1, frames=1, frame_width=None, frame_height=None):
    fw = frame_width or width
    fh = frame_height or height
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff")
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    # One pixel of colour 0: clear (4), 0, end (5) as 3-bit codes.
    for _ in range(frames):
        out += b"\x21\xf9\x04\x00\x01\x00\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, fw, fh, 0)
        out += b"\x02\x02\x44\x01\x00"
    out += b"\x3b"
    return bytes(out)


# ---------------------------------------------------------------- BMP


def bmp(width, height, pixel_bytes=None):
    row = (width * 3 + 3) & ~3
    if pixel_bytes is None:
        pixel_bytes = bytes(row * abs(height))
    size = 54 + len(pixel_bytes)
    head = b"BM" + struct.pack("<IHHI", size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, row * abs(height) & 0xFFFFFFFF, 2835, 2835, 0,
                       0)
    return head + info + pixel_bytes


# ---------------------------------------------------------------- TIFF


def tiff(width, height, data=b"\0" * 16):
    """Little-endian grey 8-bit TIFF, one strip holding `data`."""
    entries = [
        (256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
        (273, 4, 1, 0), (277, 3, 1, 1), (278, 4, 1, height), (279, 4, 1, len(data)),
    ]
    ifd_offset = 8
    data_offset = ifd_offset + 2 + 12 * len(entries) + 4
    out = bytearray(b"II*\0" + struct.pack("<I", ifd_offset) + struct.pack("<H", len(entries)))
    for tag, typ, count, value in entries:
        if tag == 273:
            value = data_offset
        if typ == 3:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += b"\0\0\0\0" + data
    return bytes(out)


def tiff_directories(count):
    """A 1 x 1 grey TIFF whose chain holds `count` directories, each its own 1-pixel page."""
    entries = [(256, 1), (257, 1), (262, 1), (273, 0), (279, 1)]
    ifd_size = 2 + 12 * len(entries) + 4
    pixel = 8 + count * ifd_size
    out = bytearray(b"II*\0" + struct.pack("<I", 8))
    for n in range(count):
        out += struct.pack("<H", len(entries))
        for tag, value in entries:
            out += struct.pack("<HHII", tag, 4, 1, pixel if tag == 273 else value)
        out += struct.pack("<I", 8 + (n + 1) * ifd_size if n + 1 < count else 0)
    return bytes(out + b"\x80")


# ---------------------------------------------------------------- WebP


def webp_vp8x(canvas_w, canvas_h, inner):
    """A VP8X WebP declaring canvas_w x canvas_h (at most 2^24 a side) around `inner` chunks."""
    vp8x = b"VP8X" + struct.pack("<I", 10) + b"\0\0\0\0" + (canvas_w - 1).to_bytes(3, "little") + \
        (canvas_h - 1).to_bytes(3, "little")
    body = b"WEBP" + vp8x + inner
    return b"RIFF" + struct.pack("<I", len(body)) + body


def webp_vp8l_header(width, height):
    """A lossless WebP whose bitstream header declares width x height (max 16384) and stops."""
    bits = (width - 1) | ((height - 1) << 14)
    payload = b"\x2f" + struct.pack("<I", bits) + b"\0" * 8
    chunk = b"VP8L" + struct.pack("<I", len(payload)) + payload
    body = b"WEBP" + chunk
    return b"RIFF" + struct.pack("<I", len(body)) + body


# ---------------------------------------------------------------- JPEG


def jpeg_set_size(data, width, height):
    """The JPEG with its SOF marker rewritten to declare width x height."""
    b = bytearray(data)
    i = 2
    while i + 4 < len(b):
        if b[i] != 0xFF:
            i += 1
            continue
        marker = b[i + 1]
        length = struct.unpack(">H", b[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            b[i + 5:i + 9] = struct.pack(">HH", height, width)
            return bytes(b)
        i += 2 + length
    raise ValueError("no SOF marker")


def jpeg_with_exif(data, ifd_offset=0xFFFFFFFE, big_endian=False):
    """The JPEG with an APP1 Exif segment whose first IFD offset is `ifd_offset`."""
    tiff_head = (b"MM\0*" + struct.pack(">I", ifd_offset)) if big_endian else (b"II*\0" + struct.pack("<I", ifd_offset))
    payload = b"Exif\0\0" + tiff_head + b"\0" * 8
    app1 = b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload
    return data[:2] + app1 + data[2:]


def jpeg_with_exif_orientation_count(data, count):
    """Exif IFD with one Orientation entry whose count is huge (value out of the buffer)."""
    ifd = struct.pack("<H", 1) + struct.pack("<HHII", 0x0112, 3, count, 0xFFFFFFF0) + b"\0\0\0\0"
    payload = b"Exif\0\0" + b"II*\0" + struct.pack("<I", 8) + ifd
    app1 = b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload
    return data[:2] + app1 + data[2:]


# ---------------------------------------------------------------- mutations


def truncations(data):
    return {"trunc-half": data[:len(data) // 2], "trunc-12": data[:12], "trunc-last": data[:-1]}


def bit_flips(data, seed, count=8, flips=12):
    rng = random.Random(seed)
    out = {}
    for n in range(count):
        b = bytearray(data)
        for _ in range(flips):
            pos = rng.randrange(min(len(b), 4096) if n % 2 == 0 else len(b))
            b[pos] ^= 1 << rng.randrange(8)
        out[f"flip-{n}"] = bytes(b)
    return out


def zeroed(data):
    return {"zeros": bytes(len(data)), "empty": b"", "zero-body": data[:16] + bytes(len(data) - 16)}


# ---------------------------------------------------------------- PDF


class Pdf:
    """A tiny PDF writer: objects are bytes bodies, numbered from 1; stream() adds one."""

    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body if isinstance(body, bytes) else body.encode())
        return len(self.objects)

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def set(self, num, body):
        self.objects[num - 1] = body if isinstance(body, bytes) else body.encode()

    def stream(self, dictionary, data, compress=False):
        if compress:
            data = zlib.compress(data)
            dictionary += " /Filter /FlateDecode"
        return self.add(f"<< {dictionary} /Length {len(data)} >>\nstream\n".encode() + data + b"\nendstream")

    def bytes(self, root, trailer_extra="", prev_self=False):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            out += f"{i} 0 obj\n".encode() + (body or b"null") + b"\nendobj\n"
        xref = len(out)
        out += f"xref\n0 {len(self.objects) + 1}\n0000000000 65535 f \n".encode()
        for off in offsets:
            out += f"{off:010d} 00000 n \n".encode()
        prev = f" /Prev {xref}" if prev_self else ""
        out += f"trailer\n<< /Size {len(self.objects) + 1} /Root {root} 0 R{prev}{trailer_extra} >>\n".encode()
        out += f"startxref\n{xref}\n%%EOF\n".encode()
        return bytes(out)


FONT = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def pdf_pages(count=2, content=None):
    p = Pdf()
    catalog = p.reserve()
    pages = p.reserve()
    font = p.add(FONT)
    kids = []
    for n in range(count):
        text = content or f"BT /F1 24 Tf 72 720 Td (Page {n + 1}) Tj ET 0 0 1 rg 72 72 200 200 re f".encode()
        c = p.stream("", text)
        kids.append(p.add(f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 612 792] "
                          f"/Resources << /Font << /F1 {font} 0 R >> >> /Contents {c} 0 R >>"))
    p.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R >>")
    p.set(pages, f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {count} >>")
    return p.bytes(catalog)


def _one_page(p, resources, content, catalog=None):
    catalog = catalog or p.reserve()
    pages = p.reserve()
    c = content if isinstance(content, int) else p.stream("", content)
    page = p.add(f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 612 792] /Resources {resources} "
                 f"/Contents {c} 0 R >>")
    p.set(pages, f"<< /Type /Pages /Kids [{page} 0 R] /Count 1 >>")
    p.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R >>")
    return catalog


def pdf_form_fanout(levels=10, fan=10):
    p = Pdf()
    child = p.stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 1 rg 0 0 10 10 re f")
    for _ in range(levels - 1):
        child = p.stream(f"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X {child} 0 R >> >>",
                         b"/X Do " * fan)
    root = _one_page(p, f"<< /XObject << /X {child} 0 R >> >>", b"/X Do " * fan)
    return p.bytes(root)


def pdf_tiny_tiling(step=0.001, box=0.001):
    """A page filled with a tiling pattern of `step`-sized steps over `box`-sized cells."""
    p = Pdf()
    pat = p.stream(f"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 {box} {box}] "
                   f"/XStep {step} /YStep {step} /Resources << >>", f"0 0 1 rg 0 0 {box / 2} {box / 2} re f".encode())
    root = _one_page(p, f"<< /Pattern << /P {pat} 0 R >> >>", b"/Pattern cs /P scn 0 0 612 792 re f")
    return p.bytes(root)


def pdf_deep_page_tree(depth=20000):
    p = Pdf()
    catalog = p.reserve()
    nodes = [p.reserve() for _ in range(depth)]
    c = p.stream("", b"0 0 1 rg 72 72 100 100 re f")
    leaf = p.add(f"<< /Type /Page /Parent {nodes[-1]} 0 R /MediaBox [0 0 612 792] /Contents {c} 0 R >>")
    for i, n in enumerate(nodes):
        kid = nodes[i + 1] if i + 1 < depth else leaf
        parent = f" /Parent {nodes[i - 1]} 0 R" if i else ""
        p.set(n, f"<< /Type /Pages /Kids [{kid} 0 R] /Count 1{parent} >>")
    p.set(catalog, f"<< /Type /Catalog /Pages {nodes[0]} 0 R >>")
    return p.bytes(catalog)


def pdf_page_tree_loop():
    p = Pdf()
    catalog = p.reserve()
    pages = p.reserve()
    p.set(pages, f"<< /Type /Pages /Kids [{pages} 0 R {pages} 0 R] /Count 2 >>")
    p.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R >>")
    return p.bytes(catalog)


def pdf_page_tree_missing():
    p = Pdf()
    catalog = p.reserve()
    pages = p.reserve()
    p.set(pages, "<< /Type /Pages /Kids [90 0 R 91 0 R] /Count 2 >>")
    p.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R >>")
    return p.bytes(catalog)


def pdf_pages_not_dict():
    p = Pdf()
    catalog = p.reserve()
    pages = p.add("(not a page tree)")
    p.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R >>")
    return p.bytes(catalog)


def pdf_with_prev_loop():
    p = Pdf()
    root = _one_page(p, "<< >>", b"0 0 1 rg 72 72 100 100 re f")
    return p.bytes(root, prev_self=True)


def pdf_broken_xref_offsets():
    data = pdf_pages(2)
    # Every xref entry points into the middle of nowhere and startxref is past the end.
    head, _, tail = data.partition(b"xref\n")
    tail = tail.replace(b" 00000 n ", b" 00000 n ").replace(b"0000000", b"9999999")
    return head + b"xref\n" + tail.replace(b"startxref\n", b"startxref\n99999")


def pdf_image(dict_w, dict_h, data, filter_name="/DCTDecode", color="/DeviceRGB"):
    p = Pdf()
    img = p.stream(f"/Type /XObject /Subtype /Image /Width {dict_w} /Height {dict_h} /ColorSpace {color} "
                   f"/BitsPerComponent 8 /Filter {filter_name}", data)
    root = _one_page(p, f"<< /XObject << /Im {img} 0 R >> >>", b"q 500 0 0 500 50 150 cm /Im Do Q")
    return p.bytes(root)


def pdf_length_lie(width=600, height=600, jpeg=None, length=2147483647):
    """An RGB image (Flate samples, or `jpeg` bytes of that size) whose stream's /Length says
    `length`."""
    data = jpeg or zlib.compress(bytes((i * 7) & 255 for i in range(width * height * 3)))
    honest = pdf_image(width, height, data, "/DCTDecode" if jpeg else "/FlateDecode")
    lie = honest.replace(f"/Length {len(data)} >>".encode(), f"/Length {length} >>".encode(), 1)
    assert lie != honest
    return lie


def pdf_flate_bomb(size=1 << 30):
    c = zlib.compressobj(6)
    block = b" " * (1 << 24)
    data = b"".join(c.compress(block) for _ in range(size >> 24)) + c.flush()
    p = Pdf()
    s = p.add(f"<< /Length {len(data)} /Filter /FlateDecode >>\nstream\n".encode() + data + b"\nendstream")
    root = _one_page(p, "<< >>", s)
    return p.bytes(root)


def pdf_image_flate_bomb():
    """A 20000 x 20000 RGB image of zeros in a Flate stream."""
    c = zlib.compressobj(6)
    row = bytes(20000 * 3)
    data = b"".join(c.compress(row) for _ in range(20000)) + c.flush()
    return pdf_image(20000, 20000, data, "/FlateDecode")


def pdf_huge_mediabox():
    p = Pdf()
    catalog = p.reserve()
    pages = p.reserve()
    c = p.stream("", b"0 0 1 rg 0 0 100 100 re f")
    page = p.add(f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 14400 14400] /UserUnit 75000 /Contents {c} 0 R >>")
    p.set(pages, f"<< /Type /Pages /Kids [{page} 0 R] /Count 1 >>")
    p.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R >>")
    return p.bytes(catalog)


def pdf_many_pages(count=3000):
    return pdf_pages(count, content=b"0 0 1 rg 72 72 100 100 re f")


def pdf_with_count(count):
    """Two real pages under a root whose /Count says `count`."""
    return pdf_pages(2).replace(b"/Count 2 >>", f"/Count {count} >>".encode())


def pdf_catalog_in_kids():
    """Two pages with the Catalog listed among the page tree's Kids between them."""
    p = Pdf()
    catalog = p.reserve()
    pages = p.reserve()
    kids = []
    for n in range(2):
        c = p.stream("", f"0 0 1 rg 72 72 {100 + n} 100 re f".encode())
        kids.append(p.add(f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 612 792] /Contents {c} 0 R >>"))
    p.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R >>")
    p.set(pages, f"<< /Type /Pages /Kids [{kids[0]} 0 R {catalog} 0 R {kids[1]} 0 R] /Count 3 >>")
    return p.bytes(catalog)


def pdf_no_pages():
    p = Pdf()
    catalog = p.reserve()
    pages = p.add("<< /Type /Pages /Kids [] /Count 0 >>")
    p.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R >>")
    return p.bytes(catalog)


def pdf_repeated_contents(times, stream_bytes=3 << 20):
    """One page whose /Contents lists the same (Flate, `stream_bytes` decoded) stream `times` times."""
    p = Pdf()
    body = (b"0 0 1 rg 1 1 1 1 re f\n" * (stream_bytes // 22 + 1))[:stream_bytes]
    c = p.stream("", body, compress=True)
    catalog = p.reserve()
    pages = p.reserve()
    refs = " ".join([f"{c} 0 R"] * times)
    page = p.add(f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 612 792] /Contents [{refs}] >>")
    p.set(pages, f"<< /Type /Pages /Kids [{page} 0 R] /Count 1 >>")
    p.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R >>")
    return p.bytes(catalog)


def pdf_image_painted(times, side=256):
    """One `side` x `side` RGB image painted `times` times on one page."""
    p = Pdf()
    img = p.stream(f"/Type /XObject /Subtype /Image /Width {side} /Height {side} /ColorSpace /DeviceRGB "
                   f"/BitsPerComponent 8", bytes(range(256)) * (side * side * 3 // 256), compress=True)
    content = b"q 500 0 0 500 50 150 cm " + b"/Im Do " * times + b"Q"
    c = p.stream("", content, compress=True)
    root = _one_page(p, f"<< /XObject << /Im {img} 0 R >> >>", c)
    return p.bytes(root)


def pdf_form_drawn(times, inner_ops=1000):
    """A form of `inner_ops` operators drawn `times` times through a two-level fan-out."""
    p = Pdf()
    inner = p.stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 1 1 re f\n" * inner_ops, compress=True)
    root = _one_page(p, f"<< /XObject << /X {inner} 0 R >> >>", b"/X Do " * times)
    return p.bytes(root)


def pdf_q_nesting(depth):
    c = zlib.compress(b"q " * depth + b"0 0 1 rg 72 72 100 100 re f " + b"Q " * depth)
    p = Pdf()
    s = p.add(f"<< /Length {len(c)} /Filter /FlateDecode >>\nstream\n".encode() + c + b"\nendstream")
    root = _one_page(p, "<< >>", s)
    return p.bytes(root)


def encrypted_with_p(encrypted, value):
    """An encrypted PDF (its encryption dictionary uncompressed) with /P replaced by `value`."""
    import re as _re
    m = _re.search(rb"/P (-?\d+)", encrypted)
    return encrypted[:m.start()] + b"/P " + str(value).encode() + encrypted[m.end():]


# ---------------------------------------------------------------- SVG


def svg(body, width=100, height=100, root="svg"):
    return (f'<{root} xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            f'width="{width}" height="{height}">{body}</{root}>').encode()


def svg_data_image(media_type, payload):
    import base64
    href = f"data:{media_type};base64,{base64.b64encode(payload).decode()}"
    return svg(f'<rect width="100" height="100" fill="#08f"/><image x="0" y="0" width="50" height="50" '
               f'href="{href}" xlink:href="{href}"/>')


# ---------------------------------------------------------------- base images


class BaseImages:
    """Small valid images of every input format the tools read, made once."""

    def __init__(self, work):
        self.png = png(64, 48)
        work = Path(work)
        src = work / "base.png"
        src.write_bytes(self.png)
        self.files = {"png": self.png}
        for ext in ("jpg", "gif", "webp", "bmp", "tiff"):
            dst = work / f"base.{ext}"
            subprocess.run(["convert", str(src), str(dst)], check=True, timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.files[ext] = dst.read_bytes()
        self.jpeg = self.files["jpg"]
        self.files["svg"] = svg('<rect width="100" height="60" fill="#f80"/><circle cx="50" cy="50" r="20"/>')
        self.pdf = pdf_pages(2)
        (work / "two.pdf").write_bytes(self.pdf)
        enc_src = work / "plain.pdf"
        enc_src.write_bytes(pdf_pages(1))
        enc = work / "locked.pdf"
        subprocess.run(["qpdf", "--encrypt", "ab", "owner", "256", "--", str(enc_src), str(enc)], check=True,
                       timeout=60)
        self.locked_pdf = enc.read_bytes()
        # Encrypted with an empty user password: opens without one, as readers do.
        self.open_encrypted = {}
        for label, args in (("aes-128", ["128", "--use-aes=y"]), ("aes-256", ["256"])):
            dst = work / f"open-{label}.pdf"
            subprocess.run(["qpdf", "--encrypt", "", "owner", *args, "--", str(work / "two.pdf"), str(dst)],
                           check=True, timeout=60)
            self.open_encrypted[label] = dst.read_bytes()
