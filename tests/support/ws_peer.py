"""The WebSocket peer of the client's tests and benchmarks, on 127.0.0.1 (python3-websockets).

Usage: /usr/bin/python3 ws_peer.py [--tls NAME:CERT:KEY]...
Serves ws:// on one ephemeral port and wss:// on one more per --tls option, prints
"ports plain=<port> NAME=<port> ..." and serves until its standard input closes.

Paths (every listener answers them all):
  /echo              each message back, as it came (text or binary)
  /headers           the handshake's request line and header lines as one text message, then echo
  /send/N[?binary=1] one message of N bytes (the letters a..z repeated, or bytes i % 251), then echo
  /badutf8           a binary message with invalid UTF-8, then a text frame with the same bytes
  /silent[?ping=MS]  never sends a message; with MS, pings every MS milliseconds
  /close             closes at once with code 1000
  /refuse            refuses the upgrade with HTTP 400
  /stall             reads the upgrade request and never answers it
  /deaf[?half=1]     never answers the client's close frame; with half=1, first sends the message
                     "ready" and the first half of a second one, whose rest follows the client's close
  /deafended[?half=1] one text message: how many /deaf connections (of that query) the client has
                     ended so far

Every message received must come as one final frame: a message split into frames, or frames of two
messages mixed, closes the connection with code 1002 and the reason "interleaved frames".
"""

import asyncio
import http
import ssl
import sys
import urllib.parse

import websockets
from websockets.frames import OP_BINARY, OP_CLOSE, OP_CONT, OP_TEXT
from websockets.legacy.server import WebSocketServerProtocol

from peer_listeners import announce, listeners

PATTERN_PERIOD = 251


def letters(size):
    return bytes(97 + i % 26 for i in range(26)) * (size // 26) + bytes(97 + i for i in range(size % 26))


def pattern(size):
    block = bytes(i % PATTERN_PERIOD for i in range(PATTERN_PERIOD))
    return block * (size // PATTERN_PERIOD) + block[: size % PATTERN_PERIOD]


deaf_ended = {}
HALF_MESSAGE = b"0123456789"


class Peer(WebSocketServerProtocol):
    interleaved = False
    deaf = False
    rest = b""

    async def read_frame(self, max_size):
        frame = await super().read_frame(max_size)
        while self.deaf and frame.opcode == OP_CLOSE:
            self.transport.write(self.rest)
            self.rest = b""
            frame = await super().read_frame(max_size)
        if frame.opcode == OP_CONT or (frame.opcode in (OP_TEXT, OP_BINARY) and not frame.fin):
            self.interleaved = True
        return frame

    async def process_request(self, path, headers):
        self.request_line = "GET %s HTTP/1.1" % path
        self.request_headers_seen = headers
        route = urllib.parse.urlsplit(path).path
        self.deaf = route == "/deaf"
        if route == "/refuse":
            return http.HTTPStatus.BAD_REQUEST, [], b"refused\n"
        if route == "/stall":
            await asyncio.sleep(3600)
        return None


async def echo(ws):
    async for message in ws:
        if ws.interleaved:
            await ws.close(1002, "interleaved frames")
            return
        await ws.send(message)


async def silent(ws, query):
    interval = int(query.get("ping", ["0"])[0])
    if interval <= 0:
        await ws.wait_closed()
        return
    while not ws.closed:
        await ws.ping()
        await asyncio.sleep(interval / 1000.0)


async def handler(ws):
    url = urllib.parse.urlsplit(ws.path)
    parts = url.path.strip("/").split("/")
    query = urllib.parse.parse_qs(url.query)
    try:
        if parts[0] == "headers":
            lines = [ws.request_line] + ["%s: %s" % (k, v) for k, v in ws.request_headers_seen.raw_items()]
            await ws.send("\n".join(lines))
        elif parts[0] == "send":
            size = int(parts[1])
            await ws.send(pattern(size) if "binary" in query else letters(size).decode())
        elif parts[0] == "badutf8":
            await ws.send(b"\xff\xfe\xc0\x80")
            await ws.write_frame(True, OP_TEXT, b"\xff\xfe\xc0\x80")
        elif parts[0] == "silent":
            return await silent(ws, query)
        elif parts[0] == "close":
            return await ws.close(1000)
        elif parts[0] == "deaf":
            if "half" in query:
                # Raw frames: the binary one's header promises all of HALF_MESSAGE.
                half = len(HALF_MESSAGE) // 2
                ws.rest = HALF_MESSAGE[half:]
                ws.transport.write(b"\x81\x05ready\x82" + bytes([len(HALF_MESSAGE)]) + HALF_MESSAGE[:half])
            await ws.wait_closed()
            deaf_ended[url.query] = deaf_ended.get(url.query, 0) + 1
            return
        elif parts[0] == "deafended":
            await ws.send(str(deaf_ended.get(url.query, 0)))
        elif parts[0] != "echo":
            return await ws.close(1008, "no such path")
        await echo(ws)
    except websockets.ConnectionClosed:
        pass


async def listen(tls=None):
    context = None
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls[0], tls[1])
    server = await websockets.serve(
        handler,
        "127.0.0.1",
        0,
        ssl=context,
        create_protocol=Peer,
        max_size=None,
        ping_interval=None,
        compression=None,
    )
    return server.sockets[0].getsockname()[1]


async def main():
    announce([(name, await listen(tls)) for name, tls in listeners(sys.argv[1:])])
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)


if __name__ == "__main__":
    asyncio.run(main())
