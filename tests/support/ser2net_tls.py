#!/usr/bin/python3
"""Debian's ser2net in front of a serial line (the simulated reader's
pseudo-terminal), speaking TLS on two loopback ports: RFC 2217 inside TLS,
the line at 9600 until the client sets it, and raw bytes inside TLS, the
line at 38400 8N1. Prints "rfc2217+tls://127.0.0.1:P tcp+tls://127.0.0.1:Q"
once both listen, then runs until ser2net ends or this is stopped (SIGTERM,
SIGINT), taking ser2net with it.

Usage: ser2net_tls.py DEVICE CERT KEY DIR
  CERT, KEY  the server's certificate (chain) and key, PEM
  DIR        where the configuration and the pid file go"""

import os
import signal
import socket
import subprocess
import sys
import time

PATIENCE = 60  # a hang guard


def free_ports(count):
    """Ports nobody listens on, all different (held together while chosen)."""
    held = [socket.socket() for _ in range(count)]
    try:
        for s in held:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in held]
    finally:
        for s in held:
            s.close()


def listening(port):
    """Whether a socket listens on the port, seen without connecting: a test
    connection would make ser2net open the line, and close it again while
    the real client sets it up."""
    with open("/proc/net/tcp") as f:
        return any(fields[1].endswith(":%04X" % port) and fields[3] == "0A"
                   for fields in (line.split() for line in f.readlines()[1:]))


def configuration(device, cert, key, telnet_port, raw_port):
    ssl = "ssl(key=%s,cert=%s)" % (key, cert)
    return ("connection: &telnettls\n"
            "  accepter: telnet(rfc2217),%s,tcp,127.0.0.1,%d\n"
            "  connector: serialdev,%s,9600n81,local\n"
            "connection: &rawtls\n"
            "  accepter: %s,tcp,127.0.0.1,%d\n"
            "  connector: serialdev,%s,38400n81,local\n" % (ssl, telnet_port, device, ssl, raw_port, device))


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    device, cert, key, work = sys.argv[1:]
    telnet_port, raw_port = free_ports(2)
    config = os.path.join(work, "ser2net-tls.yaml")
    with open(config, "w") as f:
        f.write(configuration(device, os.path.abspath(cert), os.path.abspath(key), telnet_port, raw_port))
    server = subprocess.Popen(["ser2net", "-n", "-u", "-c", config, "-P", os.path.join(work, "ser2net-tls.pid")],
                              stdin=subprocess.DEVNULL)

    # A stop signal passes on to ser2net; its end ends the wait below.
    def stop(*_):
        try:
            os.kill(server.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    end = time.monotonic() + PATIENCE
    while not (listening(telnet_port) and listening(raw_port)):
        if server.poll() is not None or time.monotonic() > end:
            stop()
            server.wait(timeout=PATIENCE)
            sys.exit("ser2net did not start listening")
        time.sleep(0.05)
    print("rfc2217+tls://127.0.0.1:%d tcp+tls://127.0.0.1:%d" % (telnet_port, raw_port), flush=True)
    server.wait()


if __name__ == "__main__":
    main()
