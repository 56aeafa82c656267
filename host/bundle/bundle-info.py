#!/usr/bin/env python3
"""Prints one build setting of a built bundle, read from its Info.plist:
bundle-info.py BUNDLE identifier|version|scheme"""
import plistlib
import sys

bundle, key = sys.argv[1:]
with open(bundle + "/Contents/Info.plist", "rb") as f:
    info = plistlib.load(f)
print({"identifier": lambda: info["CFBundleIdentifier"],
       "version": lambda: info["CFBundleVersion"],
       "scheme": lambda: info["CFBundleURLTypes"][0]["CFBundleURLSchemes"][0]}[key]())
