#!/usr/bin/python3
"""veltrane-cli driven as a user drives it: the real executable against
simulated readers on pseudo-terminals (veltrane-reader-sim, every fault
mode) and the stand-in card-issuer library, checking what it prints, what
the readers received and the exit statuses.

Usage: cli_test.py --bin DIR (the directory of the built executables)."""

import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import threading

# The shared helpers, without bytecode caches in the source tree.
sys.dont_write_bytecode = True
from cli_support import (  # noqa: E402
    BATCH_LIMIT, CARD_ERROR, CARD_LIBRARY, INTERRUPTED, NO_ANSWER, OK, OUTPUT, PORT_ERROR, READ_REQUEST, REFUSED,
    TIMEOUT, USAGE, WRITE_PREFIX, main, program)
import cli_support  # noqa: E402

# A record unlike the factory one in every field the report shows:
# content mode, automatic trigger, channels 1 and 3, repeat block on, sync
# off, sensitivity medium without enhancement, Wiegand 34, remote off,
# delay 9, radio E8 72, password 4660.
SETTINGS = "01 01 02 01 03 02 01 00 06 02 00 09 E8 72 34 12"
SETTINGS_REPORT = (
    "密码：4660\n工作模式：读内容模式\n触发模式：自动\n通道数量：2\n通道：1,3,\n"
    "屏蔽响应：启用\n同步卡号：不启用\n韦根协议：34\n遥控：不启用\n输出控制：延时9秒\n")
SETTINGS_JSON = {
    "password": 4660, "work_mode": "content", "trigger": "auto", "channels": [1, 3],
    "repeat_block": True, "card_sync": False, "sensitivity": "medium", "enhance": False,
    "wiegand": 34, "remote": False, "delay": 9, "radio_address": 0x72E8, "raw": SETTINGS,
}


def record_of(write_request):
    """The 16 record bytes of a 25-byte write request given as hex."""
    frame = write_request.split()
    assert len(frame) == 25 and frame[:7] == WRITE_PREFIX.split(), write_request
    return " ".join(frame[7:23])


