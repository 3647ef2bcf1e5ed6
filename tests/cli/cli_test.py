#!/usr/bin/python3
"""veltrane-cli driven as a user drives it: the real executable against
simulated readers on pseudo-terminals (veltrane-reader-sim, every fault
mode) and the stand-in card-issuer library, checking what it prints, what
the readers received and the exit statuses.

Usage: cli_test.py --bin DIR (the directory of the built executables)."""

import argparse
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

# The shared test helpers, without bytecode caches in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_env import private_env  # noqa: E402

BIN = None
TIMEOUT = 60  # generous: a hang fails the test instead of stalling it

OK, REFUSED, USAGE, NO_ANSWER, PORT_ERROR, CARD_ERROR, CARD_LIBRARY = range(7)

READ_REQUEST = "21 09 FF FA 01 27 00 0B 0D"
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
    assert len(frame) == 25 and frame[:7] == "21 19 FF FA 01 27 01".split(), write_request
    return " ".join(frame[7:23])


class Sim:
    """One simulated reader; every request it receives is kept in order."""

    def __init__(self, env, *args):
        self.proc = subprocess.Popen(
            [os.path.join(BIN, "veltrane-reader-sim"), "--print-received", *args],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        first = self.proc.stdout.readline().split()
        if len(first) != 2 or not first[0].startswith("COM"):
            raise RuntimeError("simulator did not start: %r" % first)
        self.name, self.device = first
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._collect, daemon=True)
        self.reader.start()

    def _collect(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())

    def received(self):
        """The next request the reader received (waits for it)."""
        return self.lines.get(timeout=TIMEOUT)

    def nothing_more(self, env):
        """Proves that nothing arrived since the last received(): a read
        request sent now must be the next line."""
        result = subprocess.run([os.path.join(BIN, "veltrane-cli"), "read", "--port", self.name],
                                env=env, capture_output=True, text=True, timeout=TIMEOUT)
        return self.received() == READ_REQUEST and result.returncode in (OK, NO_ANSWER, PORT_ERROR)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=TIMEOUT)
        self.proc.stdout.close()


class CliTestCase(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="veltrane-cli-")
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.work)
        self.env = private_env(self.root)
        self.env.pop("VELTRANE_CARD_SIM_RESULT", None)
        self.env.pop("VELTRANE_CARD_SIM_STATE", None)
        self.sims = []

    def tearDown(self):
        for sim in self.sims:
            sim.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def sim(self, *args):
        sim = Sim(self.env, *args)
        self.sims.append(sim)
        return sim

    def cli(self, *args):
        return subprocess.run([os.path.join(BIN, "veltrane-cli"), *args], cwd=self.work, env=self.env,
                              capture_output=True, text=True, timeout=TIMEOUT)

    def json_of(self, result):
        try:
            return json.loads(result.stdout)
        except ValueError:
            self.fail("not JSON: %r (stderr %r)" % (result.stdout, result.stderr))


class HelpAndUsage(CliTestCase):
    def test_help_and_version_print_and_exit(self):
        result = self.cli("--help")
        self.assertEqual(result.returncode, OK)
        for word in ("ports", "read", "write", "card init", "card read", "--trace", "--json", "--from"):
            self.assertIn(word, result.stdout)
        for status in range(7):
            self.assertIn("\n  %d  " % status, result.stdout)
        self.assertEqual(self.cli("write", "--help").stdout, result.stdout)
        version = self.cli("--version")
        self.assertEqual((version.returncode, version.stdout), (OK, "veltrane-cli 1.0.0.1\n"))

    def test_window_program_prints_help_and_version_without_a_window(self):
        program = os.path.join(BIN, "veltrane")
        if not os.path.exists(program):
            self.skipTest("the window program is not built")
        # No display and no card library in reach: only the early exit can
        # make this succeed, and it must create no config.ini.
        env = dict(self.env)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        copy = os.path.join(self.work, "veltrane")
        shutil.copy(program, copy)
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
        self.assertIn("串口已被占用", result.stderr)
        self.assertIn("不存在", result.stderr)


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
                judged = min(i for i, l in enumerate(lines) if "接受帧" in l or "丢弃" in l or "跳过" in l)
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

    def card_sim(self, *args):
        return subprocess.run([os.path.join(BIN, "veltrane-card-sim"), *args], cwd=self.work,
                              env=self.env, capture_output=True, text=True, timeout=TIMEOUT)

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
        # was taken off), then a card again, initialised.
        self.card_sim("fail", "0", "0", "5")
        result = self.cli("card", "init", "--password", "4321", "--count", "2")
        self.assertEqual(result.returncode, OK, result.stderr)
        self.assertEqual(result.stdout.splitlines(),
                         ["卡片 12345678：卡片设置成功", "卡片 12345678：卡片设置成功", "共 2/2 张卡片设置成功"])
        self.assertEqual(self.card_sim("buzzer").stdout.split("\n").count("1 1 success"), 2)

        self.card_sim("reset")
        self.card_sim("fail", "0", "0", "5", "0", "3")
        data = self.json_of(self.cli("card", "init", "--password", "4321", "--count", "3", "--json"))
        self.assertEqual((data["status"], data["exit_status"], data["code"], data["message"]),
                         ("card-error", CARD_ERROR, 3, "发送超时"))
        self.assertEqual([c["number"] for c in data["cards"]], ["12345678"])
        self.assertEqual(data["cards"][0]["password"], 4321)

    def test_card_init_from_config_takes_the_windows_record(self):
        with open(os.path.join(self.work, "config.ini"), "w") as f:
            f.write("[RADIO]\nPassword=777\n[SENSITIVITY]\nSensitivity=3\n[ACCESS]\nTriggerMode=1\n")
        result = self.cli("card", "init", "--from", "config.ini")
        self.assertEqual(result.returncode, OK, result.stderr)
        self.assertIn("password 777, sensitivity byte 07", self.card_sim("show").stdout)


def main():
    global BIN
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
