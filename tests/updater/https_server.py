#!/usr/bin/env python3
"""Loopback servers for the updater tests: HTTPS with the test CA's certificate for 127.0.0.1/localhost, HTTPS with
a certificate for another host, HTTPS with a certificate from an unknown CA, and plain HTTP. All serve the files of
one folder plus a few misbehaving routes. Prints "ports <https> <other-host> <unknown-ca> <http>" when ready.

Usage: https_server.py <folder> <cert dir>
"""
import http.server
import os
import ssl
import sys
import threading

ROOT, CERTS = sys.argv[1], sys.argv[2]
PORTS = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def send_body(self, status, body, length=None):
        self.send_response(status)
        self.send_header('Content-Length', str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split('?')[0]
        if path.startswith('/status/'):
            self.send_body(int(path[len('/status/'):]), b'no')
        elif path == '/stall':
            # Never answers: waits until the client gives up and closes the connection.
            try:
                self.rfile.read(1)
            except OSError:
                pass
            self.close_connection = True
        elif path == '/redirect-http':
            self.send_response(302)
            self.send_header('Location', 'http://127.0.0.1:%d/latest.json' % PORTS['http'])
            self.send_header('Content-Length', '0')
            self.end_headers()
        elif path == '/truncated':
            self.send_body(200, b'x' * 100, length=100000)
            self.close_connection = True
        elif path == '/huge':
            self.send_body(200, b'x' * 1000, length=1 << 30)
            self.close_connection = True
        elif path == '/huge-chunked':
            # No length announced: the limit has to be enforced while the bytes arrive.
            self.send_response(200)
            self.send_header('Connection', 'close')
            self.end_headers()
            chunk = b' ' * 65536
            try:
                for _ in range(200):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
        else:
            file = os.path.join(ROOT, path.lstrip('/'))
            if not os.path.isfile(file):
                self.send_body(404, b'missing')
                return
            with open(file, 'rb') as f:
                self.send_body(200, f.read())


def serve(name, cert=None):
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    server.handle_error = lambda *args: None  # a client that gave up is expected here
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(CERTS, cert + '.crt'), os.path.join(CERTS, cert + '.key'))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    PORTS[name] = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()


serve('https', 'server')
serve('other', 'other-host')
serve('unknown', 'unknown-ca-server')
serve('http')
print('ports %d %d %d %d' % (PORTS['https'], PORTS['other'], PORTS['unknown'], PORTS['http']), flush=True)
threading.Event().wait()  # until the test ends us