class CliTestCase(cli_support.CliTestCase):
    """The programs work in a directory of their own below the scratch
    directory; the stand-in card library keeps its issuer's state there,
    and no card-issuer script of the caller's reaches it."""

    def setUp(self):
        super().setUp()
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.work)
        self.env.pop("VELTRANE_CARD_SIM_RESULT", None)
        self.env.pop("VELTRANE_CARD_SIM_STATE", None)

    def sim(self, *args):
        sim = super().sim(*args)
        self.assertTrue(sim.name.startswith("COM"), sim.name)
        return sim

    def start(self, *args):
        """veltrane-cli started in the background (for signals)."""
        return subprocess.Popen([program("veltrane-cli"), *args], cwd=self.work, env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def alias(self, number, target):
        """A COM<number> alias in the user's alias directory pointing at target."""
        directory = os.path.join(self.env["XDG_CONFIG_HOME"], "veltrane", "ports")
        os.makedirs(directory, exist_ok=True)
        os.symlink(target, os.path.join(directory, "COM%d" % number))
        return "COM%d" % number


class HelpAndUsage(CliTestCase):
    def test_help_and_version_print_and_exit(self):
        result = self.cli("--help")
        self.assertEqual(result.returncode, OK)
        for word in ("ports", "read", "write", "card init", "card read", "--trace", "--json", "--from"):
            self.assertIn(word, result.stdout)
        for status in range(9):
            self.assertIn("\n  %d  " % status, result.stdout)
        self.assertEqual(self.cli("write", "--help").stdout, result.stdout)
        version = self.cli("--version")
        self.assertEqual((version.returncode, version.stdout), (OK, "veltrane-cli 1.0.0.1\n"))
        data = self.json_of(self.cli("--version", "--json"))
        self.assertEqual((data["status"], data["exit_status"], data["message"]), ("ok", OK, version.stdout))

    def test_window_program_prints_help_and_version_without_a_window(self):
        window = program("veltrane")
        if not os.path.exists(window):
            self.skipTest("the window program is not built")
        # No display and no card library in reach: only the early exit can
        # make this succeed, and it must create no config.ini.
        env = dict(self.env)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        copy = os.path.join(self.work, "veltrane")
        shutil.copy(window, copy)
        for option, expected in (("--help", "用法：veltrane"), ("--version", "veltrane 1.0.0.1\n")):
            result = subprocess.run([copy, option], cwd=self.work, env=env, capture_output=True,
                                    text=True, timeout=TIMEOUT)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(expected, result.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.work, "config.ini")))

    def test_usage_errors_end_with_status_2_and_a_message(self):
        cases = [
            ([], "缺少命令"),
            (["frobnicate"], "未知命令"),
            (["read"], "--port"),
            (["read", "--port", "COMX"], "无效的串口"),
            (["read", "--port", "COM5", "--all"], "--all"),
            (["read", "--port", "COM5", "--password", "1"], "--password"),
            (["read", "--port"], "需要一个值"),
            (["write", "--port", "COM5"], "没有要写入的设置"),
            (["write", "--port", "COM5", "--wiegand", "30"], "26 或 34"),
            (["write", "--port", "COM5", "--channels", "1,4"], "--channels"),
            (["write", "--port", "COM5", "--delay", "256"], "--delay"),
            (["write", "--port", "COM5", "--remote", "maybe"], "on 或 off"),
            (["write", "--port", "COM5", "--trigger", "key", "--channels", "2"], "按键触发"),
            (["write", "--port", "COM5", "--from", "missing.ini"], "missing.ini"),
            (["card"], "init 或 read"),
            (["card", "init"], "--password"),
            (["card", "read", "--password", "5"], "--password"),
            (["card", "init", "--password", "5", "--count", "0"], "--count"),
            (["card", "read", "--count", "2"], "--count"),
        ]
        for args, fragment in cases:
            with self.subTest(args=args):
                result = self.cli(*args)
                self.assertEqual(result.returncode, USAGE, result.stderr)
                self.assertIn(fragment, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_each_commands_options_wherever_they_stand(self):
        """Each command takes its own options, before or after its words;
        what it does not take is refused by name, with status 2, the same
        words on standard error and in the one JSON object, which names the
        command when the words name one. Nothing here reaches a port."""
        refused = [  # arguments, the command the words name, the refusal
            # An option no command has, under every command.
            (["ports", "--bogus"], "ports", "未知选项 --bogus"),
            (["--bogus", "read", "--port", "5"], "read", "未知选项 --bogus"),
            (["write", "--all", "--delay=3", "--bogus=1"], "write", "未知选项 --bogus"),
            (["apply", "site.json", "--bogus"], "apply", "未知选项 --bogus"),
            (["card", "--bogus", "init", "--password", "5"], "card init", "未知选项 --bogus"),
            (["card", "read", "--bogus"], "card read", "未知选项 --bogus"),
            # Another command's option, after the words and before them.
            (["ports", "--port", "5"], "ports", "该命令不接受选项 --port"),
            (["read", "--port", "5", "--verify"], "read", "该命令不接受选项 --verify"),
            (["--verify", "read", "--port", "5"], "read", "该命令不接受选项 --verify"),
            (["write", "--all", "--delay", "3", "--check"], "write", "该命令不接受选项 --check"),
            (["apply", "site.json", "--port", "5"], "apply", "该命令不接受选项 --port"),
            (["apply", "site.json", "--from", "x.ini"], "apply", "该命令不接受选项 --from"),
            (["card", "init", "--password", "5", "--wiegand", "26"], "card init", "该命令不接受选项 --wiegand"),
            (["--password", "5", "card", "read"], "card read", "该命令不接受选项 --password"),
            (["card", "read", "--count", "2"], "card read", "该命令不接受选项 --count"),
            # An option whose value is missing: only the last argument can
            # lack one, anything after an option is its value.
            (["read", "--port"], "read", "--port 需要一个值"),
            (["write", "--all", "--delay"], "write", "--delay 需要一个值"),
            (["card", "init", "--password", "5", "--count"], "card init", "--count 需要一个值"),
            (["--from"], None, "--from 需要一个值"),
            (["read", "--port", "--all"], "read",
             '无效的串口："--all"（应为 COM5、5、tcp://主机:端口 或 rfc2217://主机:端口，加密时用 tcp+tls:// 或 rfc2217+tls://）'),
            (["write", "--all", "--from=", "--verify"], "write", "--from 需要一个文件"),
            # Repeated: every value is judged, a later one too.
            (["write", "--all", "--delay", "3", "--delay", "256"], "write",
             "--delay 应为 0 到 255 之间的整数（秒；0 表示不启用输出）"),
            (["read", "--port", "5", "--port=COM0"], "read",
             '无效的串口："COM0"（应为 COM5、5、tcp://主机:端口 或 rfc2217://主机:端口，加密时用 tcp+tls:// 或 rfc2217+tls://）'),
            # "--" ends nothing: it is refused like any unknown option.
            (["read", "--port", "5", "--", "--all"], "read", "未知选项 --"),
            (["--", "ports"], "ports", "未知选项 --"),
            (["ports", "--=x"], "ports", "未知选项 --"),
        ]
        for args, command, message in refused:
            with self.subTest(args=args):
                text = self.cli(*args)
                self.assertEqual((text.returncode, text.stdout), (USAGE, ""))
                self.assertEqual(text.stderr, "veltrane-cli：%s\n请运行 veltrane-cli --help 查看用法。\n" % message)
                result = self.cli("--json", *args)  # first: after an option it would be its value
                data = self.json_of(result)
                self.assertEqual((result.returncode, result.stderr), (USAGE, ""))
                self.assertEqual((data["command"], data["status"], data["exit_status"], data["message"]),
                                 (command, "rejected", USAGE, message))
        # A line break or an escape in an argument stays inside the fault's
        # one line; the JSON message holds the argument as it was.
        for word, shown in (("COM\n5", "COM\\u000A5"), ("\x1b[2J", "\\u001B[2J")):
            with self.subTest(word=word):
                wanted = ('无效的串口："%s"（应为 COM5、5、tcp://主机:端口 或 rfc2217://主机:端口，'
                          '加密时用 tcp+tls:// 或 rfc2217+tls://）')
                text = self.cli("read", "--port", word)
                self.assertEqual((text.returncode, text.stderr),
                                 (USAGE, "veltrane-cli：%s\n请运行 veltrane-cli --help 查看用法。\n" % (wanted % shown)))
                self.assertEqual(self.json_of(self.cli("--json", "read", "--port", word))["message"], wanted % word)
        # The global options before or after the words, and said twice.
        for args in (["--json", "ports"], ["ports", "--json"], ["--json", "ports", "--json"]):
            with self.subTest(args=args):
                result = self.cli(*args)
                self.assertEqual(result.returncode, OK, result.stderr)
                self.assertEqual(self.json_of(result)["command"], "ports")


class Ports(CliTestCase):
    def test_lists_the_simulated_readers_with_their_devices(self):
        a, b = self.sim(), self.sim()
        listed = {p["name"]: p for p in self.json_of(self.cli("ports", "--json"))["ports"]}
        for sim in (a, b):
            self.assertEqual(listed[sim.name]["device"], sim.device)
            self.assertEqual(listed[sim.name]["number"], int(sim.name[3:]))
            self.assertEqual(set(listed[sim.name]), {"name", "number", "device", "product", "usb_id"})
        text = self.cli("ports").stdout.splitlines()
        self.assertIn(a.name, [line.split()[0] for line in text])


class ReadAndWrite(CliTestCase):
    def test_read_prints_the_window_report_and_every_field_as_json(self):
        sim = self.sim("--settings", SETTINGS)
        result = self.cli("read", "--port", sim.name)
        self.assertEqual((result.returncode, result.stdout), (OK, SETTINGS_REPORT), result.stderr)
        self.assertEqual(sim.received(), READ_REQUEST)

        data = self.json_of(self.cli("read", "--port", sim.name[3:], "--json"))
        self.assertEqual(data["command"], "read")
        self.assertEqual(data["readers"], [{"port": sim.name, "status": "ok", "exit_status": 0,
                                            "message": "读取成功", "settings": SETTINGS_JSON}])
        self.assertEqual(data["summary"], {"total": 1, "ok": 1, "refused": 0, "rejected": 0,
                                           "no-answer": 0, "port-error": 0, "interrupted": 0})

    def test_write_changes_only_the_named_fields(self):
        sim = self.sim("--settings", SETTINGS)
        result = self.cli("write", "--port", sim.name, "--wiegand", "26", "--delay", "0",
                          "--password", "65535", "--sensitivity", "high", "--channels", "2")
        self.assertEqual((result.returncode, result.stdout), (OK, "设置成功\n"), result.stderr)
        self.assertEqual(sim.received(), READ_REQUEST)
        # Wiegand 1, delay 0, password FF FF, sensitivity level 0 with the
        # enhancement still off, one channel (2) in the first slot and the
        # third slot as it was; the rest untouched.
        self.assertEqual(record_of(sim.received()), "01 01 01 02 03 02 01 00 04 01 00 00 E8 72 FF FF")
        data = self.json_of(self.cli("read", "--port", sim.name, "--json"))
        settings = data["readers"][0]["settings"]
        self.assertEqual((settings["wiegand"], settings["delay"], settings["channels"]), (26, 0, [2]))

    def test_write_under_key_trigger_keeps_the_windows_rule(self):
        sim = self.sim("--settings", SETTINGS)
        result = self.cli("write", "--port", sim.name, "--trigger", "key")
        self.assertEqual(result.returncode, OK, result.stderr)
        sim.received()
        # Channel 1 alone, repeat blocking off.
        self.assertEqual(record_of(sim.received()), "01 00 01 01 03 02 00 00 06 02 00 09 E8 72 34 12")

    def test_write_from_config_sends_the_windows_record_without_reading(self):
        sim = self.sim()
        with open(os.path.join(self.work, "config.ini"), "w") as f:
            f.write("[RADIO]\nRadioAddr=1\nPassword=1234\n[ACCESS]\nChannel1=1\nChannel2=0\n"
                    "Channel3=1\nTriggerMode=1\nWorkMode=1\nKeepAlive=1\nCardSync=0\n"
                    "[SENSITIVITY]\nSensitivity=5\n[OTHER]\nWeigand=1\nDelay=-56\nRemote=0\n")
        result = self.cli("write", "--port", sim.name, "--from", "config.ini", "--card-sync", "on")
        self.assertEqual(result.returncode, OK, result.stderr)
        # Channels packed 1, 3 with the third slot keeping the file's flag;
        # Wiegand position 1 is code 2; delay -56 is 200; the file's radio
        # address is replaced by the system's; the named card sync wins.
        self.assertEqual(record_of(sim.received()), "01 01 02 01 03 01 01 01 05 02 00 C8 E8 72 D2 04")

    def test_user_config_takes_the_windows_config_ini(self):
        """--user-config finds the config.ini the window keeps when started
        from the menu: $XDG_CONFIG_HOME/veltrane, else ~/.config/veltrane."""
        sim = self.sim()
        home = os.path.join(self.root, "home")
        config = "[RADIO]\nPassword=1234\n[ACCESS]\nTriggerMode=1\nChannel1=1\n"
        cases = [
            ({}, os.path.join(self.env["XDG_CONFIG_HOME"], "veltrane"), "config.ini", []),
            ({}, os.path.join(self.env["XDG_CONFIG_HOME"], "veltrane"), "other.ini", ["--from", "other.ini"]),
            ({"XDG_CONFIG_HOME": None, "HOME": home}, os.path.join(home, ".config", "veltrane"), "config.ini", []),
        ]
        for env, directory, name, args in cases:
            with self.subTest(directory=directory, args=args):
                os.makedirs(directory, exist_ok=True)
                with open(os.path.join(directory, name), "w") as f:
                    f.write(config)
                run_env = dict(self.env, **{k: v for k, v in env.items() if v is not None})
                for k, v in env.items():
                    if v is None:
                        run_env.pop(k)
                result = subprocess.run([program("veltrane-cli"), "write", "--port", sim.name, "--user-config", *args],
                                        cwd=self.work, env=run_env, capture_output=True, text=True)
                self.assertEqual(result.returncode, OK, result.stderr)
                self.assertEqual(record_of(sim.received())[-5:], "D2 04")
                os.remove(os.path.join(directory, name))

    def test_user_config_where_its_directory_cannot_be(self):
        """A file where the directory belongs: told, status 2, nothing sent,
        and no config.ini taken from anywhere else."""
        sim = self.sim()
        other = os.path.join(self.root, "other-xdg")
        os.makedirs(other)
        with open(os.path.join(other, "veltrane"), "w") as f:
            f.write("not a directory")
        with open(os.path.join(self.work, "config.ini"), "w") as f:
            f.write("[RADIO]\nPassword=1234\n")
        env = dict(self.env, XDG_CONFIG_HOME=other)

        def run(*args):
            return subprocess.run([program("veltrane-cli"), *args], cwd=self.work, env=env,
                                  capture_output=True, text=True)
        text = run("write", "--port", sim.name, "--user-config")
        self.assertEqual((text.returncode, text.stdout), (USAGE, ""))
        self.assertIn("无法使用配置目录（%s：该位置已有同名的文件" % os.path.join(other, "veltrane"), text.stderr)
        self.assertIn("未发送任何数据", text.stderr)
        data = json.loads(run("card", "init", "--user-config", "--json").stdout)
        self.assertEqual((data["exit_status"], data["command"]), (USAGE, "card init"), data)
        self.assertIn("无法使用配置目录", data["message"])
        self.assertTrue(sim.nothing_more(self.env))
        with open(os.path.join(other, "veltrane")) as f:
            self.assertEqual(f.read(), "not a directory")

    def test_refused_password_sends_nothing(self):
        sim = self.sim()
        with open(os.path.join(self.work, "zero.ini"), "w") as f:
            f.write("[RADIO]\nPassword=0\n[ACCESS]\nTriggerMode=1\n")
        cases = [
            (["--password", "0"], "请输入一个介于 1 和 65535 之间的整数。"),
            (["--password", "65536"], "请输入一个介于 1 和 65535 之间的整数。"),
            (["--password", "12a"], "请输入一个整数。"),
            (["--from", "zero.ini"], "请输入一个介于 1 和 65535 之间的整数。"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.cli("write", "--port", sim.name, *args)
                self.assertEqual(result.returncode, USAGE)
                self.assertIn(message, result.stderr)
                self.assertIn("未发送", result.stderr)
        self.assertTrue(sim.nothing_more(self.env))

    def test_a_readers_own_password_out_of_range_is_not_written_back(self):
        # The reader holds password 0: a write that does not name a password
        # would send it back, which the window's check refuses.
        sim = self.sim("--settings", "00 01 01 01 00 00 00 00 00 01 01 05 E8 72 00 00")
        data = self.json_of(self.cli("write", "--port", sim.name, "--delay", "3", "--json"))
        reader = data["readers"][0]
        self.assertEqual((reader["status"], reader["exit_status"]), ("rejected", USAGE))
        self.assertIn("请输入一个介于 1 和 65535 之间的整数。", reader["message"])
        self.assertEqual(sim.received(), READ_REQUEST)
        self.assertTrue(sim.nothing_more(self.env))

    def test_a_port_that_does_not_open_is_a_port_error(self):
        sim = self.sim()
        free = int(sim.name[3:]) + 1
        result = self.cli("read", "--port", "COM%d" % free)
        self.assertEqual(result.returncode, PORT_ERROR)
        # What failed and why on one line; "in use" is said only of a port
        # another program holds.
        self.assertEqual(result.stderr, "COM%d：打开串口失败：该串口设备不存在（未选择串口，或设备已拔出）。\n" % free)

    def test_a_port_another_program_holds_is_in_use(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        name = self.alias(63, os.ttyname(slave))
        fcntl.flock(slave, fcntl.LOCK_EX | fcntl.LOCK_NB)  # as another program holding the line does
        result = self.cli("read", "--port", name)
        self.assertEqual(result.returncode, PORT_ERROR)
        self.assertEqual(result.stderr, "%s：串口已被占用\n" % name)


class FaultModes(CliTestCase):
    def test_every_fault_mode_has_its_status_and_message(self):
        cases = [
            # fault, command, status, text on stdout (ok) or stderr (failure)
            ("none", "read", OK, "密码：57203"),
            ("stray", "read", OK, "密码：57203"),
            ("split", "read", OK, "密码：57203"),
            ("no-answer", "read", NO_ANSWER, "设备无应答"),
            ("bad-checksum", "read", NO_ANSWER, "设备无应答"),
            ("wrong-command", "read", NO_ANSWER, "设备无应答"),
            ("failure", "write", REFUSED, "设置失败"),
            ("failure", "read", OK, "密码：57203"),
            ("hangup", "read", PORT_ERROR, "读取串口失败：设备已断开（"),
        ]
        for fault, command, status, text in cases:
            with self.subTest(fault=fault, command=command):
                sim = self.sim("--fault", fault)
                extra = ["--remote", "off"] if command == "write" else []
                result = self.cli(command, "--port", sim.name, *extra)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(text, result.stdout if status == OK else result.stderr)
                self.assertIn(sim.name, result.stderr if status != OK else sim.name)
                sim.stop()
                self.sims.remove(sim)

    def test_trace_shows_bytes_and_the_waiters_verdicts(self):
        cases = [
            ("stray", ["跳过杂散字节 00", "跳过杂散字节 FF", "接受帧 4E 1A FA"]),
            ("bad-checksum", ["校验和错误，丢弃 4E 1A FA"]),
            ("none", ["收到 4E 1A FA", "接受帧 4E 1A FA"]),
            # What the waiter really did with a well-formed frame that is no
            # answer, and with a line that hung up in the middle of one.
            ("wrong-command", ["帧正确但命令字节为 28（不是 27），不是应答，结束等待 4E 1A FA"]),
            ("hangup", ["串口故障，不再等待应答：读取串口失败：设备已断开（"]),
        ]
        for fault, expected in cases:
            with self.subTest(fault=fault):
                sim = self.sim("--fault", fault)
                result = self.cli("read", "--port", sim.name, "--trace")
                lines = result.stderr.splitlines()
                sent = [l for l in lines if ("%s 发送 " % sim.name) in l]
                self.assertEqual(len(sent), 1, result.stderr)
                self.assertTrue(sent[0].endswith("发送 " + READ_REQUEST))
                # Every line but the outcome starts with its time in
                # milliseconds and the port.
                stamped = re.compile(r"^ *\d+\.\d{3} ms %s \S" % sim.name)
                for line in lines:
                    if not line.startswith(sim.name + "："):
                        self.assertRegex(line, stamped)
                for fragment in expected:
                    self.assertTrue(any(fragment in l for l in lines), (fragment, result.stderr))
                # The verdict comes after the bytes it judges.
                received = min(i for i, l in enumerate(lines) if "收到" in l)
                judged = min(i for i, l in enumerate(lines)
                             if "接受帧" in l or "丢弃" in l or "跳过" in l or "帧正确" in l or "串口故障" in l)
                self.assertLess(received, judged)
                sim.stop()
                self.sims.remove(sim)


class SeveralReaders(CliTestCase):
    def test_three_readers_provisioned_and_read_back_as_json(self):
        sims = [self.sim() for _ in range(3)]
        ports = ",".join(s.name for s in sims)
        result = self.cli("write", "--port", ports, "--password", "4321", "--wiegand", "34")
        self.assertEqual(result.returncode, OK, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[:3], ["%s：设置成功" % s.name for s in sims])
        self.assertEqual(lines[3], "共 3 台读卡器：成功 3")
        for sim in sims:
            self.assertEqual(sim.received(), READ_REQUEST)
            record = record_of(sim.received()).split()
            self.assertEqual((record[9], record[14:]), ("02", ["E1", "10"]))

        data = self.json_of(self.cli("read", "--port", ports, "--json"))
        self.assertEqual([r["port"] for r in data["readers"]], [s.name for s in sims])
        for reader in data["readers"]:
            self.assertEqual((reader["status"], reader["settings"]["password"],
                              reader["settings"]["wiegand"]), ("ok", 4321, 34))
        self.assertEqual(data["summary"]["ok"], 3)

    def test_each_reader_has_its_own_outcome_and_the_first_failure_sets_the_status(self):
        good, deaf, refusing = self.sim(), self.sim("--fault", "no-answer"), self.sim("--fault", "failure")
        missing = "COM%d" % (max(int(s.name[3:]) for s in self.sims) + 1)
        ports = ",".join([good.name, refusing.name, deaf.name, missing])
        result = self.cli("write", "--port", ports, "--delay", "3", "--json")
        self.assertEqual(result.returncode, REFUSED, result.stderr)
        data = self.json_of(result)
        self.assertEqual([(r["port"], r["status"], r["exit_status"]) for r in data["readers"]],
                         [(good.name, "ok", OK), (refusing.name, "refused", REFUSED),
                          (deaf.name, "no-answer", NO_ANSWER), (missing, "port-error", PORT_ERROR)])
        self.assertIsNone(data["readers"][2]["settings"])
        # A refused write still says what it sent.
        self.assertEqual(data["readers"][1]["settings"]["delay"], 3)
        self.assertEqual(data["readers"][1]["message"], "设置失败")
        self.assertEqual((data["status"], data["exit_status"]), ("refused", REFUSED))
        self.assertEqual(data["summary"], {"total": 4, "ok": 1, "refused": 1, "rejected": 0,
                                           "no-answer": 1, "port-error": 1, "interrupted": 0})

        text = self.cli("read", "--port", ",".join([deaf.name, good.name]))
        self.assertEqual(text.returncode, NO_ANSWER)
        lines = text.stdout.splitlines()
        self.assertEqual(lines[0], "%s：设备无应答" % deaf.name)
        self.assertTrue(lines[1].startswith("%s：读取成功  密码：57203  工作模式：" % good.name), lines[1])
        self.assertIn("无应答 1", lines[2])

    def test_all_takes_every_listed_port(self):
        sims = [self.sim(), self.sim()]
        listed = [p["name"] for p in self.json_of(self.cli("ports", "--json"))["ports"]]
        self.assertLessEqual({s.name for s in sims}, set(listed))
        result = self.cli("read", "--all", "--json")
        data = self.json_of(result)
        # Every listed port but the kernel's console, if it is among them.
        consoles = console_devices()
        ports = self.json_of(self.cli("ports", "--json"))["ports"]
        listed = [p["name"] for p in ports
                  if (os.major(os.stat(p["device"]).st_rdev), os.minor(os.stat(p["device"]).st_rdev)) not in consoles]
        self.assertEqual(sorted(r["port"] for r in data["readers"]), sorted(listed))
        # The machine's own ports (a built-in UART, say) are taken too, and
        # answer however they answer; the simulated readers answer.
        status = {r["port"]: r["status"] for r in data["readers"]}
        self.assertEqual([status[s.name] for s in sims], ["ok", "ok"])
        self.assertEqual(data["summary"]["total"], len(listed))
        if len(listed) == len(sims):
            self.assertEqual(result.returncode, OK)


class Cards(CliTestCase):
    """The stand-in card library keeps its issuer's state in the working
    directory; veltrane-card-sim changes it there."""

    def test_read_prints_the_windows_card_report_and_json(self):
        result = self.cli("card", "read")
        self.assertEqual(result.returncode, OK, result.stderr)
        self.assertEqual(result.stdout.splitlines()[:2], ["卡号:12345678", "韦根26：0005222136"])
        data = self.json_of(self.cli("card", "read", "--wiegand", "34", "--json"))
        self.assertEqual((data["command"], data["status"], data["exit_status"], data["code"]),
                         ("card read", "ok", OK, 0))
        self.assertEqual(data["card"]["number"], "12345678")
        self.assertEqual((data["card"]["wiegand_format"], data["card"]["wiegand"]), (34, "0305419896"))
        self.assertEqual(set(data["card"]), {"number", "wiegand_format", "wiegand", "sensitivity",
                                             "enhance", "version"})

    def test_init_writes_password_and_sensitivity_onto_the_card(self):
        result = self.cli("card", "init", "--password", "4321", "--sensitivity", "medium", "--enhance", "off")
        self.assertEqual((result.returncode, result.stdout), (OK, "卡片设置成功\n"), result.stderr)
        # Level 2 without enhancement is record byte 6, on the card (6 << 1) | 1.
        self.assertIn("radio address 72E8, password 4321, sensitivity byte 0D", self.card_sim("show").stdout)
        data = self.json_of(self.cli("card", "read", "--json"))
        self.assertEqual((data["card"]["sensitivity"], data["card"]["enhance"]), ("medium", False))

    def test_issuer_errors_and_a_missing_library(self):
        cases = [
            (["off"], ["card", "read"], CARD_ERROR, "没有搜索到卡片"),
            (["fail", "4"], ["card", "init", "--password", "1"], CARD_ERROR, "其它错误"),
            (["fail", "1"], ["card", "read", "--json"], CARD_ERROR, "发卡器未接上"),
            ([], ["card", "read", "--card-library", "/nonexistent/libPublishAPI.so"], CARD_LIBRARY,
             "找不到\"/nonexistent/libPublishAPI.so\"动态链接库"),
        ]
        for sim_args, args, status, message in cases:
            with self.subTest(args=args):
                self.card_sim("reset")
                if sim_args:
                    self.card_sim(*sim_args)
                result = self.cli(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                if "--json" in args:
                    data = self.json_of(result)
                    self.assertEqual((data["status"], data["message"], data["card"]), ("card-error", message, None))
                else:
                    self.assertIn(message, result.stderr)

    def test_a_stack_of_cards_each_put_on_after_the_last_was_taken_off(self):
        # The issuer answers: a card is there, initialised, then no card (it
        # was taken off, and the next of the stack put on), then that card,
        # initialised.
        for json_output in (False, True):
            with self.subTest(json=json_output):
                self.card_sim("reset")
                self.card_sim("fail", "0", "0", "5")
                self.card_sim("stack", "0000000B")
                result = self.cli("card", "init", "--password", "4321", "--count", "2",
                                  *(["--json"] if json_output else []), timeout=BATCH_LIMIT)
                self.assertEqual(result.returncode, OK, result.stderr)
                self.assertEqual(self.card_sim("buzzer").stdout.split("\n").count("1 1 success"), 2)
                if not json_output:
                    self.assertEqual(result.stdout.splitlines(),
                                     ["卡片 12345678：卡片设置成功", "卡片 0000000B：卡片设置成功", "共 2/2 张卡片设置成功"])
                    continue
                data = self.json_of(result)
                self.assertEqual((data["status"], data["exit_status"], data["code"]), ("ok", OK, 0))
                self.assertEqual([(c["number"], c["code"], c["warning"]) for c in data["cards"]],
                                 [("12345678", 0, None), ("0000000B", 0, None)])

        self.card_sim("reset")
        self.card_sim("fail", "0", "0", "5", "0", "3")
        self.card_sim("stack", "0000000B")
        data = self.json_of(self.cli("card", "init", "--password", "4321", "--count", "3", "--json"))
        self.assertEqual((data["status"], data["exit_status"], data["code"], data["message"]),
                         ("card-error", CARD_ERROR, 3, "发送超时"))
        self.assertEqual([c["number"] for c in data["cards"]], ["12345678"])
        self.assertEqual(data["cards"][0]["password"], 4321)

    def test_a_card_put_back_is_named_and_not_counted_again(self):
        # Card 0000000A is written, lifted and put back (told, left alone,
        # waited for to be lifted again), then 0000000B comes.
        self.card_sim("new-card", "0000000A")
        self.card_sim("fail", "0", "0", "5", "0", "5")
        self.card_sim("stack", "0000000A", "0000000B")
        result = self.cli("card", "init", "--password", "4321", "--count", "2", timeout=BATCH_LIMIT)
        self.assertEqual(result.returncode, OK, result.stderr)
        self.assertEqual(result.stdout.splitlines(),
                         ["卡片 0000000A：卡片设置成功", "卡片 0000000B：卡片设置成功", "共 2/2 张卡片设置成功"])
        self.assertIn("卡片 0000000A 已初始化，请换一张卡片", result.stderr)
        self.assertEqual(self.card_sim("buzzer").stdout.split("\n").count("1 1 success"), 2)

    def test_a_beep_that_fails_after_the_card_was_done(self):
        """The card was written (or read); the beep after it hangs or
        crashes: the card is reported, the beep's failure as a warning."""
        cases = [  # fault, command, the words of the warning
            ("beep-crash", ["card", "init", "--password", "4321"], "在调用 ControlBuzzer 时崩溃"),
            ("beep-crash", ["card", "read"], "在调用 ControlBuzzer 时崩溃"),
            ("beep-hang", ["card", "init", "--password", "4321"], "ControlBuzzer 调用超过 5 秒没有返回"),
        ]
        for fault, args, words in cases:
            with self.subTest(fault=fault, args=args):
                self.card_sim("reset")
                self.env["VELTRANE_CARD_SIM_FAULT"] = fault
                data = self.json_of(self.cli(*args, "--json"))
                self.assertEqual((data["status"], data["exit_status"], data["code"]), ("ok", OK, 0), data)
                self.assertIsNotNone(data["card"])
                self.assertIn("蜂鸣器调用失败（卡片不受影响）：", data["warning"])
                self.assertIn(words, data["warning"])
                text = self.cli(*args)
                self.assertEqual(text.returncode, OK, text.stderr)
                self.assertIn("警告：蜂鸣器调用失败", text.stderr)
                self.assertNotEqual(text.stdout, "")
                if args[1] == "init":
                    self.assertIn("password 4321", self.card_sim("show").stdout)
        # In a batch the card counts; the library was ended with its worker,
        # so the batch stops there: done when that was the last card, else
        # a failure that names the library's.
        self.env["VELTRANE_CARD_SIM_FAULT"] = "beep-crash"
        for count, status in ((1, OK), (2, CARD_ERROR)):
            with self.subTest(count=count):
                self.card_sim("reset")
                self.card_sim("fail", "0", "0", "5")
                self.card_sim("stack", "0000000B")
                data = self.json_of(self.cli("card", "init", "--password", "4321", "--count", str(count), "--json",
                                             timeout=BATCH_LIMIT))
                self.assertEqual(data["exit_status"], status, data)
                self.assertEqual([c["number"] for c in data["cards"]], ["12345678"])
                self.assertIn("ControlBuzzer", data["cards"][0]["warning"])
                if status != OK:
                    self.assertIn("ControlBuzzer", data["message"])

    def test_card_init_from_config_takes_the_windows_record(self):
        with open(os.path.join(self.work, "config.ini"), "w") as f:
            f.write("[RADIO]\nPassword=777\n[SENSITIVITY]\nSensitivity=3\n[ACCESS]\nTriggerMode=1\n")
        result = self.cli("card", "init", "--from", "config.ini")
        self.assertEqual(result.returncode, OK, result.stderr)
        self.assertIn("password 777, sensitivity byte 07", self.card_sim("show").stdout)



def end_process(pid):
    """Kills a process that is not our child, if it is still there."""
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass


TIOCGEXCL = 0x80045440  # Linux: whether a tty is in exclusive mode


def exclusive(device):
    """Whether the pseudo-terminal is left in exclusive mode (TIOCEXCL); read
    with an ioctl, so the answer does not depend on running as root."""
    import fcntl
    import struct
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0\0\0\0"))[0] != 0
    finally:
        os.close(fd)


def console_devices():
    """(major, minor) of the kernel's active consoles."""
    found = set()
    try:
        with open("/proc/consoles") as f:
            for line in f:
                major, _, minor = line.split()[-1].partition(":")
                found.add((int(major), int(minor)))
    except (OSError, ValueError, IndexError):
        pass
    return found


class EveryJsonRunIsOneObject(CliTestCase):
    """Whatever ends a --json run, standard output holds exactly one JSON
    object with status, exit_status and message, and the exit status it
    names."""

    def check_one_object(self, result, status, fragment):
        data = self.json_of(result)
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual((data["exit_status"], type(data["status"])), (status, str), data)
        self.assertIn(fragment, data["message"])
        return data

    def test_failures_before_anything_is_sent(self):
        os.mkdir(os.path.join(self.work, "dir.ini"))
        os.mkfifo(os.path.join(self.work, "fifo.ini"))
        with open(os.path.join(self.work, "random.ini"), "wb") as f:
            f.write(bytes(range(256)) * 4)
        cases = [
            (["frobnicate"], USAGE, "未知命令"),
            (["read"], USAGE, "--port"),
            (["write", "--port", "COM5", "--trigger", "key", "--channels", "2"], USAGE, "按键触发"),
            (["write", "--port", "COM5", "--from", "missing.ini"], USAGE, "文件不存在"),
            (["write", "--port", "COM5", "--from", "dir.ini"], USAGE, "目录"),
            (["write", "--port", "COM5", "--from", "fifo.ini"], USAGE, "不是普通文件"),
            (["write", "--port", "COM5", "--from", "/dev/zero"], USAGE, "不是普通文件"),
            (["write", "--port", "COM5", "--from", "/dev/null"], USAGE, "不是普通文件"),
            (["write", "--port", "COM5", "--from", "random.ini"], USAGE, "没有任何设置"),
            (["card", "init", "--from", "fifo.ini"], USAGE, "不是普通文件"),
            (["card", "init", "--from", "random.ini"], USAGE, "没有任何设置"),
            (["card", "read", "--card-library", "/nonexistent/libPublishAPI.so"], CARD_LIBRARY, "找不到"),
        ]
        for args, status, fragment in cases:
            with self.subTest(args=args):
                self.check_one_object(self.cli(*args, "--json"), status, fragment)
                # The same words on standard error without --json; a file
                # that is no config.ini never blames the password.
                text = self.cli(*args)
                self.assertEqual((text.returncode, text.stdout), (status, ""))
                self.assertIn(fragment, text.stderr)
                self.assertNotIn("密码", text.stderr)

    def test_the_object_names_its_command_and_a_card_commands_fields(self):
        """Also when the line fails before it is read whole, and whatever
        ends a card command: its object has "code" and "card" (with its
        "warning"), or "cards" with --count."""
        cases = [  # arguments, status, command, the card fields it must hold
            (["card", "init", "--password", "99999"], USAGE, "card init", {"code": None, "card": None, "warning": None}),
            (["card", "init", "--password", "5", "--count", "0"], USAGE, "card init", {"code": None, "cards": []}),
            (["card", "init", "--count", "2", "--from", "fifo.ini"], USAGE, "card init", {"code": None, "cards": []}),
            (["card", "read", "--frobnicate"], USAGE, "card read", {"code": None, "card": None, "warning": None}),
            (["card", "read", "--card-library", "/nonexistent/lib.so"], CARD_LIBRARY, "card read",
             {"code": None, "card": None, "warning": None}),
            (["card", "init", "--password", "5", "--count", "2", "--card-library", "/nonexistent/lib.so"],
             CARD_LIBRARY, "card init", {"code": None, "cards": []}),
            (["write", "--delay", "999"], USAGE, "write", {}),
            (["read", "--port", "COMX"], USAGE, "read", {}),
            (["read", "--port"], USAGE, "read", {}),
            (["apply"], USAGE, "apply", {}),
            (["ports", "--all"], USAGE, "ports", {}),
            (["frobnicate"], USAGE, None, {}),
        ]
        os.mkfifo(os.path.join(self.work, "fifo.ini"))
        for args, status, command, fields in cases:
            with self.subTest(args=args):
                data = self.json_of(self.cli(*args, "--json"))
                self.assertEqual((data["exit_status"], data["command"]), (status, command), data)
                for key, value in fields.items():
                    self.assertEqual(data[key], value, key)
                if not fields:
                    self.assertNotIn("code", data)
                # The other card shape's field is not there.
                if "cards" in fields:
                    self.assertNotIn("card", data)
                if "card" in fields:
                    self.assertNotIn("cards", data)

    def test_all_with_no_port_to_take(self):
        takeable = [p for p in self.json_of(self.cli("ports", "--json"))["ports"]
                    if (os.major(os.stat(p["device"]).st_rdev), os.minor(os.stat(p["device"]).st_rdev))
                    not in console_devices()]
        if takeable:
            self.skipTest("this machine has serial ports of its own")
        data = self.check_one_object(self.cli("read", "--all", "--json"), PORT_ERROR, "没有找到串口")
        self.assertEqual(data["status"], "port-error")

    def test_a_card_library_that_hangs_or_crashes_inside_a_call(self):
        cases = [
            ("crash", "崩溃"),
            ("hang", "发卡器无应答"),
        ]
        for fault, fragment in cases:
            with self.subTest(fault=fault):
                self.env["VELTRANE_CARD_SIM_FAULT"] = fault
                data = self.check_one_object(self.cli("card", "read", "--json"), CARD_ERROR, fragment)
                self.assertEqual((data["status"], data["code"], data["card"]), ("card-error", None, None))
                text = self.cli("card", "init", "--password", "1")
                self.assertEqual(text.returncode, CARD_ERROR)
                self.assertIn(fragment, text.stderr)
        # A library that prints to standard output corrupts neither the
        # tool's results nor its talk with the library.
        self.env["VELTRANE_CARD_SIM_FAULT"] = "chatter"
        self.assertEqual(self.json_of(self.cli("card", "read", "--json"))["card"]["number"], "12345678")

    def test_paths_that_are_not_utf8_are_escaped(self):
        sim = self.sim()
        link = os.path.join(os.fsencode(self.root), b"reader\xff\xfe")
        os.symlink(sim.device, link)
        name = self.alias(int(sim.name[3:]) + 40, link)
        result = self.cli("ports", "--json", text=False)
        text = result.stdout.decode("utf-8")  # strict: every byte is UTF-8
        ports = {p["name"]: p for p in json.loads(text)["ports"]}
        self.assertEqual(ports[name]["device"], os.path.join(self.root, "reader\\xFF\\xFE"))
        self.assertEqual(json.loads(text)["status"], "ok")


class OutputThatCannotBeWritten(CliTestCase):
    def test_a_full_disk_or_a_closed_output_is_a_failure(self):
        sim = self.sim()
        cases = [["ports"], ["read", "--port", sim.name], ["read", "--port", sim.name, "--json"], ["card", "read"]]
        for args in cases:
            for how in ("full", "closed", "pipe"):
                with self.subTest(args=args, how=how):
                    if how == "full":
                        with open("/dev/full", "w") as full:
                            result = self.cli(*args, stdout=full, stderr=subprocess.PIPE)
                        cause = "磁盘空间不足"
                    elif how == "closed":
                        result = self.cli(*args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                          preexec_fn=lambda: os.close(1))
                        cause = "标准输出已关闭"
                    else:  # a pipe whose reader has gone: no death by SIGPIPE
                        read_end, write_end = os.pipe()
                        os.close(read_end)
                        result = self.cli(*args, stdout=write_end, stderr=subprocess.PIPE)
                        os.close(write_end)
                        cause = "接收输出的程序已退出"
                    self.assertEqual(result.returncode, OUTPUT, result.stderr)
                    self.assertIn("无法写入标准输出：" + cause, result.stderr)
                    if args[0] == "read":
                        # The results never went into the port instead.
                        self.assertEqual(sim.received(), READ_REQUEST)
        self.assertTrue(sim.nothing_more(self.env))


class PortsThatAreNoSerialLine(CliTestCase):
    def test_an_alias_to_a_file_or_a_pipe_is_refused_before_writing(self):
        important = os.path.join(self.work, "important.txt")
        with open(important, "w") as f:
            f.write("important text")
        fifo = os.path.join(self.work, "pipe")
        os.mkfifo(fifo)
        for number, target in ((60, important), (61, fifo), (62, "/dev/null")):
            with self.subTest(target=target):
                name = self.alias(number, target)
                for command in (["read"], ["write", "--delay", "3"]):
                    result = self.cli(*command, "--port", name)
                    self.assertEqual(result.returncode, PORT_ERROR, result.stderr)
                    self.assertIn("打开串口失败：该设备不是串口设备", result.stderr)
        with open(important) as f:
            self.assertEqual(f.read(), "important text")

    def test_all_leaves_the_kernels_console_alone(self):
        consoles = console_devices()
        listed = self.json_of(self.cli("ports", "--json"))["ports"]
        on_console = [p["name"] for p in listed
                      if (os.major(os.stat(p["device"]).st_rdev), os.minor(os.stat(p["device"]).st_rdev)) in consoles]
        if not on_console:
            self.skipTest("no listed port is an active console here")
        sim = self.sim()
        data = self.json_of(self.cli("read", "--all", "--json"))
        taken = [r["port"] for r in data["readers"]]
        self.assertIn(sim.name, taken)
        for name in on_console:
            self.assertNotIn(name, taken)


class StoppedBySignals(CliTestCase):
    def test_a_signal_mid_transaction_gives_the_port_back(self):
        import signal
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signum):
                sim = self.sim("--fault", "no-answer")
                proc = self.start("read", "--port", sim.name, "--json")
                self.assertEqual(sim.received(), READ_REQUEST)  # the transaction is under way
                proc.send_signal(signum)
                out, err = proc.communicate(timeout=TIMEOUT)
                self.assertEqual(proc.returncode, INTERRUPTED, err)
                data = json.loads(out)
                self.assertEqual((data["status"], data["readers"][0]["status"]), ("interrupted", "interrupted"))
                self.assertFalse(exclusive(sim.device))
                sim.stop()
                self.sims.remove(sim)


class OneReaderUnderTwoNames(CliTestCase):
    def test_a_reader_named_twice_is_refused_before_anything_is_sent(self):
        local = self.sim()
        net = cli_support.CliTestCase.sim(self, "--tcp", "0")
        port = net.name.rsplit(":", 1)[1]
        link = os.path.join(self.root, "reader-link")
        os.symlink(local.device, link)
        cases = [
            (local.name, local.name[3:]),                   # COM5 and 5
            (local.name, self.alias(200, local.device)),    # an alias to its device
            (local.name, self.alias(201, link)),            # an alias to a link to it
            (net.name, net.name),
            (net.name, "tcp://localhost:%s" % port),
            (net.name, "TCP://127.0.0.1:%s/" % port),
            (net.name, "rfc2217://127.0.0.1:%s" % port),  # the scheme is no other reader
            (net.name, "tcp+tls://localhost:%s" % port),  # nor is TLS
            (net.name, "RFC2217+TLS://127.0.0.1:%s" % port),
            (net.name, self.alias(202, net.name)),        # an alias to its URL
        ]
        site = os.path.join(self.work, "site.json")
        for first, second in cases:
            for command in ("read", "write", "apply"):
                with self.subTest(first=first, second=second, command=command):
                    if command == "apply":
                        with open(site, "w") as f:
                            json.dump({"readers": [{"port": first, "settings": {"delay": 3}},
                                                   {"port": second, "settings": {"delay": 4}}]}, f)
                        result = self.cli("apply", site)
                        places = ("readers[1]", "readers[0]")
                    else:
                        extra = ["--delay", "3"] if command == "write" else []
                        result = self.cli(command, "--port", first + "," + second, *extra)
                        places = ("第 2 个", "第 1 个")
                    self.assertEqual(result.returncode, USAGE, result.stderr)
                    self.assertIn("是同一个读卡器", result.stderr)
                    for place in places:
                        self.assertIn(place, result.stderr)
                    self.assertEqual(local.requests() + net.requests(), [])
        # Two readers of their own are still two.
        result = self.cli("read", "--port", local.name + "," + net.name)
        self.assertEqual(result.returncode, OK, result.stderr)


class DeafOnReadBack:
    """A reader on a TCP port of its own that answers the read and the write
    and then hears nothing more: the read-back is under way for as long as
    the test likes."""

    RECORD = bytes.fromhex(SETTINGS.replace(" ", ""))

    def __init__(self):
        import socket
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.url = "tcp://127.0.0.1:%d" % self.listener.getsockname()[1]
        self.reading_back = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @staticmethod
    def _sealed(frame):
        check = 0
        for b in frame:
            check ^= b
        return bytes(frame) + bytes([check, 0x0D])

    def _serve(self):
        conn, _ = self.listener.accept()
        with conn:
            buffered, writes = b"", 0
            while True:
                got = conn.recv(64)
                if not got:
                    return
                buffered += got
                while len(buffered) >= 2 and len(buffered) >= buffered[1]:
                    frame, buffered = buffered[:buffered[1]], buffered[buffered[1]:]
                    if frame[6] == 1:  # a write: acknowledged
                        writes += 1
                        conn.sendall(self._sealed([0x4E, 0x0A, 0xFA, 0x00, 0x01, 0x27, 0x01, 0x00]))
                    elif writes == 0:  # the first read: the record
                        conn.sendall(self._sealed([0x4E, 0x1A, 0xFA, 0x00, 0x01, 0x27, 0x00, 0x00]
                                                  + list(self.RECORD)))
                    else:
                        self.reading_back.set()

    def close(self):
        self.listener.close()


class StoppedDuringTheReadBack(CliTestCase):
    def test_a_stop_during_the_read_back_says_the_settings_went_out_unverified(self):
        # write --verify and apply run the same steps: both end with 8, and
        # both say the settings were sent and acknowledged but not verified.
        import signal
        for command in ("write", "apply"):
            with self.subTest(command=command):
                reader = DeafOnReadBack()
                if command == "write":
                    args = ["write", "--port", reader.url, "--delay", "3", "--verify", "--json"]
                else:
                    site = os.path.join(self.work, "site.json")
                    with open(site, "w") as f:
                        json.dump({"readers": [{"port": reader.url, "settings": {"delay": 3}}]}, f)
                    args = ["apply", site, "--json"]
                proc = self.start(*args)
                self.assertTrue(reader.reading_back.wait(TIMEOUT))
                proc.send_signal(signal.SIGINT)
                out, err = proc.communicate(timeout=TIMEOUT)
                reader.close()
                self.assertEqual(proc.returncode, INTERRUPTED, err)
                entry = json.loads(out)["readers"][0]
                self.assertEqual(entry["exit_status"], INTERRUPTED)
                self.assertEqual(entry["message"], "已中断（设置已写入并得到应答，未读回校验）")
                self.assertEqual((entry["sent"], entry["acknowledged"], entry["verified"]), (True, True, False))


class CardBatches(CliTestCase):
    def inits(self):
        return self.card_sim("buzzer").stdout.split("\n").count("1 1 success")

    def test_a_batch_that_did_not_write_every_card_fails(self):
        # The card is found, then lifted before the write: code 5 on the write.
        for json_output in (False, True):
            with self.subTest(json=json_output):
                self.card_sim("reset")
                self.card_sim("fail", "0", "5")
                args = ["card", "init", "--password", "4321", "--count", "3"] + (["--json"] if json_output else [])
                result = self.cli(*args)
                self.assertEqual(result.returncode, CARD_ERROR, result.stderr)
                if json_output:
                    data = self.json_of(result)
                    self.assertEqual((data["status"], data["code"], data["cards"]), ("card-error", 5, []))
                    self.assertEqual(data["message"], "没有搜索到卡片")
                else:
                    self.assertEqual(result.stdout, "共 0/3 张卡片设置成功\n")
                    self.assertIn("没有搜索到卡片", result.stderr)

    def test_a_card_left_on_the_issuer_is_written_once(self):
        # Found, written, then still there for three looks before it is
        # taken off; the next card comes after that, and stays on: the batch
        # is done with it and waits for nothing more.
        self.card_sim("fail", "0", "0", "0", "0", "0", "5")
        self.card_sim("stack", "0000000B")
        result = self.cli("card", "init", "--password", "4321", "--count", "2", timeout=BATCH_LIMIT)
        self.assertEqual(result.returncode, OK, result.stderr)
        self.assertEqual(self.inits(), 2)
        self.assertRegex(self.card_sim("show").stdout, r"queued: *(none)?\n")

    def test_an_interrupted_batch_reports_the_cards_it_wrote(self):
        import signal
        for json_output in (False, True):
            with self.subTest(json=json_output):
                # One card, left on the issuer: the batch waits for it to be
                # taken off until it is interrupted.
                self.card_sim("reset")
                proc = self.start("card", "init", "--password", "4321", "--count", "3",
                                  *(["--json"] if json_output else []))
                waited = 0
                while self.inits() < 1 and waited < TIMEOUT * 10:
                    threading.Event().wait(0.1)
                    waited += 1
                proc.send_signal(signal.SIGINT)
                out, err = proc.communicate(timeout=TIMEOUT)
                self.assertEqual(proc.returncode, INTERRUPTED, err)
                if json_output:
                    data = json.loads(out)
                    self.assertEqual((data["status"], data["exit_status"]), ("interrupted", INTERRUPTED))
                    self.assertEqual([c["number"] for c in data["cards"]], ["12345678"])
                else:
                    self.assertEqual(out.splitlines(), ["卡片 12345678：卡片设置成功", "共 1/3 张卡片设置成功"])
                    self.assertIn("已中断", err)


class CardLibraryNamed(CliTestCase):
    def test_a_file_named_on_the_command_line_is_that_file(self):
        library = program("libPublishAPI.so")
        shutil.copy(library, os.path.join(self.work, "vendor.so"))
        result = self.cli("card", "read", "--card-library", "vendor.so")
        self.assertEqual(result.returncode, OK, result.stderr)
        # A bare name that is no file here is not looked for elsewhere (the
        # stand-in beside the executable has that very name).
        result = self.cli("card", "read", "--card-library", "libPublishAPI.so")
        self.assertEqual(result.returncode, CARD_LIBRARY)
        self.assertIn('找不到"libPublishAPI.so"动态链接库', result.stderr)
        # A library for another architecture is named as such, in Chinese.
        with open(library, "rb") as f:
            data = bytearray(f.read())
        data[4] = 1 if data[4] == 2 else 2  # ELFCLASS32 <-> ELFCLASS64
        with open(os.path.join(self.work, "other.so"), "wb") as f:
            f.write(data)
        result = self.cli("card", "read", "--card-library", "other.so")
        self.assertEqual(result.returncode, CARD_LIBRARY)
        self.assertIn("无法加载该库：体系结构不符", result.stderr)
        # A library whose exports lack two of the six names (renamed in its
        # dynamic symbol table) is named with both, in lookup order, and the
        # JSON message is the same text.
        with open(library, "rb") as f:
            data = f.read()
        for name in (b"Check_Device", b"Card_GetNumber"):
            self.assertIn(name, data)
            data = data.replace(name, name[:-1] + b"X")
        with open(os.path.join(self.work, "partial.so"), "wb") as f:
            f.write(data)
        message = "调用动态链接库函数失败\n库中缺少函数：Check_Device、Card_GetNumber"
        result = self.cli("card", "read", "--card-library", "partial.so")
        self.assertEqual((result.returncode, result.stdout), (CARD_LIBRARY, ""))
        self.assertIn(message, result.stderr)
        data = self.json_of(self.cli("card", "init", "--password", "1", "--card-library", "partial.so", "--json"))
        self.assertEqual((data["status"], data["exit_status"], data["message"]),
                         ("card-library", CARD_LIBRARY, message))

    def test_a_library_that_writes_on_the_answer_pipe_is_not_believed(self):
        """Bytes the library itself writes on the worker's answer pipe while
        it loads are no answer, and a pipe it closes is no end: the run ends,
        and so does the worker."""
        library = os.environ.get("VELTRANE_TEST_ROGUE_ISSUER")
        if not library:
            self.skipTest("run through ctest, which names the rogue library")
        # Not a message at all; a failure of an unknown kind; a failure whose
        # first text would be 16 MB long.
        for written in ("Z", "F\x07", "F\x02\x01\x01\x01\x01"):
            with self.subTest(written=written):
                self.env["ROGUE_ISSUER_WRITES"] = written
                result = self.cli("card", "read", "--card-library", library)
                self.assertEqual((result.returncode, result.stdout), (CARD_LIBRARY, ""), result.stderr)
                self.assertIn("无法加载该库：加载时发卡器进程的应答无法识别", result.stderr)
        # One that closes the pipe and hangs is given the usual time limit.
        del self.env["ROGUE_ISSUER_WRITES"]
        self.env["ROGUE_ISSUER_CLOSES"] = "1"
        result = self.cli("card", "read", "--card-library", library)
        self.assertEqual((result.returncode, result.stdout), (CARD_LIBRARY, ""), result.stderr)
        self.assertIn("无法加载该库：加载时超过 5 秒没有完成", result.stderr)

    def test_a_library_that_starts_a_helper_process(self):
        """A helper process the library starts (at load or in a call) holds
        the worker's answer pipe open: the worker's own end is what counts,
        so the results stay right, and a worker that crashes while the
        helper lives is a crash, not an issuer that does not answer."""
        library = os.environ.get("VELTRANE_TEST_ROGUE_ISSUER")
        if not library:
            self.skipTest("run through ctest, which names the rogue library")
        pid_file = os.path.join(self.root, "helper.pid")
        cases = [  # where the helper starts, where the worker crashes, status, text
            ("load", None, OK, None),
            ("call", None, OK, None),
            ("load", "call", CARD_ERROR, "发卡器的动态链接库在调用 WriteCardData 时崩溃（信号 6"),
            ("call", "call", CARD_ERROR, "发卡器的动态链接库在调用 WriteCardData 时崩溃（信号 6"),
            ("load", "load", CARD_LIBRARY, "无法加载该库：加载时崩溃（信号 6"),
        ]
        for helper, crash, status, text in cases:
            with self.subTest(helper=helper, crash=crash):
                env = dict(self.env, ROGUE_ISSUER_HELPER=pid_file)
                if helper == "call":
                    env["ROGUE_ISSUER_HELPER_ON_CALL"] = "1"
                if crash:
                    env["ROGUE_ISSUER_CRASH"] = crash
                result = subprocess.run([program("veltrane-cli"), "card", "read", "--card-library", library, "--json"],
                                        cwd=self.work, env=env, capture_output=True, text=True, timeout=TIMEOUT)
                with open(pid_file) as f:
                    helper_pid = int(f.read())
                self.addCleanup(end_process, helper_pid)
                os.remove(pid_file)
                data = self.json_of(result)
                self.assertEqual((result.returncode, data["exit_status"]), (status, status), result.stderr)
                if text:
                    self.assertIn(text, data["message"])
                else:
                    self.assertEqual(data["card"]["number"], "00000000")
                # The helper still holds the pipe: the run did not wait for it.
                os.kill(helper_pid, 0)


if __name__ == "__main__":
    main()
