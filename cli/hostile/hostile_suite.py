#!/usr/bin/env python3
"""Hostile and disguised files through every tarnwick-cli command and the worker protocol.

usage: hostile_suite.py --cli build/tarnwick-cli --worker .../tarnwick-worker GROUP [--only SUBSTRING]

Every run must end in a valid output (exit 0) or exactly one line "error: <sentence>" (exit 1,
2 for a refused argument, 3 for a password),
within the time limit, under the memory limit, leaving no temp files and starting no program.
"""
import argparse
import base64
import json
import os
import shutil
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).parent))
import fixtures as fx  # noqa: E402
import runner  # noqa: E402
from runner import Case  # noqa: E402

# ---------------------------------------------------------------- command tables


def image_commands(name, full=True):
    """(label, argv) for every image command over one input file `name`."""
    i = "{in}/" + name
    cmds = [
        ("convert-png", ["convert", "--format", "png", i, "-o", "{out}"]),
        ("rotate", ["rotate", "--rotation", "90", i, "-o", "{out}"]),
        ("images-to-pdf", ["images-to-pdf", i, "-o", "{out}"]),
        ("probe", ["probe", i]),
    ]
    if full:
        cmds += [
            ("convert-jpeg", ["convert", "--format", "jpeg", i, "-o", "{out}"]),
            ("resize", ["resize", "--width", "40", "--height", "40", "--format", "webp", i, "-o", "{out}"]),
            ("compress", ["compress", "--format", "jpeg", "--quality", "40", i, "-o", "{out}"]),
            ("crop", ["crop", i, "-o", "{out}"]),
            ("filter", ["filter", "--brightness", "150", "--hue", "90", i, "-o", "{out}"]),
            ("watermark", ["watermark", "--text", "Hostile", i, "-o", "{out}"]),
            ("collage", ["collage", i, i, "-o", "{out}"]),
            ("preview", ["preview", i, "-o", "{out}"]),
        ]
    return cmds


def pdf_commands(name, full=True):
    i = "{in}/" + name
    cmds = [
        ("pdf-info", ["pdf-info", i]),
        ("pdf-to-images", ["pdf-to-images", "--scale", "1", i, "-o", "{out}"]),
        ("merge", ["merge", i, "{in}/good.pdf", "-o", "{out}"]),
        ("split", ["split", i, "-o", "{out}"]),
        ("analyze", ["analyze", i]),
    ]
    if full:
        cmds += [
            ("compress-pdf", ["compress-pdf", i, "-o", "{out}"]),
            ("check-protection", ["check-protection", i]),
            ("unlock", ["unlock", "--password-stdin", i, "-o", "{out}"]),
            ("pdf-to-images-jpeg", ["pdf-to-images", "--format", "jpeg", "--pages", "first", i, "-o", "{out}"]),
            # The page choices, over every page whatever the count.
            ("pdf-to-images-range", ["pdf-to-images", "--scale", "1", "--pages", "1-", i, "-o", "{out}"]),
            ("split-every", ["split", "--every", "1", i, "-o", "{out}"]),
            ("merge-range", ["merge", i + ":1-", "{in}/good.pdf", "-o", "{out}"]),
            ("organise", ["organise", i, "--order", "1-", "--rotate", "1:90", "-o", "{out}"]),
        ]
    return cmds


JSON_COMMANDS = {"probe", "pdf-info", "analyze"}


def cases_for(prefix, name, data, commands, expect="any", extra_files=None):
    out = []
    for label, argv in commands:
        files = {name: data}
        files.update(extra_files or {})
        # A collage draws a cell whose image cannot be read as background only: it may succeed.
        want = "any" if argv[0] == "collage" and expect == "error" else expect
        out.append(Case(f"{prefix}/{label}", argv, files, expect=want, stdout_json=argv[0] in JSON_COMMANDS,
                        stdin=b"\n" if argv[0] == "unlock" else b""))
    return out


# ---------------------------------------------------------------- groups


