#!/usr/bin/python3
"""A device server on 127.0.0.1 that misbehaves, for the tools' tests.
Prints its port on the first line, then serves one client at a time until
killed.

Usage: hostile_server.py MODE, MODE one of
  close-mid-reply  reads a request, sends the first bytes of a settings
                   reply, and closes the connection
  silent           accepts, reads everything, never sends a byte (in RFC 2217
                   mode: never answers the option negotiation either; behind
                   a TLS URL: a handshake that never finishes)
  garbage          answers the first bytes it receives (a TLS client's hello)
                   with a record that claims to be a handshake and holds
                   noise, then reads everything and sends nothing more
  flood            sends noise (data bytes and telnet option requests) as
                   fast as the connection takes it, from the moment it
                   accepts, and throws away what it receives
  wrong-speed      speaks RFC 2217: accepts COM-PORT and confirms every line
                   setting as asked, but the speed as 9600 baud"""

import select
import socket
import sys

READ_REPLY_START = bytes.fromhex("4E 1A FA 00 01 27")
# Data bytes, and IAC WILL ECHO: an option request that asks for an answer.
FLOOD = bytes.fromhex("55 AA 4E FF FB 01") * 4096
# A TLS record header (handshake, TLS 1.2, 64 bytes) around bytes that are
# no handshake message.
GARBAGE = bytes.fromhex("16 03 03 00 40") + bytes(range(0xC0, 0x100))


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


IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
COM_PORT, SET_BAUDRATE, SERVER_OFFSET = 44, 1, 100


def telnet_answers(data, state):
    """What a COM-PORT server that sets 9600 baud answers to `data`; `state`
    keeps an unfinished command between reads."""
    buffer = state.get("buffer", b"") + data
    out = b""
    i = 0
    while i < len(buffer):
        if buffer[i] != IAC:
            i += 1
            continue
        if i + 2 >= len(buffer):
            break
        verb, option = buffer[i + 1], buffer[i + 2]
        if verb == WILL:
            if option == COM_PORT:
                out += bytes([IAC, DO, COM_PORT])
            i += 3
        elif verb == SB:
            end = buffer.find(bytes([IAC, SE]), i)
            if end < 0:
                break
            body = buffer[i + 3:end].replace(bytes([IAC, IAC]), bytes([IAC]))
            if option == COM_PORT and body:
                command, value = body[0], body[1:]
                if command == SET_BAUDRATE:
                    value = (9600).to_bytes(4, "big")
                out += bytes([IAC, SB, COM_PORT, command + SERVER_OFFSET]) + value + bytes([IAC, SE])
            i = end + 2
        else:
            i += 3 if verb in (WILL, DO, 252, 254) else 2
    state["buffer"] = buffer[i:]
    return out


def serve(mode, client):
    state = {}
    with client:
        if mode == "flood":
            flood(client)
            return
        while True:
            data = client.recv(4096)
            if not data:
                return
            if mode == "wrong-speed":
                client.sendall(telnet_answers(data, state))
            if mode == "garbage" and not state:
                state["answered"] = True
                client.sendall(GARBAGE)
            if mode == "close-mid-reply":
                client.sendall(READ_REPLY_START)
                return


def main():
    mode = sys.argv[1]
    if mode not in ("close-mid-reply", "silent", "flood", "wrong-speed", "garbage"):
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
