#!/usr/bin/env python3
"""Serves the built page as a static host would: on 127.0.0.1, or with --lan on every address of
this machine over https with a self-signed certificate (made once with openssl)."""
import argparse
import functools
import http.server
import os
import ssl
import subprocess
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json", ".data": "application/octet-stream"}

    def log_message(self, fmt, *args):  # one short line a request
        sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))


def lan_addresses():
    try:
        out = subprocess.run(["hostname", "-I"], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return []
    return [a for a in out.split() if ":" not in a]


def certificate(folder):
    os.makedirs(folder, exist_ok=True)
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    if not (os.path.exists(cert) and os.path.exists(key)):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "825",
                        "-subj", "/CN=LaneBlaze on this network", "-keyout", key, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.chmod(key, 0o600)
    return cert, key


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--port", type=int, default=8080)
    p.add_argument("--lan", action="store_true")
    p.add_argument("--cert-dir")
    a = p.parse_args()
    handler = functools.partial(Handler, directory=a.dir)
    host = "0.0.0.0" if a.lan else "127.0.0.1"
    server = http.server.ThreadingHTTPServer((host, a.port), handler)
    if a.lan:
        cert, key = certificate(a.cert_dir or os.path.join(a.dir, "..", "cert"))
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
        for addr in lan_addresses() or ["<this machine's address>"]:
            print("LaneBlaze: open https://%s:%d/ on the phone (accept the certificate once)" % (addr, a.port),
                  flush=True)
    else:
        print("LaneBlaze: http://127.0.0.1:%d/" % a.port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
