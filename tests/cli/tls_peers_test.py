#!/usr/bin/python3
"""veltrane-cli with readers behind TLS: rfc2217+tls:// and tcp+tls:// to the
simulated reader serving TLS itself and to Debian's ser2net with ssl(...)
accepters in front of the simulated reader's pseudo-terminal; trust by
--tls-ca, by --tls-pin and by tls_ca / tls_pin in a site file; and servers a
client must not trust or cannot talk to, each a failed open with its cause,
before any request reaches the reader. Certificates are made by the test
(tests/support/make_test_certs.sh); loopback addresses only.

Usage: tls_peers_test.py --bin DIR (the directory of the built executables)."""

import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys

# The shared helpers, without bytecode caches in the source tree.
sys.dont_write_bytecode = True
from cli_support import OK, PORT_ERROR, READ_REQUEST, TIMEOUT, WRITE_PREFIX, main, program  # noqa: E402
import cli_support  # noqa: E402
from test_certs import TestCertificates  # noqa: E402

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")


class TlsSim:
    """One simulated reader on a TCP port of its own (in TLS with `cert`),
    printing each request it receives; `url` is the URL it printed. Reads
    its output without a thread, so that once it has been stopped all it
    printed can be read to the end."""

    def __init__(self, env, cert, *args):
        tls = ["--tls", cert + ".pem", cert + ".key"] if cert else []
        self.proc = subprocess.Popen([program("veltrane-reader-sim"), "--print-received", "--tcp", "0", *args, *tls],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        self.url = self.proc.stdout.readline().split()[0]
        self.tls = bool(cert)

    def received(self):
        """The next request it received (printed before it answers, so
        there once a run of the tool that sent it has ended)."""
        return self.proc.stdout.readline().strip()

    def requests_left(self):
        """Every request received since the last received(): a client of
        our own reads (without checking the certificate: this is the test's
        own look), the simulator, serving one client at a time in order, has
        taken everything before it once that reply is back; then it is
        stopped and the rest of its output read to the end."""
        port = int(self.url.rsplit(":", 1)[1])
        telnet = self.url.startswith("rfc2217")
        request = bytes.fromhex(READ_REQUEST)
        with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as raw:
            link = raw
            if self.tls:
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
                context.check_hostname = False
                context.verify_mode = ssl.CERT_NONE
                link = context.wrap_socket(raw)
            try:
                link.sendall(request.replace(b"\xff", b"\xff\xff") if telnet else request)
                got = b""
                while not got.endswith(b"\x0d"):  # the settings reply ends the exchange
                    piece = link.recv(256)
                    if not piece:
                        raise RuntimeError("the simulator closed on the probe")
                    got += piece
            finally:
                link.close()
        self.stop()
        lines = [line.strip() for line in self.proc.stdout.read().splitlines()]
        if not lines or lines[-1] != READ_REQUEST:
            raise RuntimeError("the probe's request is not the last one: %r" % lines)
        return lines[:-1]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=TIMEOUT)


