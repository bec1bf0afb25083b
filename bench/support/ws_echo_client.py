"""The yardstick of the WebSocket benchmarks: a plain python3-websockets client against the same peer.

Usage: /usr/bin/python3 ws_echo_client.py URL ROUNDS BURST SIZE
Opens URL (an echo path), makes ROUNDS round trips of one SIZE-byte text message each, one after the
other, then sends BURST messages without waiting and reads their echoes. Prints
"median_us=<m> p99_us=<p> per_s=<r>". SSL_CERT_FILE names the CA for wss.
"""

import asyncio
import ssl
import sys
import time

import websockets


async def main(url, rounds, burst, size):
    message = "x" * size
    context = ssl.create_default_context() if url.startswith("wss") else None
    async with websockets.connect(url, ssl=context, compression=None, max_size=None, ping_interval=None) as ws:
        times = []
        for _ in range(rounds):
            start = time.perf_counter()
            await ws.send(message)
            await ws.recv()
            times.append(time.perf_counter() - start)
        times.sort()

        async def send_all():
            for _ in range(burst):
                await ws.send(message)

        async def receive_all():
            for _ in range(burst):
                await ws.recv()

        start = time.perf_counter()
        await asyncio.gather(send_all(), receive_all())
        elapsed = time.perf_counter() - start
    median = times[len(times) // 2]
    p99 = times[min(len(times) - 1, len(times) * 99 // 100)]
    print("median_us=%f p99_us=%f per_s=%f" % (median * 1e6, p99 * 1e6, burst / elapsed), flush=True)


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])))
