#!/usr/bin/env python3
"""A small HTTP server for the HTTP client's tests.

Listens on a free port of 127.0.0.1 and prints "PORT TLS_PORT" on one line (TLS_PORT is 0 when
no self-signed certificate could be made). Stops when its standard input closes, or after five
minutes. An optional argument names a folder served under /files/.

Paths:
  /doc                 a JSON document
  /bytes               256 bytes, 0 to 255
  /status/CODE         that status with a short body
  /empty               200 with no body
  /slow?s=SECONDS      waits, then answers "late"
  /big?id=ID&len=0|1   streams 32 MiB slowly, with or without a Content-Length
  /sent?id=ID          "SENT COMPLETE" for that stream so far
  /redirect?to=URL     302 to URL
  /files/NAME          a file of the served folder (documents and pictures the tests write)
  /count?path=PATH     how many requests PATH has had so far
"""
import http.server
import os
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

LIFETIME = 300  # a backstop: the tests close its standard input when they end
BIG_TOTAL = 32 << 20
BIG_CHUNK = 64 << 10
BIG_PAUSE = 0.005

DOC = b'{"promotionEnabled": 1, "promotionApps": {}}'
streams = {}
streams_lock = threading.Lock()
files_dir = None
hits = {}
TYPES = {".json": "application/json", ".png": "image/png", ".jpg": "image/jpeg", ".gif": "image/gif",
         ".webp": "image/webp"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, ctype="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.strip("/").split("/")
        with streams_lock:
            hits[url.path] = hits.get(url.path, 0) + 1
        if url.path == "/doc":
            self.reply(200, DOC, "application/json")
        elif url.path == "/bytes":
            self.reply(200, bytes(range(256)), "application/octet-stream")
        elif parts[0] == "status" and len(parts) == 2 and parts[1].isdigit():
            self.reply(int(parts[1]), b"error page")
        elif url.path == "/empty":
            self.reply(200, b"")
        elif url.path == "/slow":
            time.sleep(min(float(q.get("s", "3")), 30))
            self.reply(200, b"late")
        elif url.path == "/big":
            self.big(q.get("id", ""), q.get("len") == "1")
        elif url.path == "/sent":
            with streams_lock:
                sent, complete = streams.get(q.get("id", ""), (0, False))
            self.reply(200, f"{sent} {int(complete)}".encode())
        elif url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", q.get("to", "/doc"))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/count":
            with streams_lock:
                n = hits.get(q.get("path", ""), 0)
            self.reply(200, str(n).encode())
        elif parts[0] == "files" and len(parts) == 2 and files_dir:
            self.file(parts[1])
        else:
            self.reply(404, b"not here")

    def file(self, name):
        # One plain name inside the served folder; nothing else of the machine is reachable.
        path = os.path.join(files_dir, name)
        if name in ("", ".", "..") or os.path.basename(name) != name or not os.path.isfile(path):
            self.reply(404, b"not here")
            return
        with open(path, "rb") as f:
            body = f.read()
        self.reply(200, body, TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))

    def big(self, sid, announce):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if announce:
            self.send_header("Content-Length", str(BIG_TOTAL))
        else:
            # No length: the body runs until the connection closes.
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        chunk = b"x" * BIG_CHUNK
        sent = 0
        try:
            while sent < BIG_TOTAL:
                self.wfile.write(chunk)
                self.wfile.flush()
                sent += len(chunk)
                with streams_lock:
                    streams[sid] = (sent, sent >= BIG_TOTAL)
                time.sleep(BIG_PAUSE)
        except OSError:
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def tls_server(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    try:
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
             "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
    except (OSError, subprocess.SubprocessError, ssl.SSLError):
        return None
    srv = Server(("127.0.0.1", 0), Handler)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    return srv


def wait_for_stdin_or_lifetime():
    # The tests keep a pipe open; when they end (even by a crash) it closes and the server goes.
    done = threading.Event()

    def watch():
        try:
            sys.stdin.buffer.read()
        except OSError:
            pass
        done.set()

    threading.Thread(target=watch, daemon=True).start()
    done.wait(LIFETIME)


def main():
    global files_dir
    if len(sys.argv) > 1:
        files_dir = sys.argv[1]
    servers = [Server(("127.0.0.1", 0), Handler)]
    with tempfile.TemporaryDirectory() as folder:
        tls = tls_server(folder)
        if tls:
            servers.append(tls)
        for s in servers:
            threading.Thread(target=s.serve_forever, daemon=True).start()
        tls_port = tls.server_address[1] if tls else 0
        print(servers[0].server_address[1], tls_port, flush=True)
        wait_for_stdin_or_lifetime()
    for s in servers:
        s.shutdown()
    sys.exit(0)


if __name__ == "__main__":
    main()
