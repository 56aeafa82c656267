#!/usr/bin/env python3
"""Leaves a socket file behind as a crashed copy would: bound, then closed without removal."""
import socket
import sys

s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1])
s.close()