def group_images(base):
    cases = []
    for ext, data in base.files.items():
        if ext == "svg":
            continue
        name = f"photo.{ext}"
        variants = {}
        variants.update(fx.truncations(data))
        variants.update(fx.bit_flips(data, seed=ext, count=4))
        variants.update(fx.zeroed(data))
        for label, v in variants.items():
            cases += cases_for(f"{ext}-{label}", name, v, image_commands(name, full=False))
    big = {
        "png-ihdr-100000x100000": ("huge.png", fx.png(1, 1)[:16] + b"", None),
        "jpeg-sof-30000x30000": ("huge.jpg", fx.jpeg_set_size(base.jpeg, 30000, 30000), None),
        "jpeg-sof-65535x65535": ("huge2.jpg", fx.jpeg_set_size(base.jpeg, 65535, 65535), None),
        "gif-65535x65535": ("huge.gif", fx.gif(65535, 65535), None),
        "gif-frame-65535x65535": ("frame.gif", fx.gif(1, 1, frame_width=65535, frame_height=65535), None),
        "bmp-100000x100000": ("huge.bmp", fx.bmp(100000, 100000, b"\0" * 64), None),
        "bmp-negative-height": ("neg.bmp", fx.bmp(100000, -100000, b"\0" * 64), None),
        "tiff-100000x100000": ("huge.tiff", fx.tiff(100000, 100000), None),
        "webp-vp8x-16777216": ("huge.webp", fx.webp_vp8x(1 << 24, 1 << 24, fx.webp_vp8l_header(16, 16)[12:]), None),
        "webp-vp8l-16384x16384": ("big.webp", fx.webp_vp8l_header(16384, 16384), None),
    }
    ihdr = fx.png(100000, 100000, idat=fx.zlib.compress(b"\0" * 1000))
    big["png-ihdr-100000x100000"] = ("huge.png", ihdr, None)
    for label, (name, data, _) in big.items():
        cases += cases_for(label, name, data, image_commands(name), expect="error")
    # Within the declared limits but heavy: bounded memory and time, any clear answer.
    cases += cases_for("png-zero-bomb-20000x20000", "bomb.png", fx.png_zero_bomb(20000, 20000),
                       image_commands("bomb.png"))
    at_limit = fx.png_zero_bomb(16384, 16384)
    heavy = ("images-to-pdf", "convert-png", "rotate")
    cases += cases_for("png-at-pixel-limit-16384x16384", "limit.png", at_limit,
                       [c for c in image_commands("limit.png") if c[0] in heavy])
    cases += cases_for("png-rgba-at-pixel-limit-16384x16384", "limit.png", fx.png_zero_bomb(16384, 16384, 6),
                       [c for c in image_commands("limit.png") if c[0] in heavy])
    # Encoders that hold several copies of 256 MP beside the engine, and drawing operations
    # past the largest surface: refused from the header, before anything is decoded.
    i = "{in}/limit.png"
    refused_early = [(f"convert-{f}", ["convert", "--format", f, i, "-o", "{out}"]) for f in ("avif", "heic", "gif", "bmp")]
    refused_early += [c for c in image_commands("limit.png") if c[0] in ("rotate", "crop", "filter", "watermark")]
    cases += cases_for("png-at-pixel-limit-16384x16384-refused", "limit.png", at_limit, refused_early, expect="error")
    cases += cases_for("tiff-100000-directories", "pages.tiff", fx.tiff_directories(100000),
                       image_commands("pages.tiff"), expect="error")
    cases += cases_for("gif-10000-frames", "frames.gif", fx.gif(1, 1, frames=10000), image_commands("frames.gif"))
    cases.append(Case("png-1px-resize-to-16384-bmp",
                      ["resize", "--width", "16384", "--height", "16384", "--no-link", "--format", "bmp",
                       "{in}/one.png", "-o", "{out}"], {"one.png": fx.png(1, 1)}))
    exif_wrap = fx.jpeg_with_exif(base.jpeg, 0xFFFFFFFE)
    cases += cases_for("jpeg-exif-ifd-0xFFFFFFFE", "exif.jpg", exif_wrap, image_commands("exif.jpg"))
    cases += cases_for("jpeg-exif-ifd-0xFFFFFFFE-be", "exifbe.jpg", fx.jpeg_with_exif(base.jpeg, 0xFFFFFFFE, True),
                       image_commands("exifbe.jpg", full=False))
    cases += cases_for("jpeg-exif-ifd-past-end", "exif2.jpg", fx.jpeg_with_exif(base.jpeg, 0x7FFFFFF0),
                       image_commands("exif2.jpg", full=False))
    cases += cases_for("jpeg-exif-count-huge", "exif3.jpg", fx.jpeg_with_exif_orientation_count(base.jpeg, 0x40000000),
                       image_commands("exif3.jpg", full=False))
    return cases


def group_pdf(base):
    cases = []
    good = {"good.pdf": base.pdf}
    variants = {}
    variants.update(fx.truncations(base.pdf))
    variants.update(fx.bit_flips(base.pdf, seed="pdf", count=4))
    variants.update(fx.zeroed(base.pdf))
    for label, v in variants.items():
        cases += cases_for(f"pdf-{label}", "doc.pdf", v, pdf_commands("doc.pdf", full=False), extra_files=good)
    crafted = {
        "pdf-form-fanout-10x10": fx.pdf_form_fanout(),
        "pdf-tiny-tiling-pattern": fx.pdf_tiny_tiling(),
        "pdf-tiling-step-0.05-overlapping-cells": fx.pdf_tiny_tiling(0.05, 1),
        "pdf-page-tree-20000-deep": fx.pdf_deep_page_tree(),
        "pdf-xref-prev-loop": fx.pdf_with_prev_loop(),
        "pdf-xref-offsets-wrong": fx.pdf_broken_xref_offsets(),
        "pdf-dct-larger-than-dict": fx.pdf_image(8, 8, fx.jpeg_set_size(base.jpeg, 30000, 30000)),
        "pdf-dict-larger-than-dct": fx.pdf_image(30000, 30000, base.jpeg),
        "pdf-image-flate-bomb": fx.pdf_image_flate_bomb(),
        "pdf-content-flate-bomb-1GiB": fx.pdf_flate_bomb(),
        "pdf-huge-mediabox": fx.pdf_huge_mediabox(),
        "pdf-image-length-2147483647": fx.pdf_length_lie(),
        "pdf-jpeg-length-2147483647": fx.pdf_length_lie(64, 48, base.jpeg),
    }
    for label, data in crafted.items():
        cases += cases_for(label, "doc.pdf", data, pdf_commands("doc.pdf"), extra_files=good)
    unreadable = {
        "pdf-page-tree-loop": fx.pdf_page_tree_loop(),
        "pdf-page-tree-missing-kids": fx.pdf_page_tree_missing(),
        "pdf-pages-not-a-dictionary": fx.pdf_pages_not_dict(),
    }
    for label, data in unreadable.items():
        cmds = pdf_commands("doc.pdf")
        # A file without readable pages is never split or merged into a "successful" output.
        cases += cases_for(label, "doc.pdf", data, [c for c in cmds if c[0] in ("split", "merge")], "error", good)
        cases += cases_for(label, "doc.pdf", data, [c for c in cmds if c[0] not in ("split", "merge")],
                           extra_files=good)
    locked = {"locked.pdf": base.locked_pdf}
    unlock = ["unlock", "--password-stdin", "{in}/locked.pdf", "-o", "{out}"]
    cases += [
        Case("unlock/right-password", unlock, locked, stdin=b"ab\n", expect="ok"),
        Case("unlock/nul-after-password", unlock, locked, stdin=b"ab\0zz\n", expect="error"),
        Case("unlock/nul-at-end", unlock, locked, stdin=b"ab\0", expect="error"),
        Case("unlock/wrong-password", unlock, locked, stdin=b"nope\n", expect="error", status=3),
        Case("merge/locked-input", ["merge", "{in}/good.pdf", "{in}/locked.pdf", "-o", "{out}"],
             {**locked, **good}, expect="error", status=3),
        Case("split/locked-input", ["split", "{in}/locked.pdf", "-o", "{out}"], locked, expect="error",
             status=3),
        Case("analyze/locked-input", ["analyze", "{in}/locked.pdf"], locked, expect="error", status=3),
    ]
    cases += pdf_truth_cases(base)
    many = fx.pdf_many_pages(3000)
    cases += cases_for("pdf-3000-pages", "many.pdf", many,
                       [c for c in pdf_commands("many.pdf") if c[0] in ("split", "merge", "analyze", "pdf-info")],
                       extra_files=good)
    return cases


