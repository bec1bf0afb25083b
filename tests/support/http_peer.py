"""The HTTP and HTTPS peer of the client's tests and benchmarks, on 127.0.0.1.

Usage: /usr/bin/python3 http_peer.py [--tls NAME:CERT:KEY]...
Serves plain HTTP on one ephemeral port and HTTPS on one more per --tls option, prints
"ports plain=<port> NAME=<port> ..." and serves until its standard input closes.

Paths (every listener answers them all):
  /bytes/N[?chunked=1|?nolength=1]  N bytes of the pattern i % 251, with Content-Length by default
  /slow/N/PIECES/MS                  N bytes in PIECES pieces, MS milliseconds apart
  /stall/N                           Content-Length N, half of the body, then silence
  /silent                            reads the request and never answers
  /redirect/CODE/REST                CODE with "Location: <this listener>/REST"
  /relative/REST                     302 with "Location: /REST"
  /loop                              302 back to /loop, forever
  /status/CODE                       CODE without Location
  /echo                              the request line, its header lines and its body
  /hits/PATH                         how many requests PATH received so far
  /raw/NAME                          the raw reply NAME of RAW_REPLIES, or an endless chunked body
"""

import http.server
import select
import socket
import ssl
import sys
import threading
import time
import urllib.parse

from peer_listeners import announce, listeners

PATTERN_PERIOD = 251
# A whole number of periods, so consecutive blocks continue the pattern.
BLOCK = bytes(i % PATTERN_PERIOD for i in range(PATTERN_PERIOD * 4177))

RAW_REPLIES = {
    "garbage": b"NOT HTTP AT ALL\r\n\r\n",
    "bigheader": b"HTTP/1.1 200 OK\r\nX-Big: " + b"a" * (4 * 1024 * 1024 + 16) + b"\r\n\r\n",
    "hugelength": b"HTTP/1.1 200 OK\r\nContent-Length: 536870913\r\n\r\n",
    "truncated": b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789",
    "emptylength": b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
    "nolength": b"HTTP/1.1 200 OK\r\n\r\n0123456789",
    # No body follows a 204 whatever length it names.
    "nocontent": b"HTTP/1.1 204 No Content\r\nContent-Length: 4611686018427387904\r\n\r\n",
    "nocontentmax": b"HTTP/1.1 204 No Content\r\nContent-Length: 18446744073709551615\r\n\r\n",
}

hits = {}
hits_lock = threading.Lock()


def pattern(size):
    """The first `size` bytes of the pattern, as a list of blocks."""
    blocks = []
    while size > 0:
        blocks.append(BLOCK[: min(size, len(BLOCK))])
        size -= len(blocks[-1])
    return blocks


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        if isinstance(self.connection, ssl.SSLSocket):
            self.connection.do_handshake()

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        url = urllib.parse.urlsplit(self.path)
        with hits_lock:
            hits[url.path] = hits.get(url.path, 0) + 1
        parts = url.path.strip("/").split("/")
        query = urllib.parse.parse_qs(url.query)
        handler = getattr(self, "serve_" + parts[0], None)
        if handler is None:
            return self.reply(404, b"no such path")
        handler(parts[1:], query)

    do_POST = do_GET

    def base(self):
        scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        return "%s://127.0.0.1:%d" % (scheme, self.server.server_port)

    def reply(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def wait_for_close(self, seconds=120):
        """Silence until the client closes the connection (or the time runs out)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            readable, _, _ = select.select([self.connection], [], [], 0.1)
            if readable:
                try:
                    if not self.connection.recv(4096):
                        return
                except (OSError, ssl.SSLError):
                    return
        self.close_connection = True

    def serve_bytes(self, parts, query):
        size = int(parts[0])
        self.send_response(200)
        if "chunked" in query:
            self.send_header("Transfer-Encoding", "chunked")
        elif "nolength" not in query:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        for block in pattern(size):
            if "chunked" in query:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block))
            else:
                self.wfile.write(block)
        if "chunked" in query:
            self.wfile.write(b"0\r\n\r\n")
        self.close_connection = True

    def serve_slow(self, parts, query):
        size, pieces, millis = int(parts[0]), int(parts[1]), int(parts[2])
        body = b"".join(pattern(size))
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        step = max(1, size // pieces)
        for start in range(0, size, step):
            time.sleep(millis / 1000.0)
            self.wfile.write(body[start : start + step])
            self.wfile.flush()

    def serve_stall(self, parts, query):
        size = int(parts[0])
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.write(b"".join(pattern(size // 2)))
        self.wfile.flush()
        self.wait_for_close()

    def serve_silent(self, parts, query):
        self.wait_for_close()

    def serve_redirect(self, parts, query):
        self.reply(int(parts[0]), b"moved", [("Location", self.base() + "/" + "/".join(parts[1:]))])

    def serve_relative(self, parts, query):
        self.reply(302, b"moved", [("Location", "/" + "/".join(parts))])

    def serve_loop(self, parts, query):
        self.reply(302, b"again", [("Location", self.base() + "/loop")])

    def serve_status(self, parts, query):
        self.reply(int(parts[0]), b"status")

    def serve_echo(self, parts, query):
        lines = [self.requestline] + ["%s: %s" % (k, v) for k, v in self.headers.items()]
        self.reply(200, ("\n".join(lines) + "\n\n").encode() + self.body)

    def serve_hits(self, parts, query):
        with hits_lock:
            count = hits.get("/" + "/".join(parts), 0)
        self.reply(200, str(count).encode())

    def serve_raw(self, parts, query):
        self.close_connection = True
        if parts[0] in RAW_REPLIES:
            self.wfile.write(RAW_REPLIES[parts[0]])
            return
        # An endless chunked body.
        self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        chunk = b"%x\r\n%s\r\n" % (65536, BLOCK[:65536])
        try:
            while True:
                self.wfile.write(chunk)
        except (OSError, ssl.SSLError):
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes and clients that hang up are part of the tests


def serve(tls=None):
    server = Server(("127.0.0.1", 0), Handler)
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls[0], tls[1])
        # The handshake runs in the request's thread, so a silent client holds up nobody.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_port


def main():
    announce([(name, serve(tls)) for name, tls in listeners(sys.argv[1:])])
    sys.stdin.read()


if __name__ == "__main__":
    main()
