#!/usr/bin/env python3
"""Reads the release history (packaging/changelog, Debian changelog format).

  changelog.py CHANGELOG check VERSION   fails unless the newest entry is VERSION
  changelog.py CHANGELOG metainfo        the AppStream <release> elements, newest first
"""
import email.utils
import re
import sys
from xml.sax.saxutils import escape

HEADER = re.compile(r"^tarnwick \(([^)]+)\) [^;]+; urgency=\w+$")
TRAILER = re.compile(r"^ -- .+ <[^>]+>  (.+)$")


def entries(path):
    """Yields (version, date YYYY-MM-DD, [note]) per entry."""
    version, notes = None, []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if m := HEADER.match(line):
            version, notes = m.group(1), []
        elif line.startswith("  * "):
            notes.append(line[4:].strip())
        elif line.startswith("    ") and notes:
            notes[-1] += " " + line.strip()
        elif m := TRAILER.match(line):
            if version is None:
                sys.exit(f"{path}: a trailer without an entry")
            date = email.utils.parsedate_to_datetime(m.group(1)).date().isoformat()
            yield version, date, notes
            version = None


def main():
    path, action = sys.argv[1], sys.argv[2]
    found = list(entries(path))
    if not found:
        sys.exit(f"{path}: no entries")
    if action == "check":
        if found[0][0] != sys.argv[3]:
            sys.exit(f"{path}: the newest entry is {found[0][0]}, the build is {sys.argv[3]}"
                     " (add an entry for it)")
    elif action == "metainfo":
        for version, date, notes in found:
            print(f'    <release version="{escape(version)}" date="{date}">')
            print("      <description>")
            print("        <ul>")
            for note in notes:
                print(f"          <li>{escape(note)}</li>")
            print("        </ul>")
            print("      </description>")
            print("    </release>")
    else:
        sys.exit(f"unknown action {action}")


main()
