#!/usr/bin/python3
"""veltrane-cli with readers on the network, as an installer reaches them:
through ser2net (Debian's serial device server) in front of a simulated
reader's pseudo-terminal, in raw and in RFC 2217 mode, and through the
simulated reader's own TCP port. In RFC 2217 mode the pseudo-terminal's
line must end up at 38400 8N1, set by our client through ser2net.
Loopback addresses only.

Usage: net_test.py --bin DIR (the directory of the built executables)."""

import json
import os
import resource
import shutil
import subprocess
import sys
import termios
import time
import unittest

# The shared helpers, without bytecode caches in the source tree.
sys.dont_write_bytecode = True
from cli_support import NO_ANSWER, OK, PORT_ERROR, READ_REQUEST, TIMEOUT, WRITE_PREFIX, main, program  # noqa: E402
import cli_support  # noqa: E402
from ser2net_tls import free_ports, listening  # noqa: E402


def free_port():
    return free_ports(1)[0]


def wait_listening(port):
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        if listening(port):
            return
        time.sleep(0.05)
    raise RuntimeError("nothing listens on %d" % port)


class NetTestCase(cli_support.CliTestCase):
    prefix = "veltrane-net-"

    def setUp(self):
        super().setUp()
        self.procs = []

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.terminate()
                proc.wait(timeout=TIMEOUT)
        super().tearDown()

    def start(self, *argv):
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        self.procs.append(proc)
        return proc

    def assert_read_and_write(self, port, sim, password="4321"):
        read = self.cli("read", "--port", port)
        self.assertEqual(read.returncode, OK, read.stderr)
        self.assertTrue(read.stdout.startswith("密码："), read.stdout)
        self.assertEqual(sim.received(), READ_REQUEST)
        write = self.cli("write", "--port", port, "--password", password, "--wiegand", "34")
        self.assertEqual((write.returncode, write.stdout), (OK, "设置成功\n"), write.stderr)
        # The write reads first, then sends: both arrived whole, 0xFF intact.
        self.assertEqual(sim.received(), READ_REQUEST)
        written = sim.received()
        self.assertTrue(written.startswith(WRITE_PREFIX), written)
        self.assertTrue(self.cli("read", "--port", port).stdout.startswith("密码：%s\n" % password))
        self.assertEqual(sim.received(), READ_REQUEST)