class TlsTestCase(TestCertificates, cli_support.CliTestCase):
    prefix = "veltrane-tls-"

    def setUp(self):
        super().setUp()
        self.tls_sims = []
        self.procs = []

    def tearDown(self):
        for sim in self.tls_sims:
            sim.stop()
            sim.proc.stdout.close()
        # Stopped by a signal a simulator ends cleanly, whatever its clients
        # did; a sanitizer's report would make it fail.
        statuses = [sim.proc.returncode for sim in self.tls_sims]
        for proc in self.procs:
            if proc.poll() is None:
                proc.terminate()
                proc.wait(timeout=TIMEOUT)
            if proc.stdout:
                proc.stdout.close()
        super().tearDown()
        self.assertEqual(statuses, [0] * len(statuses))

    def tls_sim(self, cert, *args):
        sim = TlsSim(self.env, self.cert(cert) if cert else None, *args)
        self.tls_sims.append(sim)
        return sim

    def site(self, content):
        path = os.path.join(self.root, "site.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(content, f, ensure_ascii=False)
        return path

    def assert_read_and_write(self, port, sim, *trust, password="4321"):
        read = self.cli("read", "--port", port, *trust)
        self.assertEqual(read.returncode, OK, read.stderr)
        self.assertTrue(read.stdout.startswith("密码："), read.stdout)
        self.assertEqual(sim.received(), READ_REQUEST)
        write = self.cli("write", "--port", port, *trust, "--password", password, "--wiegand", "34")
        self.assertEqual((write.returncode, write.stdout), (OK, "设置成功\n"), write.stderr)
        # The write reads first, then sends: both arrived whole, 0xFF intact.
        self.assertEqual(sim.received(), READ_REQUEST)
        self.assertTrue(sim.received().startswith(WRITE_PREFIX))
        again = self.cli("read", "--port", port, *trust)
        self.assertTrue(again.stdout.startswith("密码：%s\n" % password), again.stderr)
        self.assertEqual(sim.received(), READ_REQUEST)


class TrustedServers(TlsTestCase):
    def test_read_write_and_apply_trusting_the_ca(self):
        sims = [self.tls_sim("leaf"), self.tls_sim("leaf", "--rfc2217")]
        self.assertEqual([s.url.split("://")[0] for s in sims], ["tcp+tls", "rfc2217+tls"])
        for sim in sims:
            with self.subTest(url=sim.url):
                self.assert_read_and_write(sim.url, sim, "--tls-ca", self.cert("ca.pem"))
        # A site file trusts the CA for all its readers.
        site = self.site({"tls_ca": self.cert("ca.pem"),
                          "readers": [{"port": s.url, "settings": {"delay": 3}} for s in sims]})
        done = self.cli("apply", site)
        self.assertEqual(done.returncode, OK, done.stderr)
        self.assertEqual(done.stdout.splitlines()[-1], "共 2 台读卡器：已更改 2")
        for sim in sims:
            self.assertEqual(sim.received(), READ_REQUEST)
            self.assertTrue(sim.received().startswith(WRITE_PREFIX))
            self.assertEqual(sim.received(), READ_REQUEST)  # the read-back

    def test_many_readers_from_one_simulator_in_one_run(self):
        # Every handshake on the engine's one loop, all readers at once.
        fleet = subprocess.Popen([program("veltrane-reader-sim"), "--tcp", "0", "--count", "40", "--rfc2217",
                                  "--tls", self.cert("leaf.pem"), self.cert("leaf.key")],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procs.append(fleet)
        urls = [fleet.stdout.readline().strip() for _ in range(40)]
        result = self.cli("read", "--port", ",".join(urls), "--tls-ca", self.cert("ca.pem"), "--json")
        self.assertEqual(result.returncode, OK, result.stderr)
        data = self.json_of(result)
        self.assertEqual([r["port"] for r in data["readers"]], urls)
        self.assertEqual(data["summary"]["ok"], 40)

    def test_a_pinned_self_signed_server(self):
        sim = self.tls_sim("self-signed", "--rfc2217")
        pin = self.pin("self-signed")
        # Upper case with colons between the bytes is the same pin.
        spelled = "sha256:" + ":".join(re.findall("..", pin[len("sha256:"):].upper()))
        for written in (pin, spelled):
            with self.subTest(pin=written):
                read = self.cli("read", "--port", sim.url, "--tls-pin", written)
                self.assertEqual(read.returncode, OK, read.stderr)
                self.assertEqual(sim.received(), READ_REQUEST)
        self.assert_read_and_write(sim.url, sim, "--tls-pin", pin)

    def test_a_site_files_reader_settings_win_over_its_top_level(self):
        # The top level trusts the wrong CA; each reader names what it needs.
        pinned = self.tls_sim("self-signed")
        signed = self.tls_sim("leaf", "--rfc2217")
        site = self.site({"tls_ca": self.cert("self-signed.pem"),
                          "readers": [{"port": pinned.url, "tls_pin": self.pin("self-signed"),
                                       "settings": {"delay": 4}},
                                      {"port": signed.url, "tls_ca": self.cert("ca.pem"),
                                       "settings": {"delay": 4}}]})
        check = self.cli("apply", site, "--check", "--json")
        self.assertEqual(check.returncode, 7, check.stderr)  # both need the change
        self.assertEqual([r["result"] for r in self.json_of(check)["readers"]], ["would-change"] * 2)
        for sim in (pinned, signed):
            self.assertEqual(sim.received(), READ_REQUEST)


    def test_the_machines_openssl_cnf_changes_nothing(self):
        # A system-wide configuration that allows nothing newer than TLS 1.1
        # and no certificate checks: the tool keeps its own policy, so the
        # trusted server is read and the untrusted one is still refused.
        conf = os.path.join(self.root, "openssl.cnf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write("openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = policy\n"
                    "[policy]\nMaxProtocol = TLSv1.1\nVerifyMode = None\n")
        trusted = self.tls_sim("leaf")
        untrusted = self.tls_sim("self-signed")
        env = dict(self.env, OPENSSL_CONF=conf)

        def read(url):
            return subprocess.run([program("veltrane-cli"), "read", "--port", url, "--tls-ca", self.cert("ca.pem")],
                                  cwd=self.work, env=env, capture_output=True, text=True, timeout=TIMEOUT)
        good = read(trusted.url)
        self.assertEqual(good.returncode, OK, good.stderr)
        self.assertEqual(trusted.received(), READ_REQUEST)
        bad = read(untrusted.url)
        self.assertEqual(bad.returncode, PORT_ERROR, bad.stderr)
        self.assertEqual(untrusted.requests_left(), [])


class UntrustedOrBrokenServers(TlsTestCase):
    def hostile(self, mode):
        """tests/support/hostile_server.py in `mode`; its port."""
        server = subprocess.Popen([sys.executable, "-u", os.path.join(SUPPORT, "hostile_server.py"), mode],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procs.append(server)
        return int(server.stdout.readline())

    def test_each_fails_the_open_with_its_cause_and_nothing_reaches_the_reader(self):
        ca = {"tls_ca": self.cert("ca.pem")}
        untrusted = "设备服务器的证书不受信任（签发者未知）。"
        out_of_date = "设备服务器的证书已过期或尚未生效。"
        not_tls = "设备服务器没有以 TLS 应答（可能未启用加密）。"
        too_slow = "与设备服务器的 TLS 握手未在时限内完成。"
        # (what, the server: a simulator's certificate and its options, or a
        # hostile mode; the scheme; the trust given, as a site file has it;
        # the cause the failed open names)
        cases = [
            ("self-signed, neither trusted nor pinned", ("self-signed",), "tcp+tls", ca, untrusted),
            ("the name of another host", ("wrong-name",), "rfc2217+tls", ca, "设备服务器的证书与地址不符。"),
            ("expired", ("expired",), "tcp+tls", ca, out_of_date),
            ("not yet valid", ("not-yet-valid", "--rfc2217"), "rfc2217+tls", ca, out_of_date),
            # A pin refuses every other certificate, a trusted one too.
            ("another certificate than the pinned one", ("leaf",), "rfc2217+tls",
             dict(ca, tls_pin=self.pin("self-signed")), "设备服务器的证书与指定的指纹不符。"),
            # Plain text behind a TLS URL: the telnet greeting comes back
            # where a TLS record belongs; a raw server says nothing at all,
            # and the open's limit ends the wait.
            ("plain RFC 2217", (None, "--rfc2217"), "rfc2217+tls", ca, not_tls),
            ("plain raw TCP", (None,), "tcp+tls", ca, too_slow),
            ("a handshake that never finishes", "silent", "rfc2217+tls", ca, too_slow),
            ("garbage in a handshake record", "garbage", "tcp+tls", ca, "与设备服务器的 TLS 握手失败。"),
        ]
        for what, server, scheme, trust, cause in cases:
            with self.subTest(what):
                sim = None
                if isinstance(server, tuple):
                    sim = self.tls_sim(*server)
                    url = scheme + "://" + sim.url.split("://")[1]
                else:
                    url = "%s://127.0.0.1:%d" % (scheme, self.hostile(server))
                options = [word for key, value in sorted(trust.items())
                           for word in ("--" + key.replace("_", "-"), value)]
                for command in (["read"], ["write", "--password", "4321"]):
                    text = self.cli(*command, "--port", url, *options)
                    self.assertEqual((text.returncode, text.stdout, text.stderr),
                                     (PORT_ERROR, "", "%s：打开串口失败：%s\n" % (url, cause)))
                    as_json = self.cli(*command, "--port", url, *options, "--json")
                    self.assertEqual(as_json.returncode, PORT_ERROR, as_json.stderr)
                    readers = self.json_of(as_json)["readers"]
                    self.assertEqual([(r["port"], r["status"], r["message"]) for r in readers],
                                     [(url, "port-error", "打开串口失败：" + cause)])
                # The same trust from a site file: the reader fails, nothing changes.
                site = self.site({"readers": [dict(trust, port=url, settings={"delay": 1})]})
                applied = self.cli("apply", site, "--json")
                self.assertEqual(applied.returncode, PORT_ERROR, applied.stderr)
                reader = self.json_of(applied)["readers"][0]
                self.assertEqual((reader["result"], reader["exit_status"]), ("failed", PORT_ERROR))
                self.assertEqual(reader["message"], "打开串口失败：" + cause)
                if sim:
                    self.assertEqual(sim.requests_left(), [])


class ThroughSer2netWithTls(TlsTestCase):
    def setUp(self):
        super().setUp()
        if not shutil.which("ser2net"):
            self.skipTest("ser2net is not installed (scripts/deps)")

    def ser2net(self, device):
        """ser2net with TLS accepters in front of `device`
        (tests/support/ser2net_tls.py); its RFC 2217 and raw URLs."""
        server = subprocess.Popen([sys.executable, "-u", os.path.join(SUPPORT, "ser2net_tls.py"), device,
                                   self.cert("leaf.pem"), self.cert("leaf.key"), self.root],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procs.append(server)
        urls = server.stdout.readline().split()
        self.assertEqual(len(urls), 2, "ser2net did not start")
        return urls

    def test_rfc2217_and_raw_with_the_ca_a_pin_a_site_file_and_an_alias(self):
        sim = self.sim()
        telnet, raw = self.ser2net(sim.device)
        self.assert_read_and_write(telnet, sim, "--tls-ca", self.cert("ca.pem"))
        self.assert_read_and_write(raw, sim, "--tls-pin", self.pin("leaf"), password="777")
        # A COM alias names the server; the site file trusts its CA.
        aliases = os.path.join(self.env["XDG_CONFIG_HOME"], "veltrane", "ports")
        os.makedirs(aliases)
        os.symlink(telnet, os.path.join(aliases, "COM21"))
        site = self.site({"tls_ca": self.cert("ca.pem"), "readers": [{"port": "COM21", "settings": {"delay": 7}}]})
        done = self.cli("apply", site, "--json")
        self.assertEqual(done.returncode, OK, done.stderr)
        self.assertEqual([r["result"] for r in self.json_of(done)["readers"]], ["changed"])
        self.assertEqual(sim.received(), READ_REQUEST)
        self.assertTrue(sim.received().startswith(WRITE_PREFIX))
        self.assertEqual(sim.received(), READ_REQUEST)

    def test_without_trust_nothing_reaches_the_line(self):
        sim = self.sim()
        telnet, raw = self.ser2net(sim.device)
        for url in (telnet, raw):
            with self.subTest(url=url):
                result = self.cli("read", "--port", url, "--tls-pin", self.pin("self-signed"), "--json")
                self.assertEqual(result.returncode, PORT_ERROR, result.stderr)
                self.assertEqual([r["status"] for r in self.json_of(result)["readers"]], ["port-error"])
        # The next request on the line is the one of a trusted read.
        result = self.cli("read", "--port", telnet, "--tls-ca", self.cert("ca.pem"))
        self.assertEqual(result.returncode, OK, result.stderr)
        self.assertEqual(sim.received(), READ_REQUEST)


if __name__ == "__main__":
    main()
