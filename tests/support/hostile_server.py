#!/usr/bin/python3
"""A device server on 127.0.0.1 that misbehaves, for the tools' tests.
Prints its port on the first line, then serves one client at a time until
killed.

Usage: hostile_server.py MODE, MODE one of
  close-mid-reply  reads a request, sends the first bytes of a settings
                   reply, and closes the connection
  silent           accepts, reads everything, never sends a byte (in RFC 2217
                   mode: never answers the option negotiation either)
  flood            sends noise (data bytes and telnet option requests) as
                   fast as the connection takes it, from the moment it
                   accepts, and throws away what it receives"""

import select
import socket
import sys

READ_REPLY_START = bytes.fromhex("4E 1A FA 00 01 27")
# Data bytes, and IAC WILL ECHO: an option request that asks for an answer.
FLOOD = bytes.fromhex("55 AA 4E FF FB 01") * 4096


def flood(client):
    client.setblocking(False)
    while True:
        readable, writable, _ = select.select([client], [client], [], 1.0)
        try:
            if readable and not client.recv(65536):
                return
            if writable:
                client.send(FLOOD)
        except BlockingIOError:
            pass
        except OSError:
            return


def serve(mode, client):
    with client:
        if mode == "flood":
            flood(client)
            return
        while True:
            data = client.recv(4096)
            if not data:
                return
            if mode == "close-mid-reply":
                client.sendall(READ_REPLY_START)
                return


def main():
    mode = sys.argv[1]
    if mode not in ("close-mid-reply", "silent", "flood"):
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