@unittest.skipUnless(shutil.which("ser2net"), "ser2net is not installed (scripts/deps)")
class ThroughSer2net(NetTestCase):
    def ser2net(self, device, raw_port, telnet_port):
        # The server starts the line at 9600 on purpose: only our client can
        # make it 38400.
        config = os.path.join(self.root, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("connection: &raw\n"
                    "  accepter: tcp,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,38400n81,local\n"
                    "connection: &telnet\n"
                    "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,9600n81,local\n" % (raw_port, device, telnet_port, device))
        self.start("ser2net", "-n", "-u", "-c", config, "-P", os.path.join(self.root, "ser2net.pid"))
        with open(device, "rb", buffering=0) as line:
            termios.tcsetattr(line, termios.TCSANOW, self.line_at(line, termios.B9600))
        wait_listening(raw_port)
        wait_listening(telnet_port)

    def test_raw_and_rfc2217_read_and_write(self):
        sim = self.sim()
        raw_port, telnet_port = free_ports(2)
        self.ser2net(sim.device, raw_port, telnet_port)
        self.assert_read_and_write("tcp://127.0.0.1:%d" % raw_port, sim)
        self.assert_read_and_write("rfc2217://127.0.0.1:%d" % telnet_port, sim, "777")

    def test_rfc2217_sets_the_line_to_38400_8n1(self):
        # The reader pauses mid-reply, so the line is looked at while the
        # tool is connected: ser2net may give the line back as it found it
        # once the connection ends.
        device = self.sim("--fault", "split:1500").device
        raw_port, telnet_port = free_ports(2)
        self.ser2net(device, raw_port, telnet_port)
        with open(device, "rb", buffering=0) as line:
            self.assertEqual(termios.tcgetattr(line)[4], termios.B9600)  # ser2net's own
            reader = subprocess.Popen([program("veltrane-cli"), "read", "--port",
                                       "rfc2217://127.0.0.1:%d" % telnet_port],
                                      env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            seen = None
            while reader.poll() is None and not (seen and seen[4] == termios.B38400):
                seen = termios.tcgetattr(line)
                time.sleep(0.01)
            self.assertEqual(reader.wait(timeout=TIMEOUT), OK)
        iflag, oflag, cflag, lflag, ispeed, ospeed, cc = seen
        self.assertEqual((ispeed, ospeed), (termios.B38400, termios.B38400))
        self.assertEqual(cflag & termios.CSIZE, termios.CS8)
        self.assertEqual(cflag & (termios.PARENB | termios.CSTOPB | termios.CRTSCTS), 0)

    def test_a_com_alias_names_the_server(self):
        sim = self.sim()
        raw_port, telnet_port = free_ports(2)
        self.ser2net(sim.device, raw_port, telnet_port)
        aliases = os.path.join(self.env["XDG_CONFIG_HOME"], "veltrane", "ports")
        os.makedirs(aliases)
        url = "rfc2217://127.0.0.1:%d" % telnet_port
        os.symlink(url, os.path.join(aliases, "COM20"))
        ports = self.cli("ports")
        self.assertIn("COM20", ports.stdout)
        self.assertIn(url, ports.stdout)
        self.assert_read_and_write("COM20", sim)

    @staticmethod
    def line_at(line, speed):
        attrs = termios.tcgetattr(line)
        attrs[4] = attrs[5] = speed
        return attrs


class SimulatorOnTcp(NetTestCase):
    def test_raw_and_rfc2217_several_readers_at_once(self):
        sims = [self.sim("--tcp", "0", *mode) for mode in ([], ["--rfc2217"], [])]
        urls = [sim.name for sim in sims]
        self.assertTrue(urls[0].startswith("tcp://127.0.0.1:"))
        self.assertTrue(urls[1].startswith("rfc2217://127.0.0.1:"))
        for sim in sims:
            self.assert_read_and_write(sim.name, sim)
        both = self.cli("read", "--port", ",".join(urls), "--json")
        self.assertEqual(both.returncode, OK, both.stderr)
        self.assertEqual([r["status"] for r in json.loads(both.stdout)["readers"]], ["ok"] * 3)

    def test_a_reader_that_hangs_up_and_a_server_that_is_not_there(self):
        url = self.sim("--tcp", "0", "--fault", "hangup:5").name
        result = self.cli("read", "--port", url)
        self.assertEqual(result.returncode, PORT_ERROR, result.stdout)
        self.assertIn("读取串口失败：网络连接已断开", result.stderr)
        self.assertTrue(result.stderr.startswith(url + "："), result.stderr)

        gone = "tcp://127.0.0.1:%d" % free_port()
        result = self.cli("read", "--port", gone)
        self.assertEqual(result.returncode, PORT_ERROR)
        self.assertEqual(result.stderr, "%s：打开串口失败：设备服务器拒绝连接（地址或端口不对，或该端口没有开放）。\n" % gone)

    def test_a_server_that_does_not_settle_the_line_as_asked(self):
        cases = [
            # Accepts and never answers the negotiation: the open's limit
            # ends the wait, and the line is reported as not set up.
            ("silent", "设置串口参数失败：设备服务器没有应答（"),
            # Confirms 9600 baud where 38400 was asked: said as such, not as
            # a device that is no serial port, and with no system's text:
            # no system call failed.
            ("wrong-speed", "设置串口参数失败：设备服务器设置了另一种串口速率或格式（应为 38400 波特 8N1）\n"),
        ]
        hostile = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "hostile_server.py")
        for mode, text in cases:
            with self.subTest(mode=mode):
                server = subprocess.Popen([sys.executable, "-u", hostile, mode], stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, env=self.env, text=True)
                self.procs.append(server)
                url = "rfc2217://127.0.0.1:%d" % int(server.stdout.readline())
                result = self.cli("read", "--port", url)
                self.assertEqual(result.returncode, PORT_ERROR, result.stdout)
                self.assertTrue(result.stderr.startswith("%s：%s" % (url, text)), result.stderr)

    def hostile(self, mode):
        """A misbehaving device server (tests/support/hostile_server.py); its
        port."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "hostile_server.py")
        server = subprocess.Popen([sys.executable, "-u", script, mode], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procs.append(server)
        return int(server.stdout.readline())

    def test_a_server_that_floods_ends_by_the_limits_with_one_json_object(self):
        # Sending from the moment it accepts: in RFC 2217 mode the open fails
        # at once, as a port that will not open; in raw mode the request
        # still goes out and the wait for the answer ends as with a reader
        # that does not answer. Memory stays small (the largest child so
        # far is the tool: the simulators and servers are smaller still).
        port = self.hostile("flood")
        cases = (("rfc2217", PORT_ERROR, "port-error",
                  "打开串口失败：设备服务器在设置串口时不停地发送数据（地址或端口可能不对）。"),
                 ("tcp", NO_ANSWER, "no-answer", None))
        for scheme, status, kind, text in cases:
            with self.subTest(scheme):
                url = "%s://127.0.0.1:%d" % (scheme, port)
                result = self.cli("read", "--port", url, "--json")
                self.assertEqual(result.returncode, status, result.stderr)
                readers = self.json_of(result)["readers"]
                self.assertEqual([r["status"] for r in readers], [kind], result.stdout)
                if text:
                    self.assertEqual(readers[0]["message"], text)
                self.assertLess(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, 200 * 1024)

    def test_bad_urls_are_refused_before_anything_is_sent(self):
        for url in ("tcp://127.0.0.1", "rfc2217://127.0.0.1:70000", "tcp://:4001"):
            result = self.cli("read", "--port", url)
            self.assertEqual(result.returncode, 2, url)
            self.assertIn("无效的网络串口", result.stderr)


class ManyReadersFromOneSimulator(NetTestCase):
    def fleet(self, *args):
        """One simulator process serving many readers; their URLs."""
        proc = subprocess.Popen([program("veltrane-reader-sim"), *args], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procs.append(proc)
        count = int(args[args.index("--count") + 1]) if "--count" in args else len(args[1].split(","))
        return [proc.stdout.readline().strip() for _ in range(count)]

    def consecutive_fleet(self, count):
        """A fleet on `count` consecutive ports from a free one; another
        program may hold one of the ports behind it, so a few tries."""
        for _ in range(5):
            first = free_port()
            urls = self.fleet("--tcp", str(first), "--count", str(count))
            if all(urls):
                return first, urls
        self.fail("no %d consecutive free ports" % count)

    def test_each_reader_keeps_its_own_settings(self):
        for args, scheme in ((["--tcp", "FIRST", "--count", "3"], "tcp"),
                             (["--tcp", "0,0", "--rfc2217"], "rfc2217")):
            with self.subTest(args=args):
                if "--count" in args:
                    first, urls = self.consecutive_fleet(3)
                else:
                    urls = self.fleet(*args)
                if "--count" in args:  # consecutive ports from the one given
                    self.assertEqual(urls, ["tcp://127.0.0.1:%d" % (first + i) for i in range(3)])
                self.assertTrue(all(u.startswith(scheme + "://127.0.0.1:") for u in urls), urls)
                result = self.cli("write", "--port", urls[0], "--delay", "9", "--verify")
                self.assertEqual(result.returncode, OK, result.stderr)
                data = json.loads(self.cli("read", "--port", ",".join(urls), "--json").stdout)
                self.assertEqual([r["settings"]["delay"] for r in data["readers"]], [9] + [5] * (len(urls) - 1))

    def test_300_readers_under_a_process_limit_of_64(self):
        # An ordinary user allowed 64 processes (threads count): every reader
        # is read and reported, none is a thread of its own. Run as a user of
        # its own even when the tests run as root, whom the limit spares.
        if os.getuid() == 0:
            drop = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
        else:
            drop = []
        limited = ["prlimit", "--nproc=64:64", "--"] + drop
        probe = subprocess.run(limited + [program("veltrane-cli"), "--version"], capture_output=True, env=self.env)
        if probe.returncode != 0:
            self.skipTest("cannot run the tool as a limited user here: %r" % probe.stderr)
        urls = self.fleet("--tcp", "0", "--count", "300")
        site = os.path.join(self.root, "site.json")
        with open(site, "w") as f:
            json.dump({"readers": [{"port": u, "settings": {"delay": 3}} for u in urls]}, f)
        os.chmod(self.root, 0o755)
        os.chmod(site, 0o644)
        for args in (["read", "--port", ",".join(urls), "--json"], ["apply", site, "--check", "--json"]):
            with self.subTest(command=args[0]):
                result = subprocess.run(limited + [program("veltrane-cli"), *args], capture_output=True, text=True,
                                        env=self.env, cwd="/", timeout=TIMEOUT * 4)
                data = json.loads(result.stdout)
                self.assertEqual(len(data["readers"]), 300)
                if args[0] == "read":
                    self.assertEqual(result.returncode, OK, result.stderr)
                    self.assertEqual(data["summary"]["ok"], 300)
                else:
                    self.assertEqual(result.returncode, 7, result.stderr)  # every reader needs the change
                    self.assertEqual(data["summary"]["would-change"], 300)

    def test_a_second_signal_ends_a_tool_stuck_writing_its_results(self):
        # Standard output is a pipe of one page that nobody reads: the
        # results of 60 readers do not fit, so the tool ends up blocked in
        # its write, where the first request to stop cannot reach it. The
        # second ends it at once with the interrupted status, wherever the
        # two signals found it (SIGINT then SIGTERM: two signals of one kind
        # may merge into one while pending).
        import fcntl
        import signal
        urls = self.fleet("--tcp", "0", "--count", "60")
        out_r, out_w = os.pipe()
        fcntl.fcntl(out_w, 1031, 4096)  # F_SETPIPE_SZ
        proc = subprocess.Popen([program("veltrane-cli"), "read", "--port", ",".join(urls), "--json"],
                                stdout=out_w, stderr=subprocess.DEVNULL, env=self.env)
        os.close(out_w)
        try:
            stopping = (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGTERM - 1))
            for _ in range(int(TIMEOUT / 0.01)):  # until the tool listens for them
                with open("/proc/%d/status" % proc.pid) as f:
                    blocked = [line for line in f if line.startswith("SigBlk:")]
                if blocked and int(blocked[0].split()[1], 16) & stopping == stopping:
                    break
                time.sleep(0.01)
            proc.send_signal(signal.SIGINT)
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(timeout=TIMEOUT), 8)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(out_r)

    def test_the_count_and_the_list_are_checked(self):
        for args in (["--count", "3"], ["--tcp", "0,0", "--count", "2"], ["--tcp", "65535", "--count", "2"],
                     ["--tcp", "0", "--count", "0"], ["--tcp", "1,x"]):
            with self.subTest(args=args):
                result = subprocess.run([program("veltrane-reader-sim"), *args], capture_output=True,
                                        text=True, env=self.env, timeout=TIMEOUT)
                self.assertEqual(result.returncode, 2, result.stderr)


if __name__ == "__main__":
    main()
