#!/usr/bin/python3
"""End-to-end tests: the real program on a virtual display, with the
simulated reader on a pseudo-terminal and the stand-in card-issuer library,
driven from outside through the accessibility tree and XTest (xdotool).

Run through run-e2e.sh, which provides the display and the D-Bus session."""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import unittest

from atspi_driver import Program, choose_port, click, find, find_all, shown, text_of, wait_for

# The shared test helpers, without bytecode caches in the source tree.
sys.dont_write_bytecode = True
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
sys.path.insert(0, SUPPORT)
from private_env import private_env  # noqa: E402

BIN = None


def config(work):
    """config.ini as {(section, key): value}."""
    values = {}
    section = None
    with open(os.path.join(work, "config.ini"), encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line.strip("[]")
            elif "=" in line:
                key, value = line.split("=", 1)
                values[(section, key)] = value
    return values


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="veltrane-e2e-")
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.work)
        self.env = private_env(self.root)
        self.env.pop("NO_AT_BRIDGE", None)
        self.output = os.path.join(self.root, "veltrane.out")
        self.sim = None
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.kill()
        if self.sim:
            if self.sim.poll() is None:
                self.sim.terminate()
                self.sim.wait(timeout=10)
            self.sim.stdout.close()
        if self._outcome.result.errors or self._outcome.result.failures:
            if os.path.exists(self.output):
                with open(self.output) as f:
                    sys.stderr.write("--- program output:\n" + f.read())
        shutil.rmtree(self.root, ignore_errors=True)

    def start_reader(self):
        self.sim = subprocess.Popen([os.path.join(BIN, "veltrane-reader-sim"), "--print-received"],
                                    env=self.env, stdout=subprocess.PIPE, text=True)
        name, path = self.sim.stdout.readline().split()
        self.assertTrue(name.startswith("COM"), name)
        self.assertTrue(os.path.exists(path))
        return name

    def received_frame(self):
        line = self.sim.stdout.readline().strip()
        return bytes(int(b, 16) for b in line.split())

    def read_and_send(self, win, log):
        """With the port open: the settings read, a new password sent, and
        both requests seen by the reader."""
        click(shown(win, "push button", "读取设备"))
        self.assertEqual(self.received_frame(), bytes.fromhex("21 09 FF FA 01 27 00 0B 0D"))
        wait_for(lambda: text_of(log).startswith("密码：57203\n"), "the settings report")
        shown(win, "text", "密码").queryEditableText().setTextContents("4660")
        click(shown(win, "push button", " 发送至设备"))
        self.assertEqual(len(self.received_frame()), 25)
        wait_for(lambda: text_of(log) == "设置成功", "设置成功")

    def test_device_and_card_round_trip(self):
        port = self.start_reader()
        self.program = Program(BIN, self.work, self.env, self.output)
        win = self.program.window()
        log = shown(win, "text", "日志")

        # Choose the simulated reader and open it.
        choose_port(win, port)
        click(shown(win, "push button", "打开串口"))
        wait_for(lambda: find(win, "push button", "关闭串口"), "the close caption")

        # Read the device: the ten-line report.
        click(shown(win, "push button", "读取设备"))
        self.assertEqual(self.received_frame(), bytes.fromhex("21 09 FF FA 01 27 00 0B 0D"))
        report = wait_for(lambda: text_of(log) if text_of(log).startswith("密码：") else None,
                          "the settings report")
        self.assertEqual(report.count("\n"), 9, report)
        self.assertEqual(report.split("\n")[0], "密码：57203")

        # Send a new password: 25 bytes on the line, the device's answer, and
        # config.ini holds what was sent.
        shown(win, "text", "密码").queryEditableText().setTextContents("4660")
        click(shown(win, "push button", " 发送至设备"))
        frame = self.received_frame()
        self.assertEqual(len(frame), 25)
        self.assertEqual(frame[:7], bytes.fromhex("21 19 FF FA 01 27 01"))
        record = frame[7:23]
        self.assertEqual(record[12:14], bytes.fromhex("E8 72"))
        self.assertEqual(record[14:16], (4660).to_bytes(2, "little"))
        checksum = 0
        for b in frame[:23]:
            checksum ^= b
        self.assertEqual(frame[23], checksum)
        self.assertEqual(frame[24], 0x0D)
        wait_for(lambda: text_of(log) == "设置成功", "设置成功")
        self.assertEqual(config(self.work)[("RADIO", "Password")], "4660")

        # The reader took it: reading again shows the new password.
        click(shown(win, "push button", "读取设备"))
        self.received_frame()
        wait_for(lambda: text_of(log).startswith("密码：4660\n"), "the new password in the report")

        # Initialise and read a card on the stand-in issuer.
        click(shown(win, "push button", "初始化卡片"))
        wait_for(lambda: text_of(log) == "卡片设置成功", "卡片设置成功")
        click(shown(win, "push button", "读卡号"))
        card = wait_for(lambda: text_of(log) if text_of(log).startswith("卡号:") else None,
                        "the card report")
        lines = card.split("\n")
        self.assertEqual(lines[0], "卡号:12345678")
        self.assertEqual(lines[1], "韦根26：0005222136")

        # Copy the Wiegand number: the box says so and the clipboard holds it.
        click(shown(win, "push button", "复制韦根号码"))
        alert = self.program.alert()
        shown(alert, "label", "复制成功")
        click(shown(alert, "push button", "确定"))
        wait_for(lambda: find(self.program.app(), "alert") is None, "the box to close")
        clip = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                              text=True, timeout=10)
        self.assertEqual(clip.stdout, "0005222136")

        # Closing the window saves the port and ends the program with 0.
        self.program.press("Escape")
        self.assertEqual(self.program.wait(), 0)
        self.assertEqual(config(self.work)[("CONFIG", "Comm")], port[3:])

    @unittest.skipUnless(shutil.which("ser2net"), "ser2net is not installed (scripts/deps)")
    def test_a_reader_behind_a_device_server_through_a_com_alias(self):
        # ser2net in RFC 2217 mode in front of the simulated reader's line,
        # opened at 9600: only the tool can make it 38400 8N1.
        self.sim = subprocess.Popen([os.path.join(BIN, "veltrane-reader-sim"), "--print-received",
                                     "--alias-dir", os.path.join(self.root, "sim-aliases")],
                                    env=self.env, stdout=subprocess.PIPE, text=True)
        device = self.sim.stdout.readline().split()[1]
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        conf = os.path.join(self.root, "ser2net.yaml")
        with open(conf, "w") as f:
            f.write("connection: &gate\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,9600n81,local\n" % (port, device))
        server = subprocess.Popen(["ser2net", "-n", "-u", "-c", conf, "-P", os.path.join(self.root, "pid")],
                                  env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Seen without connecting: a test connection would make ser2net
            # open the line and close it again while the program sets it up.
            wait_for(lambda: any(line.split()[1].endswith(":%04X" % port) and line.split()[3] == "0A"
                                 for line in open("/proc/net/tcp").readlines()[1:]), "ser2net to listen")
            aliases = os.path.join(self.env["XDG_CONFIG_HOME"], "veltrane", "ports")
            os.makedirs(aliases)
            os.symlink("rfc2217://127.0.0.1:%d" % port, os.path.join(aliases, "COM20"))

            self.program = Program(BIN, self.work, self.env, self.output)
            win = self.program.window()
            log = shown(win, "text", "日志")
            choose_port(win, "COM20")
            click(shown(win, "push button", "打开串口"))
            wait_for(lambda: find(win, "push button", "关闭串口"), "the close caption")
            self.read_and_send(win, log)
            with open(device, "rb", buffering=0) as line:
                attrs = termios.tcgetattr(line)
            self.assertEqual((attrs[4], attrs[2] & termios.CSIZE), (termios.B38400, termios.CS8))
            self.assertEqual(attrs[2] & (termios.PARENB | termios.CSTOPB), 0)
            self.program.press("Escape")
            self.assertEqual(self.program.wait(), 0)
            self.assertEqual(config(self.work)[("CONFIG", "Comm")], "20")
        finally:
            server.terminate()
            server.wait(timeout=10)

    def tls_config(self):
        """The test certificates (tests/support/make_test_certs.sh) and the
        window's tls/ folder beside its aliases, trusting their CA; the
        certificates' folder and the aliases' folder."""
        certs = os.path.join(self.root, "certs")
        subprocess.run([os.path.join(SUPPORT, "make_test_certs.sh"), certs], check=True, timeout=60)
        config_dir = os.path.join(self.env["XDG_CONFIG_HOME"], "veltrane")
        os.makedirs(os.path.join(config_dir, "ports"))
        os.makedirs(os.path.join(config_dir, "tls"))
        shutil.copy(os.path.join(certs, "ca.pem"), os.path.join(config_dir, "tls", "site-ca.pem"))
        return certs, os.path.join(config_dir, "ports")

    @unittest.skipUnless(shutil.which("ser2net"), "ser2net is not installed (scripts/deps)")
    def test_a_reader_behind_a_tls_device_server_through_a_com_alias(self):
        # ser2net speaking RFC 2217 inside TLS in front of the simulated
        # reader's line; the window trusts the CA that signed its certificate
        # through the tls/ folder beside its aliases.
        certs, aliases = self.tls_config()
        self.sim = subprocess.Popen([os.path.join(BIN, "veltrane-reader-sim"), "--print-received",
                                     "--alias-dir", os.path.join(self.root, "sim-aliases")],
                                    env=self.env, stdout=subprocess.PIPE, text=True)
        device = self.sim.stdout.readline().split()[1]
        server = subprocess.Popen([sys.executable, "-u", os.path.join(SUPPORT, "ser2net_tls.py"), device,
                                   os.path.join(certs, "leaf.pem"), os.path.join(certs, "leaf.key"), self.root],
                                  env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            url = server.stdout.readline().split()[0]
            self.assertTrue(url.startswith("rfc2217+tls://"), url)
            os.symlink(url, os.path.join(aliases, "COM20"))
            self.program = Program(BIN, self.work, self.env, self.output)
            win = self.program.window()
            choose_port(win, "COM20")
            click(shown(win, "push button", "打开串口"))
            wait_for(lambda: find(win, "push button", "关闭串口"), "the close caption")
            self.read_and_send(win, shown(win, "text", "日志"))
            self.program.press("Escape")
            self.assertEqual(self.program.wait(), 0)
        finally:
            server.terminate()
            server.wait(timeout=10)
            server.stdout.close()

    def test_an_untrusted_tls_server_fails_the_open_with_its_cause(self):
        # A server whose certificate signed itself, neither in the tls/
        # folder nor signed by the CA there: the open fails like any other,
        # the cause on the box's second line, and nothing reaches the reader.
        certs, aliases = self.tls_config()
        self.sim = subprocess.Popen([os.path.join(BIN, "veltrane-reader-sim"), "--print-received", "--tcp", "0",
                                     "--rfc2217", "--tls", os.path.join(certs, "self-signed.pem"),
                                     os.path.join(certs, "self-signed.key")],
                                    env=self.env, stdout=subprocess.PIPE, text=True)
        os.symlink(self.sim.stdout.readline().split()[0], os.path.join(aliases, "COM21"))
        self.program = Program(BIN, self.work, self.env, self.output)
        win = self.program.window()
        choose_port(win, "COM21")
        click(shown(win, "push button", "打开串口"))
        alert = self.program.alert()
        texts = wait_for(lambda: [n.name for n in find_all(alert, "label") if n.name.startswith("串口已被占用")],
                         "the failed open's box")
        self.assertEqual(texts, ["串口已被占用\n设备服务器的证书不受信任（签发者未知）。"])
        click(shown(alert, "push button", "确定"))
        wait_for(lambda: find(self.program.app(), "alert") is None, "the box to close")
        self.assertTrue(find(win, "push button", "打开串口"))
        self.program.press("Escape")
        self.assertEqual(self.program.wait(), 0)
        self.sim.terminate()
        self.assertEqual(self.sim.stdout.read(), "")  # no request was printed

    def test_enter_ends_with_ok_and_saves_nothing(self):
        port = self.start_reader()
        self.program = Program(BIN, self.work, self.env, self.output)
        win = self.program.window()
        choose_port(win, port)
        self.program.press("Return")
        self.assertEqual(self.program.wait(), 0)
        self.assertEqual(config(self.work)[("CONFIG", "Comm")], "0")

    def test_missing_card_library_stops_before_any_window(self):
        lonely = os.path.join(self.root, "bin")
        os.makedirs(lonely)
        shutil.copy2(os.path.join(BIN, "veltrane"), lonely)
        self.program = Program(lonely, self.work, self.env, self.output)
        alert = self.program.alert()
        shown(alert, "label", '找不到"libPublishAPI.so"动态链接库')
        self.assertIsNone(find(self.program.app(), "frame", "免掏卡工具软件"))
        click(shown(alert, "push button", "确定"))
        self.assertEqual(self.program.wait(), 0)
        self.assertFalse(os.path.exists(os.path.join(self.work, "config.ini")))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="directory of the built executables")
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2, warnings="ignore")
