#!/usr/bin/env python3
"""The host peer of tests/guest/callthru/connections.c: listens at
DIR/to_peer.sock for the guest's greeting, then connects to the guest's
listening socket DIR/from_peer.sock and answers in two pieces.

Usage: connections_peer.py DIR
"""

import os
import socket
import sys
import time

GREETING = b"hello, peer"


def main():
    where = sys.argv[1]
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(os.path.join(where, "to_peer.sock"))
    server.listen(1)
    server.settimeout(120)
    open(os.path.join(where, "ready"), "w").close()
    producer, _ = server.accept()
    producer.settimeout(120)
    got = b""
    while len(got) < len(GREETING):
        piece = producer.recv(64)
        if not piece:
            break
        got += piece
    if got != GREETING:
        print("greeting %r" % got)
        return 1
    # The guest listens once it has sent; its socket file appears then.
    back = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    path = os.path.join(where, "from_peer.sock")
    deadline = time.monotonic() + 120
    while True:
        try:
            back.connect(path)
            break
        except (FileNotFoundError, ConnectionRefusedError):
            if time.monotonic() > deadline:
                print("the guest never listened")
                return 1
            time.sleep(0.05)
    back.sendall(b"pon")
    back.sendall(b"g!!")
    back.close()
    producer.close()
    print("peer ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