def pdf_truth_cases(base):
    """Lying page trees, unreadable encryption and content repeated many times: every command
    finds the real pages or refuses, nothing still encrypted passes for plain, and the heavy
    content is refused before it is drawn."""
    cases = []
    good = {"good.pdf": base.pdf}
    # The merge adds good.pdf's 2 pages; unlock gets a password, which a plain file ignores.
    extra = {"merge": 2, "merge-range": 2}
    trees = {
        "pdf-count-minus-1": (fx.pdf_with_count(-1), 2),
        "pdf-count-2147483647": (fx.pdf_with_count(2147483647), 2),
        "pdf-catalog-among-kids": (fx.pdf_catalog_in_kids(), 2),
    }
    for label, (data, pages) in trees.items():
        for case in cases_for(label, "doc.pdf", data, pdf_commands("doc.pdf"), "ok", good):
            command = case.name.split("/", 1)[1]
            if command in ("analyze", "check-protection"):
                case.expect = "any"
            else:
                case.pages = pages + extra.get(command, 0)
            if command == "unlock":
                case.stdin = b"x\n"
            if command == "pdf-to-images-jpeg":
                case.pages = 1
            if command == "compress-pdf":
                case.expect = "any"  # may not be smaller (exit 4)
            cases.append(case)
    no_pages = fx.pdf_no_pages()
    for case in cases_for("pdf-no-pages", "doc.pdf", no_pages, pdf_commands("doc.pdf"), "error", good):
        command = case.name.split("/", 1)[1]
        if command in ("pdf-info", "analyze", "check-protection"):
            case.expect = "any"
        if command == "unlock":
            case.stdin = b"x\n"
        cases.append(case)
    for label, encrypted in base.open_encrypted.items():
        broken = fx.encrypted_with_p(encrypted, "99999999999999999999999")
        for case in cases_for(f"pdf-{label}-p-out-of-range", "doc.pdf", broken, pdf_commands("doc.pdf"), "error",
                              good):
            if case.name.endswith("/check-protection"):
                case.expect = "ok"
            if case.name.endswith("/unlock"):
                case.stdin = b"owner\n"
            cases.append(case)
    # Damaged copies: an unlocked or compressed output, when there is one, holds every page.
    def cuts(data):
        out = {f"cut-{k}-of-8": data[:len(data) * k // 8] for k in range(1, 8)}
        out["cut-last-byte"] = data[:-1]
        hole = len(data) // 16  # zeros over a sixteenth, the trailer kept: objects go missing
        for k in range(1, 8):
            at = len(data) * k // 8
            out[f"hole-at-{k}-of-8"] = data[:at] + bytes(hole) + data[at + hole:]
        return out
    for source, name, password, pages in ((fx.pdf_pages(6), "plain", b"x\n", 6),
                                          (base.locked_pdf, "locked", b"ab\n", 1)):
        for label, data in cuts(source).items():
            for command, argv in (("unlock", ["unlock", "--password-stdin", "{in}/doc.pdf", "-o", "{out}"]),
                                  ("compress-pdf", ["compress-pdf", "{in}/doc.pdf", "-o", "{out}"])):
                if command == "compress-pdf" and name == "locked":
                    continue
                cases.append(Case(f"pdf-{name}-{label}/{command}", argv, {"doc.pdf": data}, pages=pages,
                                  stdin=password if command == "unlock" else b""))
    heavy = {
        "pdf-contents-listed-1000-times": fx.pdf_repeated_contents(1000),
        "pdf-contents-listed-5000-times": fx.pdf_repeated_contents(5000),
        "pdf-image-painted-200000-times": fx.pdf_image_painted(200000),
        "pdf-form-drawn-100000-times": fx.pdf_form_drawn(100000),
        "pdf-q-nested-1000000-deep": fx.pdf_q_nesting(1000000),
    }
    for label, data in heavy.items():
        cmds = [c for c in pdf_commands("doc.pdf") if c[0] not in ("merge", "split", "check-protection", "unlock")]
        cmds.append(("pdf-to-images-scale-4", ["pdf-to-images", "--scale", "4", "{in}/doc.pdf", "-o", "{out}"]))
        cmds.append(("compress-aggressive", ["compress-pdf", "--mode", "aggressive", "{in}/doc.pdf", "-o", "{out}"]))
        for case in cases_for(label, "doc.pdf", data, cmds, "any", good):
            if "pdf-to-images" in case.name or case.name.endswith("compress-aggressive"):
                case.expect = "error"
            cases.append(case)
    return cases


def group_svg(base):
    cases = []
    cmds = lambda n: [c for c in image_commands(n) if c[0] in ("convert-png", "rotate", "images-to-pdf", "probe",
                                                              "preview", "watermark")]
    big_text = "A" * (1 << 20)
    svgs = {
        "svg-font-size-1e9": fx.svg('<text x="10" y="50" font-size="1e9">Hi</text>'),
        "svg-font-size-1e38": fx.svg('<text x="10" y="50" style="font-size:1e38px">Hi</text>'),
        "svg-1MB-text": fx.svg(f'<text x="10" y="50" font-size="20">{big_text}</text>'),
        "svg-5MB-data-repeats": fx.svg("<desc>" + "data:" * (1 << 20) + "</desc>"),
        "svg-5MB-data-then-one-comma": fx.svg("<desc>" + "data:" * (1 << 20) + ",</desc>"),
        "svg-5MB-data-no-comma": fx.svg("<desc>" + "data:image/png;base64" * (1 << 18) + "</desc>"),
        "svg-size-1e9": fx.svg('<rect width="10" height="10"/>', width="1e9", height="1e9"),
        "svg-size-100000": fx.svg('<rect width="10" height="10"/>', width=100000, height=100000),
        "svg-negative-size": fx.svg('<rect width="10" height="10"/>', width=-100, height=-100),
        "svg-viewbox-nan": fx.svg('<rect width="10" height="10"/>').replace(b"<svg ", b'<svg viewBox="0 0 NaN NaN" '),
        "svg-nested-use-bomb": fx.svg('<defs><rect id="a0" width="1" height="1"/>' + "".join(
            f'<g id="a{i}">' + f'<use href="#a{i - 1}"/>' * 10 + "</g>" for i in range(1, 10)) + '</defs><use href="#a9"/>'),
        "svg-billion-laughs": b'<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa">' + b"".join(
            f'<!ENTITY {chr(98 + i)} "{("&" + chr(97 + i) + ";") * 10}">'.encode() for i in range(8)) +
            b']><svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text>&i;</text></svg>',
        "svg-deep-groups": fx.svg("<g>" * 100000 + "</g>" * 100000),
        "svg-huge-blur": fx.svg('<filter id="f"><feGaussianBlur stdDeviation="1e9"/></filter>'
                                '<rect width="100" height="100" filter="url(#f)"/>'),
        "svg-truncated": base.files["svg"][:60],
    }
    bomb_png = fx.png_zero_bomb(20000, 20000)
    svgs["svg-data-png-bomb"] = fx.svg_data_image("image/png", bomb_png)
    svgs["svg-data-png-100000"] = fx.svg_data_image("image/png", fx.png(100000, 100000, idat=fx.zlib.compress(b"\0" * 100)))
    svgs["svg-data-jpeg-30000"] = fx.svg_data_image("image/jpeg", fx.jpeg_set_size(base.jpeg, 30000, 30000))
    for label, data in svgs.items():
        cases += cases_for(label, "drawing.svg", data, cmds("drawing.svg"))
    return cases


def group_args(base):
    png = {"p.png": base.png}
    pdf = {"d.pdf": base.pdf}
    P, D = "{in}/p.png", "{in}/d.pdf"
    table = [
        ("crop-rect-1e10", ["crop", "--rect", "0,0,1e10,1e10", P, "-o", "{out}"]),
        ("crop-rect-nan", ["crop", "--rect", "nan,0,10,10", P, "-o", "{out}"]),
        ("crop-rect-inf", ["crop", "--rect", "0,0,inf,10", P, "-o", "{out}"]),
        ("crop-rect-negative-size", ["crop", "--rect", "0,0,-10,-10", P, "-o", "{out}"]),
        ("crop-rect-outside", ["crop", "--rect", "5000,5000,10,10", P, "-o", "{out}"]),
        ("watermark-font-size-1e9", ["watermark", "--font-size", "1e9", P, "-o", "{out}"]),
        ("watermark-font-size-nan", ["watermark", "--font-size", "nan", P, "-o", "{out}"]),
        ("watermark-font-size-negative", ["watermark", "--font-size", "-5", P, "-o", "{out}"]),
        ("watermark-opacity-nan", ["watermark", "--opacity", "nan", P, "-o", "{out}"]),
        ("watermark-opacity-5", ["watermark", "--opacity", "5", P, "-o", "{out}"]),
        ("watermark-text-1MB", ["watermark", "--text", "W" * 100000, P, "-o", "{out}"]),
        ("filter-brightness-1e9", ["filter", "--brightness", "1e9", P, "-o", "{out}"]),
        ("filter-brightness-negative", ["filter", "--brightness", "-50", P, "-o", "{out}"]),
        ("filter-hue-nan", ["filter", "--hue", "nan", P, "-o", "{out}"]),
        ("resize-1e9", ["resize", "--width", "1e9", "--height", "1e9", "--format", "png", P, "-o", "{out}"]),
        ("resize-negative", ["resize", "--width", "-10", "--height", "-10", "--format", "png", P, "-o", "{out}"]),
        ("resize-nan", ["resize", "--width", "nan", "--format", "png", P, "-o", "{out}"]),
        ("resize-100000-wide", ["resize", "--width", "100000", "--height", "1", "--no-link", "--format", "png", P,
                                "-o", "{out}"]),
        ("convert-quality-1e9", ["convert", "--format", "jpeg", "--quality", "1000000000", P, "-o", "{out}"]),
        ("convert-quality-negative", ["convert", "--format", "jpeg", "--quality", "-5", P, "-o", "{out}"]),
        ("rotate-45", ["rotate", "--rotation", "45", P, "-o", "{out}"]),
        ("rotate-1e10", ["rotate", "--rotation", "1e10", P, "-o", "{out}"]),
        ("collage-gap-1e9", ["collage", "--gap", "1e9", P, "-o", "{out}"]),
        ("collage-gap-negative", ["collage", "--gap", "-5", P, "-o", "{out}"]),
        ("collage-gap-nan", ["collage", "--gap", "nan", P, "-o", "{out}"]),
        ("preview-max-1e9", ["preview", "--max-width", "1000000000", "--max-height", "1000000000", P, "-o", "{out}"]),
        ("preview-max-negative", ["preview", "--max-width", "-1", P, "-o", "{out}"]),
        ("pdf-to-images-scale-1e9", ["pdf-to-images", "--scale", "1e9", D, "-o", "{out}"]),
        ("pdf-to-images-scale-nan", ["pdf-to-images", "--scale", "nan", D, "-o", "{out}"]),
        ("pdf-to-images-scale-0", ["pdf-to-images", "--scale", "0", D, "-o", "{out}"]),
        ("pdf-to-images-scale-negative", ["pdf-to-images", "--scale", "-2", D, "-o", "{out}"]),
        ("compress-pdf-level-1e9", ["compress-pdf", "--level", "1e9", D, "-o", "{out}"]),
    ]
    # Values the engine defines for itself (quality is clamped, a large preview bound keeps the size,
    # a crop outside the image is clipped): any clear answer.
    lenient = {"crop-rect-outside", "watermark-text-1MB", "convert-quality-1e9", "convert-quality-negative",
               "preview-max-1e9"}
    cases = [Case(f"args/{label}", argv, {**png, **pdf}, expect="any" if label in lenient else "error")
             for label, argv in table]
    # In range: must work (guards against a validation that refuses everything).
    cases += [
        Case("args/crop-in-range", ["crop", "--rect", "1,1,20,20", P, "-o", "{out}"], png, expect="ok"),
        Case("args/watermark-in-range", ["watermark", "--font-size", "12", P, "-o", "{out}"], png, expect="ok"),
        Case("args/pdf-to-images-scale-1", ["pdf-to-images", "--scale", "1", D, "-o", "{out}"], pdf, expect="ok"),
    ]
    return cases


# ---------------------------------------------------------------- disguised files


def _raw_headers():
    return {
        "crw": b"II\x1a\x00\x00\x00HEAPCCDR" + b"\0" * 500,
        "mrw": b"\x00MRM\x00\x00\x00\x30\x00PRD\x00\x00\x00\x18" + b"\0" * 500,
        "orf": b"IIRO\x08\x00\x00\x00" + b"\0" * 500,
        "raf": b"FUJIFILMCCD-RAW 0201FF383501" + b"\0" * 500,
        "cr2": b"II*\x00\x10\x00\x00\x00CR\x02\x00" + b"\0" * 500,
        "nef": fx.tiff(16, 16)[:-16] + b"\0" * 16,
        "dng": fx.tiff(16, 16),
    }


def disguised_files(base):
    raws = _raw_headers()
    pcl = b"\x1bE\x1b&l0O\x1b(s0p10h12v0s0b3T Hello\x0c\x1bE"
    graphviz = b"digraph G { a -> b; b -> c; }\n"
    kinds = {
        "png": ("image/png", base.png), "jpeg": ("image/jpeg", base.jpeg), "gif": ("image/gif", base.files["gif"]),
        "webp": ("image/webp", base.files["webp"]), "bmp": ("image/bmp", base.files["bmp"]),
        "tiff": ("image/tiff", base.files["tiff"]), "crw": ("image/x-canon-crw", raws["crw"]),
        "raf": ("image/png", raws["raf"]), "pcl": ("application/vnd.hp-pcl", pcl),
        "svg": ("image/svg+xml", base.files["svg"]), "graphviz": ("image/png", graphviz),
        "ps": ("application/postscript", b"%!PS-Adobe-3.0\n/Helvetica findfont 12 scalefont setfont\nshowpage\n"),
        "pdf": ("application/pdf", base.pdf),
        "mvg": ("image/png", b"push graphic-context\nviewbox 0 0 10 10\nfill red\nrectangle 0,0 5,5\npop graphic-context\n"),
        "text": ("text/plain", b"text:/etc/hostname"),
    }
    out = {}
    for kind, (media, payload) in kinds.items():
        out[f"svg-data-{kind}.svg"] = fx.svg_data_image(media, payload)
    out["svg-upper-root.svg"] = fx.svg('<rect width="100" height="100" fill="#f80"/>', root="SVG")
    out["svg-upper-root-as.png"] = out["svg-upper-root.svg"]
    out["svg-xml-prologue-late-root.png"] = (b'<?xml version="1.0" encoding="UTF-8"?>\n<!-- ' + b"x" * 8192 +
                                             b" -->\n<!DOCTYPE svg>\n" + fx.svg('<rect width="10" height="10"/>'))
    out["svg-bom-blanks.png"] = b"\xef\xbb\xbf \n\t " + fx.svg('<rect width="10" height="10"/>')
    out["svg-no-namespace.png"] = b'<svg width="10" height="10"><rect width="10" height="10"/></svg>'
    out["svg-local-file-href.svg"] = fx.svg('<image href="file:///etc/hostname" width="10" height="10"/>'
                                            '<image href="/etc/hostname" width="10" height="10"/>')
    out["svg-url-href.svg"] = fx.svg('<image href="https://example.invalid/x.png" width="10" height="10"/>'
                                     '<image href="http://127.0.0.1:9/x.png" width="10" height="10"/>')
    out["svg-xxe.svg"] = (b'<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/hostname">]>'
                          b'<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text>&x;</text></svg>')
    out["svg-msvg-primitives.png"] = b'<?xml version="1.0"?>\n<svg>\n<image xlink:href="msl:@MARKERS@/x.msl"/></svg>'
    out["graphviz.dot"] = graphviz
    out["graphviz-as.png"] = graphviz
    out["graphviz-graph.gv"] = b"graph {\n a -- b\n}\n"
    out["pcl.pcl"] = pcl
    out["pcl-as.png"] = pcl
    for kind, data in raws.items():
        out[f"raw.{kind}"] = data
        out[f"raw-{kind}-as.png"] = data
    out["postscript.ps"] = kinds["ps"][1]
    out["postscript-as.png"] = kinds["ps"][1]
    out["eps.eps"] = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n"
    out["pdf-as.png"] = base.pdf
    out["mpeg-as.png"] = b"\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8" + b"\x00\x00\x01\xb3" + b"\0" * 200
    out["mpeg.mpg"] = out["mpeg-as.png"]
    out["fig-as.png"] = b"#FIG 3.2  Produced by hand\nLandscape\nCenter\nInches\nLetter\n100.00\nSingle\n-2\n1200 2\n"
    out["hpgl-as.png"] = b"IN;SP1;PU0,0;PD100,100;PU;"
    out["hpgl.plt"] = b"IN;SP1;PU0,0;PD100,100;PU;"
    out["cgm-as.png"] = b"BEGMF 'x'; mfversion 1; ENDMF;"
    out["mvg-as.png"] = kinds["mvg"][1]
    out["mvg.mvg"] = b"push graphic-context\nviewbox 0 0 10 10\nimage over 0,0 10,10 'label:@/etc/hostname'\npop graphic-context\n"
    out["mvg-url.mvg"] = b"push graphic-context\nviewbox 0 0 10 10\nimage over 0,0 10,10 'https://example.invalid/x.png'\npop graphic-context\n"
    out["msl-as.png"] = (b'<?xml version="1.0" encoding="UTF-8"?>\n<image>\n<read filename="label:x"/>\n'
                         b'<write filename="@MARKERS@/msl-wrote.png"/>\n</image>\n')
    out["msl.msl"] = out["msl-as.png"]
    out["text-prefix-as.png"] = b"text:/etc/hostname"
    out["label-at-as.png"] = b"label:@/etc/hostname"
    out["mpc-as.png"] = (b"id=MagickCache\nmagick-signature=16\nclass=DirectClass colors=0 alpha-trait=Undefined\n"
                         b"columns=10 rows=10 depth=8\ncolorspace=sRGB\n\x0c\n:\x1a")
    out["mpc.mpc"] = out["mpc-as.png"]
    out["url-text-as.png"] = b"https://example.invalid/x.png"
    out["ephemeral-name-as.png"] = b"ephemeral:/etc/hostname"
    out["pipe-name-as.png"] = b"|touch @MARKERS@/pipe-ran"
    # Names that carry an engine prefix: the bytes are a plain PNG.
    for name in ("text:notes.png", "label:@notes.png", "msl:notes.png", "mvg:notes.png", "https:notes.png",
                 "ephemeral:notes.png", "|touch notes.png", "notes.png[0]", "dot:notes.png", "pcl:notes.png",
                 "inline:notes.png"):
        out[name] = base.png
    return out


def group_disguised(base):
    cases = []
    for name, data in disguised_files(base).items():
        i = "{in}/" + name
        for label, argv in (("convert-png", ["convert", "--format", "png", i, "-o", "{out}"]),
                            ("probe", ["probe", i]),
                            ("images-to-pdf", ["images-to-pdf", i, "-o", "{out}"]),
                            ("rotate", ["rotate", "--rotation", "90", i, "-o", "{out}"])):
            cases.append(Case(f"disguised/{name}/{label}", argv, {name: data}, stdout_json=argv[0] == "probe",
                              trace=True))
        # The same bytes read from standard input, named by what they look like.
        for label, argv in (("stdin-convert-png", ["convert", "--format", "png", "-", "-o", "{out}"]),
                            ("stdin-probe", ["probe", "-"])):
            cases.append(Case(f"disguised/{name}/{label}", argv, stdin=data, stdout_json=argv[0] == "probe"))
        for command, args in (("plugin:imaging|convert", {"format": "png"}), ("plugin:imaging|probe", {}),
                              ("plugin:raster|rotate", {"rotation": 90})):
            case = worker_call_case(f"disguised-worker/{name}/{command.split('|')[1]}", command, args, name, data)
            case.trace = True
            cases.append(case)
    return cases


# ---------------------------------------------------------------- worker frames


def worker_call_case(label, command, args, name, data, expect="any"):
    def frames(sock, case_dir):
        payload = data.replace(b"@MARKERS@", str(case_dir / "markers").encode())
        sock.sendall(runner.frame_bytes({"type": "call", "id": 1, "command": command, "args": args,
                                         "files": [{"name": name, "mediaType": ""}]}, [payload]))
        answer = runner.read_answer(sock)
        # A spooled output belongs to the receiver, which takes it over as the host does;
        # anything else left in the temporary folders is still a fault.
        for out in (answer or {}).get("outputs", []):
            path = Path(str(out.get("path", "")))
            if out.get("path") and path.parent == case_dir / "tmp" and path.is_file():
                path.unlink()
        return [answer]
    return Case(label, [], kind="worker", frames=frames, expect=expect)


def raw_frames_case(label, blobs, then_probe=True):
    """Sends raw bytes; then, when the worker still serves, a good probe call that must work."""
    def frames(sock, case_dir):
        answers = []
        try:
            for blob in blobs:
                sock.sendall(blob)
        except (BrokenPipeError, ConnectionResetError):
            return answers
        if then_probe:
            try:
                sock.sendall(runner.frame_bytes({"type": "call", "id": 7, "command": "plugin:imaging|probe",
                                                 "args": {}, "files": [{"name": "a.png", "mediaType": "image/png"}]},
                                                [fx.png(3, 2)]))
            except (BrokenPipeError, ConnectionResetError):
                return answers
            answers.append(runner.read_answer(sock))
            # An answer to the first call, if any, comes before the probe's.
            if answers[-1] and answers[-1].get("id") != 7:
                answers.append(runner.read_answer(sock))
        return answers
    return Case(label, [], kind="worker", frames=frames)


def group_worker(base):
    nested = "[" * 100000 + "]" * 100000
    deep_args = ('{"type":"call","id":1,"command":"plugin:imaging|probe","args":{"x":' + nested +
                 '},"files":[],"parts":[]}').encode()
    deep_header = ('{"type":"call","id":1,"command":"plugin:imaging|probe","files":[],"parts":[],"x":' +
                   nested + "}").encode()
    deep_objects = ('{"type":"call","id":1,"command":"plugin:imaging|probe","args":' + '{"a":' * 100000 + "1" +
                    "}" * 100000 + ',"files":[],"parts":[]}').encode()
    part8g = json.dumps({"type": "call", "id": 1, "command": "plugin:imaging|probe",
                         "files": [{"name": "a.png", "mediaType": "image/png"}], "parts": [8 << 30]}).encode()
    many_parts = json.dumps({"type": "call", "id": 1, "command": "plugin:imaging|probe",
                             "files": [{"name": "a", "mediaType": ""}] * 2, "parts": [1 << 32, 1 << 32]}).encode()
    overflow = json.dumps({"type": "call", "id": 1, "command": "plugin:imaging|probe", "files": [{}, {}],
                           "parts": [(1 << 64) - 1, 2]}).encode()
    neg = b'{"type":"call","id":1,"command":"plugin:imaging|probe","files":[{}],"parts":[-1]}'
    mismatch = runner.frame_bytes({"type": "call", "id": 1, "command": "plugin:imaging|probe",
                                   "files": [], "parts": [3]}, [b"abc"])
    L = lambda b: runner.struct.pack("<I", len(b)) + b
    cases = [
        raw_frames_case("worker/part-8GiB-with-100-bytes", [L(part8g) + b"\0" * 100], then_probe=False),
        raw_frames_case("worker/two-parts-4GiB", [L(many_parts) + b"\0" * 100], then_probe=False),
        raw_frames_case("worker/parts-sum-overflows", [L(overflow) + b"\0" * 100], then_probe=False),
        raw_frames_case("worker/part-length-negative", [L(neg) + b"\0"]),
        raw_frames_case("worker/header-nested-100000-arrays", [L(deep_header)]),
        raw_frames_case("worker/args-nested-100000-arrays", [L(deep_args)]),
        raw_frames_case("worker/args-nested-100000-objects", [L(deep_objects)]),
        raw_frames_case("worker/header-length-4GiB", [b"\xff\xff\xff\xff" + b"{}"], then_probe=False),
        raw_frames_case("worker/header-length-16MiB-then-close", [runner.struct.pack("<I", 16 << 20) + b"{"],
                        then_probe=False),
        raw_frames_case("worker/header-not-json", [L(b"\x00\xff not json")]),
        raw_frames_case("worker/header-is-array", [L(b"[1,2,3]")]),
        raw_frames_case("worker/header-invalid-utf8", [L(b'{"type":"call","id":1,"command":"\xff\xfe"}')]),
        raw_frames_case("worker/files-parts-mismatch", [mismatch]),
        raw_frames_case("worker/unknown-command", [runner.frame_bytes({"type": "call", "id": 1,
                                                                       "command": "plugin:shell|run", "files": []})]),
        raw_frames_case("worker/id-not-a-number", [runner.frame_bytes({"type": "call", "id": "x",
                                                                       "command": "plugin:imaging|probe",
                                                                       "files": []})]),
        raw_frames_case("worker/zero-length-header", [b"\0\0\0\0"]),
        raw_frames_case("worker/truncated-length", [b"\x10\x00"], then_probe=False),
    ]
    cases.append(worker_call_case("worker/exif-wrap-images-to-pdf", "plugin:pdf|combine_images", {},
                                  "exif.jpg", fx.jpeg_with_exif(base.jpeg, 0xFFFFFFFE)))
    cases.append(worker_call_case("worker/png-zero-bomb-convert", "plugin:imaging|convert", {"format": "png"},
                                  "bomb.png", fx.png_zero_bomb(20000, 20000)))
    cases.append(worker_call_case("worker/pdf-form-fanout-analyze", "plugin:pdf|analyze", {},
                                  "fan.pdf", fx.pdf_form_fanout()))
    cases.append(worker_call_case("worker/pdf-deep-tree-split", "plugin:pdf|split", {},
                                  "deep.pdf", fx.pdf_deep_page_tree()))
    cases.append(worker_call_case("worker/svg-font-size-1e9", "plugin:imaging|convert", {"format": "png"},
                                  "big.svg", fx.svg('<text x="10" y="50" font-size="1e9">Hi</text>')))
    cases.append(worker_call_case("worker/crop-1e10", "plugin:raster|crop",
                                  {"x": 0, "y": 0, "width": 1e10, "height": 1e10}, "p.png", base.png, expect="error"))
    cases.append(worker_call_case("worker/unlock-nul-password", "plugin:pdf|unlock", {"password": "ab\u0000zz"},
                                  "locked.pdf", base.locked_pdf, expect="error"))
    return cases


GROUPS = {"images": group_images, "pdf": group_pdf, "svg": group_svg, "args": group_args,
          "disguised": group_disguised, "worker": group_worker}


# ---------------------------------------------------------------- main


def describe(case, run, faults, cli):
    err = run.stderr.decode(errors="replace").strip().splitlines()
    if case.kind == "worker":
        answers = (run.conversation or {}).get("answers", [])
        first = "; ".join(f"{a.get('type')}: {str(a.get('message', a.get('result', '')))[:160]}" if a else "closed"
                          for a in answers) or "no answer"
        command = "tarnwick-worker --fd N"
    else:
        first = err[0][:200] if err else "(empty stderr)"
        command = "tarnwick-cli " + " ".join(a if len(a) < 60 else a[:40] + "..." for a in case.argv)
    return (f"FAIL {case.name}\n  command: {command}\n  exit: {run.exit}  peak: {run.peak >> 20} MiB  "
            f"time: {run.seconds:.1f} s\n  answer: {first}\n  faults: {'; '.join(faults)}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--worker", required=True)
    ap.add_argument("--only", default="")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("TARNWICK_HOSTILE_JOBS", "4")))
    ap.add_argument("--keep", action="store_true", help="keep the case folders")
    ap.add_argument("group", choices=sorted(GROUPS))
    a = ap.parse_args()
    cli = os.path.abspath(a.cli)
    worker = os.path.abspath(a.worker)
    runner.CLI = cli
    # Runs live outside /tmp, which each run sees as its own empty folder.
    scratch = Path(os.environ.get("TARNWICK_HOSTILE_ROOT", Path.cwd() / "hostile-runs")).absolute()
    scratch.mkdir(parents=True, exist_ok=True)
    root = Path(tempfile.mkdtemp(prefix=f"{a.group}-", dir=scratch))
    if str(root).startswith("/tmp/"):
        runner.USE_PRIVATE_TMP = False
    stand_ins = root / "stand-ins" / "bin"
    runner.make_stand_ins(stand_ins)
    t0 = time.monotonic()
    base = fx.BaseImages(root)
    cases = [c for c in GROUPS[a.group](base) if a.only in c.name]
    print(f"{len(cases)} runs in group {a.group} (built in {time.monotonic() - t0:.1f} s); "
          f"private /tmp: {'yes' if runner.private_tmp_available(root) else 'no, only TMPDIR is checked'}; "
          f"program trace: {'strace' if runner.trace_prefix(root) else 'no, stand-in markers only'}", flush=True)

    def one(case):
        d = runner.prepare(case, root / "cases")
        env = runner.environment(d, stand_ins)
        if case.kind == "worker":
            run = runner.worker_run(case, d, env, worker)
        else:
            argv = (runner.trace_prefix(d) if case.trace else []) + [cli] + [x.replace("{in}", str(d / "in")).replace("{out}", str(d / "out")) for x in case.argv]
            run = runner.run_process(argv, d, env, stdin=case.stdin)
        faults = runner.judge(case, d, run)
        if not a.keep:
            shutil.rmtree(d, ignore_errors=True)
        return case, run, faults

    failed = []
    slowest = []
    with ThreadPoolExecutor(max_workers=a.jobs) as pool:
        for case, run, faults in pool.map(one, cases):
            slowest.append((run.seconds, case.name))
            if faults:
                failed.append((case, run, faults))
                print(describe(case, run, faults, cli), flush=True)
    ran_any = sorted(p.name[4:] for p in (root / "stand-ins").glob("ran-*"))
    print(f"\n{len(cases) - len(failed)} of {len(cases)} runs passed in {time.monotonic() - t0:.1f} s; slowest: " +
          ", ".join(f"{n} {s:.1f} s" for s, n in sorted(slowest, reverse=True)[:3]))
    if ran_any:
        print("stand-in programs that ran at all: " + ", ".join(ran_any))
    if failed:
        print("failed: " + ", ".join(c.name for c, _, _ in failed))
    if not a.keep:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
