#!/usr/bin/python3
"""A device server on 127.0.0.1 that misbehaves, for the tools' tests.
Prints its port on the first line, then serves one client at a time until
killed.

Usage: hostile_server.py MODE, MODE one of
  close-mid-reply  reads a request, sends the first bytes of a settings
                   reply, and closes the connection
  silent           accepts, reads everything, never sends a byte (in RFC 2217
                   mode: never answers the option negotiation either)"""

import socket
import sys

READ_REPLY_START = bytes.fromhex("4E 1A FA 00 01 27")


def serve(mode, client):
    with client:
        while True:
            data = client.recv(4096)
            if not data:
                return
            if mode == "close-mid-reply":
                client.sendall(READ_REPLY_START)
                return


def main():
    mode = sys.argv[1]
    if mode not in ("close-mid-reply", "silent"):
        sys.exit("unknown mode " + mode)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        serve(mode, client)


if __name__ == "__main__":
    main()
