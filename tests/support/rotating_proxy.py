#!/usr/bin/env python3
"""A proxy for the tests that comes out from its source addresses in turn, one connection
each, as rotating proxies do: plain HTTP GETs in the absolute form, sent on to the server in
the origin form, the answer passed back until the server closes.

    rotating_proxy.py LISTEN_ADDRESS PORT SOURCE_ADDRESS...
"""
import itertools
import socket
import sys
import threading

listen, port, sources = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
turn = itertools.cycle(sources)
turn_lock = threading.Lock()


def handle(client):
    with client:
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = client.recv(4096)
            if not chunk:
                return
            data += chunk
        line, rest = data.split(b"\r\n", 1)
        method, url, version = line.split(b" ")
        if not url.startswith(b"http://"):
            client.sendall(b"HTTP/1.0 400 Bad Request\r\n\r\n")
            return
        hostport, _, path = url[len(b"http://"):].partition(b"/")
        host, _, server_port = hostport.partition(b":")
        with turn_lock:
            source = next(turn)
        with socket.create_connection((host.decode(), int(server_port or b"80")), timeout=30,
                                      source_address=(source, 0)) as upstream:
            upstream.sendall(method + b" /" + path + b" " + version + b"\r\n" + rest)
            while True:
                chunk = upstream.recv(65536)
                if not chunk:
                    break
                client.sendall(chunk)


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((listen, port))
server.listen(64)
while True:
    connection, _ = server.accept()
    threading.Thread(target=handle, args=(connection,), daemon=True).start()
