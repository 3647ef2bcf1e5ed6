#!/usr/bin/python3
"""veltrane-cli with +tls URLs, from outside: the real program against a
simulated reader on its TCP port with a TLS front played by the test
(Python's ssl module, certificates made by the openssl command for each
run). The trust the user names (--tls-ca, --tls-pin, "tls_ca"/"tls_pin" in a
site file, a COM alias to a +tls URL) and every way a handshake fails, each
before a byte of a request reaches the reader. Loopback addresses only.

Usage: tls_test.py --bin DIR (the directory of the built executables)."""

import hashlib
import json
import os
import select
import shutil
import socket
import ssl
import subprocess
import sys
import threading
import unittest

sys.dont_write_bytecode = True
from cli_support import OK, PORT_ERROR, READ_REQUEST, USAGE, main  # noqa: E402
import cli_support  # noqa: E402


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=cli_support.TIMEOUT)


class Certificates:
    """A CA and leaves it signs, and a self-signed leaf, in `folder`."""

    def __init__(self, folder):
        self.folder = folder
        self.ca = self.path("ca")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", self.ca + ".key", "-out", self.ca + ".pem", "-days", "30", "-subj", "/CN=Test CA",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
        self.leaf = self.signed("leaf", "IP:127.0.0.1,DNS:localhost")
        self.other = self.signed("other", "DNS:other.invalid")
        self.own = self.path("own")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", self.own + ".key", "-out", self.own + ".pem", "-days", "30", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1")

    def path(self, name):
        return os.path.join(self.folder, name)

    def signed(self, name, names):
        base = self.path(name)
        openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=" + name,
                "-addext", "subjectAltName=" + names)
        openssl("x509", "-req", "-in", base + ".csr", "-CA", self.ca + ".pem", "-CAkey", self.ca + ".key",
                "-CAcreateserial", "-days", "30", "-copy_extensions", "copy", "-out", base + ".pem")
        return base

    @staticmethod
    def pin(base, colons=False):
        with open(base + ".pem") as f:
            der = ssl.PEM_cert_to_DER_cert(f.read())
        digest = hashlib.sha256(der).hexdigest().upper()
        if colons:
            digest = ":".join(digest[i:i + 2] for i in range(0, len(digest), 2))
        return "sha256:" + digest


class TlsFront:
    """A TLS server on 127.0.0.1 that relays each connection's plain bytes
    to `target` (the simulated reader's TCP port); with `plain`, a server
    that speaks the target's protocol in the clear instead."""

    def __init__(self, cert, target):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert + ".pem", cert + ".key")
        self.target = target
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        """One connection, relayed both ways on this one thread: an SSL
        object must not be read and written from two threads at once."""
        try:
            conn.settimeout(cli_support.TIMEOUT)
            tls = self.context.wrap_socket(conn, server_side=True)
        except (OSError, ssl.SSLError):
            conn.close()  # a client that refused our certificate hangs up
            return
        try:
            with tls, socket.create_connection(self.target, timeout=cli_support.TIMEOUT) as plain:
                while True:
                    ready = [tls] if tls.pending() else select.select([tls, plain], [], [], cli_support.TIMEOUT)[0]
                    if not ready:
                        return
                    for source in ready:
                        data = source.recv(4096)
                        if not data:
                            return
                        (plain if source is tls else tls).sendall(data)
        except (OSError, ssl.SSLError):
            pass

    def close(self):
        self.listener.close()


@unittest.skipUnless(shutil.which("openssl"), "the openssl command is not installed")
class TlsTestCase(cli_support.CliTestCase):
    prefix = "veltrane-tls-"

    def setUp(self):
        super().setUp()
        self.certs = Certificates(self.root)
        self.fronts = []

    def tearDown(self):
        for front in self.fronts:
            front.close()
        super().tearDown()

    def reader(self, cert=None, *mode):
        """A simulated reader behind a TLS front with `cert` (the CA's leaf
        unless named); the reader and the front's port."""
        sim = self.sim("--tcp", "0", *mode)
        port = int(sim.name.rsplit(":", 1)[1])
        front = TlsFront(cert or self.certs.leaf, ("127.0.0.1", port))
        self.fronts.append(front)
        return sim, front.port

    def assert_nothing_reached(self, sim):
        self.assertEqual(sim.requests(), [])


