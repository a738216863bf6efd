#!/usr/bin/env python3
"""HTTPS server of the update tests: serves ROOT over TLS on a free loopback port (printed
on stdout), logs every request line to LOG. /broken/<f> announces <f>'s full length and
sends half; /redirect/<p> answers 302 to /<p>; /slow/<f> sends <f> in blocks of 16 KiB
50 ms apart."""
import http.server
import os
import ssl
import sys
import time

root, cert, key, log = sys.argv[1:5]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **kw):
        super().__init__(*a, directory=root, **kw)

    def log_message(self, fmt, *args):
        with open(log, "a") as f:
            f.write("%s %s\n" % (self.command, self.path))

    def _special(self):
        if self.path.startswith("/redirect/"):
            self.send_response(302)
            self.send_header("Location", self.path[len("/redirect"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        if self.path.startswith("/slow/"):
            path = os.path.join(root, self.path[len("/slow/"):].lstrip("/"))
            if not os.path.isfile(path):
                self.send_error(404)
                return True
            data = open(path, "rb").read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if self.command == "GET":
                for i in range(0, len(data), 16384):
                    self.wfile.write(data[i:i + 16384])
                    self.wfile.flush()
                    time.sleep(0.05)
            return True
        if self.path.startswith("/broken/"):
            data = open(os.path.join(root, self.path[len("/broken/"):].lstrip("/")), "rb").read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if self.command == "GET":
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(2)
            return True
        return False

    def do_GET(self):
        if not self._special():
            super().do_GET()

    def do_HEAD(self):
        if not self._special():
            super().do_HEAD()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
