#!/usr/bin/env python3
"""HTTPS file server for the updater tests, on 127.0.0.1 and the given port or a free one
(printed first): https_server.py CERT KEY ROOT [PORT]

GET /status/<code>    -> that status, empty body
GET /redirect/<url>   -> 302 to that URL
While <root>/silent exists, every request is accepted and never answered.
GET /unsized/<name>   -> the file without Content-Length (the end of the connection ends it)
GET /stall/<name>     -> the head of the file's response (with its length), then nothing
GET /slow/<rate>/<name> -> the file at <rate> bytes a second
GET /<name>           -> the file with Content-Length, 404 when missing
Every request is appended to <root>/requests.log as one JSON line.
"""
import http.server
import json
import os
import ssl
import sys
import time


def main():
    cert, key, root = sys.argv[1], sys.argv[2], sys.argv[3]
    port = int(sys.argv[4]) if len(sys.argv) > 4 else 0

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def do_GET(self):
            with open(os.path.join(root, "requests.log"), "a") as log:
                log.write(json.dumps({"path": self.path,
                                      "accept": self.headers.get("Accept"),
                                      "userAgent": self.headers.get("User-Agent"),
                                      "acceptLanguage": self.headers.get("Accept-Language"),
                                      "host": self.headers.get("Host")}) + "\n")
            path = self.path.split("?", 1)[0]
            if os.path.exists(os.path.join(root, "silent")):
                time.sleep(600)
                return
            if path.startswith("/status/"):
                self.send_response(int(path[len("/status/"):]))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if path.startswith("/redirect/"):
                self.send_response(302)
                self.send_header("Location", self.path[len("/redirect/"):])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            unsized = path.startswith("/unsized/")
            stall = path.startswith("/stall/")
            rate = 0
            if unsized:
                name = path[len("/unsized/"):]
            elif stall:
                name = path[len("/stall/"):]
            elif path.startswith("/slow/"):
                rate_text, _, name = path[len("/slow/"):].partition("/")
                rate = int(rate_text)
            else:
                name = path[1:]
            file = os.path.join(root, name)
            if "/" in name or not os.path.isfile(file):
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with open(file, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if not unsized:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                if stall:
                    self.wfile.flush()
                    time.sleep(600)
                    return
                if rate:
                    step = max(1, rate // 10)
                    for i in range(0, len(body), step):
                        self.wfile.write(body[i:i + step])
                        self.wfile.flush()
                        time.sleep(0.1)
                    return
                for i in range(0, len(body), 16384):
                    self.wfile.write(body[i:i + 16384])
                    self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass  # the client gave up

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
