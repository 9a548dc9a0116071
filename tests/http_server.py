#!/usr/bin/env python3
"""A small HTTP server for the HTTP client's tests.

Listens on a free port of 127.0.0.1 and prints "PORT TLS_PORT" on one line (TLS_PORT is 0 when
no self-signed certificate could be made). Stops when its standard input closes, or after five
minutes. An optional argument names a folder served under /files/. With LB_TEST_CORS=1 in its
environment every answer allows any origin (Access-Control-Allow-Origin: *), as an app-data
server and picture hosts must for the web game's page.

Paths:
  /doc                 a JSON document
  /bytes               256 bytes, 0 to 255
  /status/CODE         that status with a short body
  /empty               200 with no body
  /slow?s=SECONDS      waits, then answers "late"
  /big?id=ID&len=0|1   streams 32 MiB slowly, with or without a Content-Length
  /sent?id=ID          "SENT COMPLETE" for that stream so far
  /redirect?to=URL     302 to URL
  /files/NAME          a file of the served folder (documents and pictures the tests write);
                       NAME percent-decoded
  /count?path=PATH     how many requests PATH has had so far
  /trickle?len=N&rate=R  N bytes of "x" at R bytes a second
  /stall?len=N         announces more than N bytes, sends N, then sends nothing for a minute
  /hop?n=N&wait=S&pad=P  after S seconds, 302 with a body of P bytes to /hop?n=N-1 (same wait
                       and pad); at 0 the JSON document
  /noloc               302 with no Location
  /rawstatus?code=C&text=T  the status line "HTTP/1.1 C T", T percent-decoded to raw bytes
  /echo/ANYTHING       the request target exactly as it arrived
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
CORS = os.environ.get("LB_TEST_CORS") == "1"
hits = {}
TYPES = {".json": "application/json", ".png": "image/png", ".jpg": "image/jpeg", ".gif": "image/gif",
         ".webp": "image/webp"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def end_headers(self):
        if CORS:
            self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()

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
        elif url.path == "/trickle":
            self.trickle(min(int(q.get("len", "0")), 8 << 20), max(float(q.get("rate", "1024")), 1.0))
        elif url.path == "/stall":
            self.stall(min(int(q.get("len", "0")), 1 << 20))
        elif url.path == "/hop":
            time.sleep(min(float(q.get("wait", "0")), 30))
            n = int(q.get("n", "0"))
            pad = min(int(q.get("pad", "0")), 1 << 20)
            if n <= 0:
                self.reply(200, DOC, "application/json")
            else:
                self.send_response(302)
                self.send_header("Location", f"/hop?n={n - 1}&wait={q.get('wait', '0')}&pad={pad}")
                self.send_header("Content-Length", str(pad))
                self.end_headers()
                self.wfile.write(b"p" * pad)
        elif url.path == "/noloc":
            self.reply(302, b"moved")
        elif url.path == "/rawstatus":
            self.raw_status(q.get("code", "200"), url.query)
        elif parts[0] == "echo":
            self.reply(200, self.path.encode("latin-1", "replace"))
        elif parts[0] == "files" and len(parts) == 2 and files_dir:
            self.file(urllib.parse.unquote(parts[1]))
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

    def trickle(self, total, rate):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(total))
        self.end_headers()
        step = 0.1
        chunk = max(int(rate * step), 1)
        start = time.monotonic()
        sent = 0
        try:
            while sent < total:
                n = min(chunk, total - sent)
                self.wfile.write(b"x" * n)
                self.wfile.flush()
                sent += n
                # Paced from the start, so the average holds whatever each write costs.
                time.sleep(max(0.0, start + sent / rate - time.monotonic()))
        except OSError:
            pass

    def stall(self, total):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(total + 1))
        self.end_headers()
        try:
            self.wfile.write(b"x" * total)
            self.wfile.flush()
            time.sleep(60)
        except OSError:
            pass
        self.close_connection = True

    def raw_status(self, code, query):
        # Bytes as given, so a test can send what send_response would never write.
        text = b""
        for pair in query.split("&"):
            if pair.startswith("text="):
                text = urllib.parse.unquote_to_bytes(pair[5:])
        body = b"raw"
        self.wfile.write(b"HTTP/1.1 " + code.encode() + b" " + text + b"\r\n" +
                         b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
        self.wfile.flush()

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

    def handle_error(self, request, client_address):
        # A client that gave up on a slow answer is what several tests do; say nothing of it.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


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