class TheTrustNamed(TlsTestCase):
    def test_read_and_write_inside_tls_raw_and_rfc2217(self):
        for mode, scheme, host in (([], "tcp+tls", "127.0.0.1"), (["--rfc2217"], "rfc2217+tls", "localhost")):
            with self.subTest(scheme=scheme):
                sim, port = self.reader(None, *mode)
                url = "%s://%s:%d" % (scheme, host, port)
                read = self.cli("read", "--port", url, "--tls-ca", self.certs.ca + ".pem")
                self.assertEqual(read.returncode, OK, read.stderr)
                self.assertTrue(read.stdout.startswith("密码："), read.stdout)
                self.assertEqual(sim.received(), READ_REQUEST)
                write = self.cli("write", "--port", url, "--tls-ca", self.certs.ca + ".pem", "--delay", "7")
                self.assertEqual((write.returncode, write.stdout), (OK, "设置成功\n"), write.stderr)

    def test_a_pin_accepts_its_own_certificate_and_only_that(self):
        sim, port = self.reader(self.certs.own)
        url = "tcp+tls://127.0.0.1:%d" % port
        for pin in (Certificates.pin(self.certs.own), Certificates.pin(self.certs.own, colons=True).lower()):
            with self.subTest(pin=pin):
                result = self.cli("read", "--port", url, "--tls-pin", pin)
                self.assertEqual(result.returncode, OK, result.stderr)
                self.assertEqual(sim.received(), READ_REQUEST)
        # Another pin refuses it, even with a CA that would vouch for the
        # certificate the pin names.
        result = self.cli("read", "--port", url, "--tls-pin", Certificates.pin(self.certs.leaf),
                          "--tls-ca", self.certs.ca + ".pem")
        self.assertEqual(result.returncode, PORT_ERROR, result.stderr)
        self.assertEqual(result.stderr, "%s：打开串口失败：设备服务器的证书与指定的指纹不符。\n" % url)
        self.assert_nothing_reached(sim)

    def test_a_com_alias_to_a_tls_url(self):
        sim, port = self.reader(None, "--rfc2217")
        aliases = os.path.join(self.env["XDG_CONFIG_HOME"], "veltrane", "ports")
        os.makedirs(aliases)
        os.symlink("rfc2217+tls://localhost:%d" % port, os.path.join(aliases, "COM21"))
        result = self.cli("read", "--port", "COM21", "--tls-ca", self.certs.ca + ".pem")
        self.assertEqual(result.returncode, OK, result.stderr)
        self.assertEqual(sim.received(), READ_REQUEST)

    def test_a_site_file_names_its_trust(self):
        sim_a, port_a = self.reader()
        sim_b, port_b = self.reader(self.certs.own)
        folder = os.path.join(self.root, "site")
        os.makedirs(folder)
        shutil.copy(self.certs.ca + ".pem", os.path.join(folder, "site-ca.pem"))
        site = os.path.join(folder, "site.json")
        with open(site, "w") as f:
            json.dump({"tls_ca": "site-ca.pem",  # beside the site file, wherever the tool runs
                       "readers": [
                           {"port": "tcp+tls://127.0.0.1:%d" % port_a, "settings": {"delay": 3}},
                           {"port": "tcp+tls://127.0.0.1:%d" % port_b, "settings": {"delay": 4},
                            "tls_pin": Certificates.pin(self.certs.own)}]}, f)
        result = self.cli("apply", site, "--json")
        self.assertEqual(result.returncode, OK, result.stdout + result.stderr)
        self.assertEqual(sim_a.received(), READ_REQUEST)
        self.assertEqual(sim_b.received(), READ_REQUEST)


