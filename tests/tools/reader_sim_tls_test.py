#!/usr/bin/python3
"""veltrane-reader-sim serving TLS (--tls CERT KEY) on each of its TCP fronts
(one reader, raw and RFC 2217; many readers from one process), checked with
a client that is not ours: Python's ssl module verifying the certificate
against a CA the test makes, and the openssl command. A client that fails
its handshake ends its own connection, never the simulator.

Usage: reader_sim_tls_test.py --bin DIR (the directory of the built executables)."""

import argparse
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
sys.path.insert(0, SUPPORT)
from private_env import private_env  # noqa: E402
from test_certs import TestCertificates  # noqa: E402

BIN = None
TIMEOUT = 60  # a hang guard, never a measure
READ_REQUEST = bytes.fromhex("21 09 FF FA 01 27 00 0B 0D")
# What a factory reader answers to it.
READ_REPLY = bytes.fromhex("4E 1A FA 00 01 27 00 00 00 01 01 01 00 00 00 00 00 01 01 05 E8 72 73 DF BA 0D")
# The simulator's telnet greeting in RFC 2217 mode: DO COM-PORT, WILL and DO BINARY.
GREETING = bytes.fromhex("FF FD 2C FF FB 00 FF FD 00")


class SimulatorServesTls(TestCertificates, unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="veltrane-sim-tls-")
        self.env = private_env(self.root)
        self.procs = []

    def tearDown(self):
        statuses = []
        for proc in self.procs:
            if proc.poll() is None:
                proc.terminate()
                proc.wait(timeout=TIMEOUT)
            proc.stdout.close()
            statuses.append(proc.returncode)
        shutil.rmtree(self.root, ignore_errors=True)
        # Stopped by a signal it ends cleanly; a sanitizer's report (a leak
        # in a session's teardown, say) would make it fail.
        self.assertEqual(statuses, [0] * len(statuses))

    def sim(self, *args, lines=1):
        """A simulator printing what it receives; its URLs (first words of
        its first `lines` lines) and the process."""
        proc = subprocess.Popen([os.path.join(BIN, "veltrane-reader-sim"), "--print-received", *args],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procs.append(proc)
        urls = [proc.stdout.readline().split()[0] for _ in range(lines)]
        return urls, proc

    def client_context(self, ca="ca.pem"):
        context = ssl.create_default_context(cafile=self.cert(ca))
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        return context

    def exchange(self, url, context=None):
        """One verified TLS connection to `url`: the read request out (0xFF
        doubled in RFC 2217 mode), everything up to the reply's end back,
        and the protocol the session used."""
        port = int(url.rsplit(":", 1)[1])
        telnet = url.startswith("rfc2217+tls://")
        request = READ_REQUEST.replace(b"\xff", b"\xff\xff") if telnet else READ_REQUEST
        wanted = len(READ_REPLY) + (len(GREETING) if telnet else 0)
        with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as raw:
            with (context or self.client_context()).wrap_socket(raw, server_hostname="127.0.0.1") as s:
                s.sendall(request)
                got = b""
                while len(got) < wanted:
                    piece = s.recv(256)
                    if not piece:
                        break
                    got += piece
                return got, s.version()

    def assert_served(self, url, proc):
        got, version = self.exchange(url)
        self.assertIn(version, ("TLSv1.2", "TLSv1.3"))
        telnet = url.startswith("rfc2217+tls://")
        self.assertEqual(got, (GREETING if telnet else b"") + READ_REPLY)
        self.assertEqual(proc.stdout.readline().split()[-9:], READ_REQUEST.hex(" ").upper().split())

    def test_each_front_answers_a_verified_client(self):
        fronts = [
            (["--tcp", "0"], 1, "tcp+tls://"),
            (["--tcp", "0", "--rfc2217"], 1, "rfc2217+tls://"),
            (["--tcp", "0", "--count", "2", "--rfc2217"], 2, "rfc2217+tls://"),
            (["--tcp", "0,0"], 2, "tcp+tls://"),
        ]
        for args, lines, scheme in fronts:
            with self.subTest(args=args):
                # The chain file (leaf, then CA) as a device server is given it.
                urls, proc = self.sim(*args, "--tls", self.cert("leaf-chain.pem"), self.cert("leaf.key"),
                                      lines=lines)
                for url in urls:
                    self.assertTrue(url.startswith(scheme + "127.0.0.1:"), url)
                    self.assert_served(url, proc)

    def test_a_failed_handshake_ends_that_connection_only(self):
        def garbage(port):
            with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as s:
                s.sendall(b"GET / HTTP/1.0\r\n\r\n" * 8)
                s.settimeout(TIMEOUT)
                while s.recv(4096):  # the simulator closes it
                    pass

        def gone_mid_handshake(port):
            with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as s:
                s.sendall(bytes.fromhex("16 03 01 02 00 01 00 01 fc 03 03"))  # a ClientHello cut short

        def untrusting(port):
            # Our side refuses the simulator's certificate: its alert ends
            # the session on the server.
            with self.assertRaises(ssl.SSLCertVerificationError):
                self.exchange("tcp+tls://127.0.0.1:%d" % port, self.client_context("self-signed.pem"))

        def old_protocol(port):
            result = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % port, "-tls1_1",
                                     "-cipher", "DEFAULT@SECLEVEL=0"],
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT,
                                    env=dict(self.env, OPENSSL_CONF="/dev/null"))
            # The simulator's answer is the protocol-version alert: no session.
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("alert protocol version", result.stderr)
            self.assertIn("Cipher is (NONE)", result.stdout)

        for args, lines in ((["--tcp", "0"], 1), (["--tcp", "0", "--rfc2217", "--count", "1"], 1)):
            with self.subTest(args=args):
                urls, proc = self.sim(*args, "--tls", self.cert("leaf.pem"), self.cert("leaf.key"), lines=lines)
                port = int(urls[0].rsplit(":", 1)[1])
                for hostile in (garbage, gone_mid_handshake, untrusting, old_protocol):
                    hostile(port)
                    self.assertIsNone(proc.poll(), hostile.__name__)
                    self.assert_served(urls[0], proc)

    def test_certificates_that_cannot_be_used_stop_it_before_it_listens(self):
        cases = [
            (["--tls", "missing.pem", "leaf.key"], 1, "missing.pem"),
            (["--tls", "leaf.pem", "expired.key"], 1, "expired.key"),    # not the certificate's key
            (["--tls", "leaf.key", "leaf.key"], 1, "leaf.key"),          # a key where the certificate goes
            (["--tls", "leaf.pem"], 2, "--tls"),
        ]
        for tls, status, named in cases:
            with self.subTest(tls=tls):
                files = [tls[0]] + [self.cert(f) for f in tls[1:]]
                result = subprocess.run([os.path.join(BIN, "veltrane-reader-sim"), "--tcp", "0", *files],
                                        capture_output=True, text=True, env=self.env, timeout=TIMEOUT)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(named, result.stderr)
                self.assertEqual(result.stdout, "")
        # TLS needs a TCP port.
        result = subprocess.run([os.path.join(BIN, "veltrane-reader-sim"), "--tls", self.cert("leaf.pem"),
                                 self.cert("leaf.key")], capture_output=True, text=True, env=self.env,
                                timeout=TIMEOUT)
        self.assertEqual(result.returncode, 2, result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