class Refusals(TlsTestCase):
    def test_a_handshake_that_fails_is_a_port_error_before_any_request(self):
        sim, port = self.reader()
        sim_other, port_other = self.reader(self.certs.other)
        sim_own, port_own = self.reader(self.certs.own)
        telnet = self.sim("--tcp", "0", "--rfc2217")
        ca = ["--tls-ca", self.certs.ca + ".pem"]
        cases = [
            ("tcp+tls://127.0.0.1:%d" % port, [], sim, "设备服务器的证书不受信任（签发者未知）。"),
            ("tcp+tls://127.0.0.1:%d" % port_own, ca, sim_own, "设备服务器的证书不受信任（签发者未知）。"),
            ("tcp+tls://127.0.0.1:%d" % port_other, ca, sim_other, "设备服务器的证书与地址不符。"),
            # Servers that speak in the clear: one greets at once, the other
            # waits for a request that never comes.
            (telnet.name.replace("rfc2217://", "rfc2217+tls://"), ca, telnet,
             "设备服务器没有以 TLS 应答（可能未启用加密）。"),
            (sim.name.replace("tcp://", "tcp+tls://"), ca, sim, "与设备服务器的 TLS 握手未在时限内完成。"),
        ]
        for url, options, target, cause in cases:
            with self.subTest(url=url):
                result = self.cli("read", "--port", url, *options, "--json")
                self.assertEqual(result.returncode, PORT_ERROR, result.stderr)
                [reader] = self.json_of(result)["readers"]
                self.assertEqual(reader["status"], "port-error")
                self.assertEqual(reader["message"], "打开串口失败：" + cause)
                self.assert_nothing_reached(target)

    def test_faulty_trust_is_a_usage_error_before_any_reader_is_contacted(self):
        sim, port = self.reader()
        url = "tcp+tls://127.0.0.1:%d" % port
        empty = os.path.join(self.root, "empty.pem")
        with open(empty, "w") as f:
            f.write("no certificate here\n")
        cases = [
            (["--tls-ca", os.path.join(self.root, "missing.pem")], "--tls-ca：无法读取证书文件"),
            (["--tls-ca", empty], "中没有 PEM 格式的证书"),
            (["--tls-ca", self.root], "--tls-ca：无法读取证书文件"),
            (["--tls-pin", "sha256:abcd"], "--tls-pin：应为 sha256:"),
            (["--tls-pin", Certificates.pin(self.certs.leaf)[7:]], "--tls-pin：应为 sha256:"),
        ]
        for options, text in cases:
            with self.subTest(options=options):
                result = self.cli("read", "--port", url, *options)
                self.assertEqual(result.returncode, USAGE, result.stderr)
                self.assertIn(text, result.stderr)
        site = os.path.join(self.root, "site.json")
        with open(site, "w") as f:
            json.dump({"tls_ca": "missing.pem",
                       "readers": [{"port": url, "settings": {"delay": 3}},
                                   {"port": url.replace("127.0.0.1", "localhost"), "settings": {"delay": 3},
                                    "tls_pin": "sha256:00"}]}, f)
        result = self.cli("apply", site)
        self.assertEqual(result.returncode, USAGE, result.stderr)
        self.assertIn("site.json：readers[1].tls_pin：应为 sha256:", result.stderr)
        with open(site, "w") as f:
            json.dump({"tls_ca": "missing.pem", "readers": [{"port": url, "settings": {"delay": 3}}]}, f)
        result = self.cli("apply", site)
        self.assertEqual(result.returncode, USAGE, result.stderr)
        self.assertIn("site.json：tls_ca：无法读取证书文件", result.stderr)
        self.assert_nothing_reached(sim)


if __name__ == "__main__":
    main()
