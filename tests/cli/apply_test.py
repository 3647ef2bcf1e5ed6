#!/usr/bin/python3
"""veltrane-cli apply, run as an installer runs it against simulated readers
(on pseudo-terminals through COM aliases, and on TCP ports): --check, the
write only where needed, the read-back, a second run that changes nothing,
backup and restore through read --json, every fault mode, and site files
that are refused whole before any reader is touched.

Usage: apply_test.py --bin DIR (the directory of the built executables)."""

import json
import os
import sys

# The shared helpers, without bytecode caches in the source tree.
sys.dont_write_bytecode = True
from cli_support import CHANGES_NEEDED, NO_ANSWER, OK, PORT_ERROR, REFUSED, USAGE, main  # noqa: E402
import cli_support  # noqa: E402


class ApplyTestCase(cli_support.CliTestCase):
    prefix = "veltrane-apply-"

    def site(self, content, name="site.json"):
        path = os.path.join(self.root, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content if isinstance(content, str) else json.dumps(content, ensure_ascii=False))
        return path

    def apply_json(self, *args):
        result = self.cli("apply", *args, "--json")
        return result.returncode, self.json_of(result)


class Apply(ApplyTestCase):
    def test_check_then_apply_then_nothing_left_to_change(self):
        com = self.sim()                              # a COM alias to a pseudo-terminal
        raw = self.sim("--tcp", "0")
        telnet = self.sim("--tcp", "0", "--rfc2217")
        site = self.site({
            "defaults": {"password": 4321, "wiegand": 34},
            "readers": [
                {"port": com.name, "name": "北门"},
                {"port": raw.name, "settings": {"delay": 3, "channels": [3, 1]}},
                # Key trigger: the window's rule makes the channels [1] and
                # the repeat block off; both hold already on a factory reader.
                {"port": telnet.name, "settings": {"trigger": "key", "password": 4321}},
            ]})

        check = self.cli("apply", site, "--check")
        self.assertEqual(check.returncode, CHANGES_NEEDED, check.stderr)
        self.assertEqual(check.stdout.splitlines(), [
            "%s（北门）：需要更改：password 57203 → 4321，wiegand 26 → 34" % com.name,
            "%s：需要更改：password 57203 → 4321，channels [1] → [1,3]，wiegand 26 → 34，delay 5 → 3" % raw.name,
            "%s：需要更改：password 57203 → 4321，trigger auto → key，wiegand 26 → 34" % telnet.name,
            "共 3 台读卡器：需要更改 3"])
        for sim in (com, raw, telnet):
            self.assertEqual(sim.requests(), ["read"])  # --check sends no write
        # Each reader has its own outcome and status in the JSON.
        code, checked = self.apply_json(site, "--check")
        self.assertEqual((code, checked["exit_status"], checked["check"]), (CHANGES_NEEDED, CHANGES_NEEDED, True))
        self.assertEqual([(r["port"], r["result"], r["exit_status"], r["message"]) for r in checked["readers"]],
                         [(sim.name, "would-change", CHANGES_NEEDED, "需要更改") for sim in (com, raw, telnet)])
        for sim in (com, raw, telnet):
            self.assertEqual(sim.requests(), ["read"])

        done = self.cli("apply", site)
        self.assertEqual(done.returncode, OK, done.stderr)
        self.assertEqual(done.stdout.splitlines()[-1], "共 3 台读卡器：已更改 3")
        self.assertTrue(done.stdout.startswith("%s（北门）：已更改：password 57203 → 4321" % com.name))
        for sim in (com, raw, telnet):
            self.assertEqual(sim.requests(), ["read", "write", "read"])  # verified by reading back

        again = self.cli("apply", site)
        self.assertEqual((again.returncode, again.stdout.splitlines()[-1]), (OK, "共 3 台读卡器：无需更改 3"))
        for sim in (com, raw, telnet):
            self.assertEqual(sim.requests(), ["read"])
        self.assertEqual(self.cli("apply", site, "--check").returncode, OK)

    def test_backup_and_restore_with_two_commands(self):
        a, b = self.sim("--tcp", "0"), self.sim()
        backup = self.cli("read", "--port", "%s,%s" % (a.name, b.name), "--json")
        self.assertEqual(backup.returncode, OK, backup.stdout)
        path = self.site(backup.stdout, "backup.json")
        changed = self.cli("write", "--port", "%s,%s" % (a.name, b.name), "--password", "9", "--remote", "off",
                           "--sensitivity", "low")
        self.assertEqual(changed.returncode, OK, changed.stderr)
        a.requests(), b.requests()

        code, restored = self.apply_json(path)
        self.assertEqual(code, OK, restored)
        self.assertEqual([r["result"] for r in restored["readers"]], ["changed", "changed"])
        self.assertEqual(restored["readers"][0]["changes"], [
            {"field": "password", "before": 9, "after": 57203},
            {"field": "sensitivity", "before": "low", "after": "high"},
            {"field": "remote", "before": False, "after": True}])
        self.assertEqual(restored["summary"], {"total": 2, "unchanged": 0, "changed": 2, "would-change": 0,
                                               "failed": 0})
        code, again = self.apply_json(path, "--check")
        self.assertEqual((code, again["summary"]["unchanged"]), (OK, 2))

    def test_a_restore_brings_back_the_named_fields_not_unused_channel_slots(self):
        # One channel (slot 1), slots 2 and 3 empty; afterwards slot 2 holds
        # 03 beyond the count: no setting, so the restore leaves it.
        sim = self.sim("--tcp", "0", "--settings", "00 01 01 01 00 00 00 00 00 01 01 05 E8 72 73 DF")
        backup = self.cli("read", "--port", sim.name, "--json")
        for channels in ("2,3", "1"):
            self.assertEqual(self.cli("write", "--port", sim.name, "--channels", channels).returncode, OK)
        sim.requests()
        code, run = self.apply_json(self.site(backup.stdout, "backup.json"))
        self.assertEqual((code, run["readers"][0]["result"]), (OK, "unchanged"))
        self.assertEqual(sim.requests(), ["read"])
        raw = self.json_of(self.cli("read", "--port", sim.name, "--json"))["readers"][0]["settings"]["raw"]
        self.assertEqual(raw.split()[2:6], ["01", "01", "03", "00"])

    def test_a_foreign_radio_address_becomes_the_systems(self):
        # A reader holding radio address 00 00: its backup restores, and the
        # record sent carries E8 72 as every record does.
        sim = self.sim("--tcp", "0", "--settings", "00 01 01 01 00 00 00 00 00 01 01 05 00 00 73 DF")
        backup = self.cli("read", "--port", sim.name, "--json")
        self.assertIn('"radio_address": 0,', backup.stdout)
        code, run = self.apply_json(self.site(backup.stdout, "backup.json"))
        self.assertEqual(code, OK)
        self.assertEqual(run["readers"][0]["changes"], [{"field": "radio_address", "before": 0, "after": 29416}])

    def test_every_fault_is_a_failure_and_never_a_change(self):
        cases = [  # fault, exit status, message
            ("no-answer", NO_ANSWER, "设备无应答"),
            ("bad-checksum", NO_ANSWER, "设备无应答"),
            ("failure", REFUSED, "设置失败"),
            ("forgetful", REFUSED, "校验失败：读回的设置与写入的不同"),
            ("wrong-command", NO_ANSWER, "设备无应答"),
        ]
        good = self.sim("--tcp", "0")
        sims = [self.sim("--tcp", "0", "--fault", fault) for fault, _, _ in cases]
        site = self.site({"defaults": {"password": 4321},
                          "readers": [{"port": good.name}] + [{"port": s.name} for s in sims]})
        code, run = self.apply_json(site)
        self.assertEqual(code, cases[0][1])  # the first failure in the file's order
        self.assertEqual(run["readers"][0]["result"], "changed")
        for (fault, status, message), reader in zip(cases, run["readers"][1:]):
            self.assertEqual((reader["result"], reader["exit_status"], reader["message"]),
                             ("failed", status, message), fault)
        self.assertEqual(run["summary"]["failed"], len(cases))

        # A line that hangs up is a port error, told with the system's words.
        hangup = self.sim("--tcp", "0", "--fault", "hangup:30")
        result = self.cli("apply", self.site({"readers": [{"port": hangup.name, "settings": {"delay": 1}}]}))
        self.assertEqual(result.returncode, PORT_ERROR, result.stdout)
        self.assertIn("读取串口失败：网络连接已断开", result.stdout)

    def test_write_verify_reads_back(self):
        good, forgetful = self.sim("--tcp", "0"), self.sim("--tcp", "0", "--fault", "forgetful")
        result = self.cli("write", "--port", good.name, "--delay", "7", "--verify")
        self.assertEqual((result.returncode, result.stdout), (OK, "设置成功，已校验\n"))
        self.assertEqual(good.requests(), ["read", "write", "read"])
        result = self.cli("write", "--port", forgetful.name, "--delay", "7", "--verify")
        self.assertEqual(result.returncode, REFUSED)
        self.assertIn("校验失败", result.stderr)
        # Without --verify the acknowledgement is believed, as before.
        self.assertEqual(self.cli("write", "--port", forgetful.name, "--delay", "7").returncode, OK)


class Help(ApplyTestCase):
    def test_help_names_apply_its_exit_status_and_network_ports(self):
        text = self.cli("--help").stdout
        for word in ("apply 站点文件.json", "--check", "--verify", "\n  7  ", "tcp://主机:端口", "rfc2217://主机:端口"):
            self.assertIn(word, text)


class SiteFileChecks(ApplyTestCase):
    def test_a_file_with_mistakes_is_refused_whole_and_nothing_is_sent(self):
        sim = self.sim("--tcp", "0")
        good = {"port": sim.name, "settings": {"delay": 1}}
        cases = [  # the file, a line the refusal must hold
            ("{\"readers\": [\n  {\"port\": \"COM5\",}\n]}", "site.json：第 2 行第 19 列：不是有效的 JSON"),
            ({"readers": [good, {"port": "COM5", "settings": {"colour": "red"}}]},
             "site.json：readers[1].settings.colour：未知字段"),
            ({"readers": [good, {"port": "COM5", "settings": {"password": "4321"}}]},
             "site.json：readers[1].settings.password：请输入一个整数。"),
            ({"readers": [good, {"port": "COM5", "settings": {"delay": 256}}]},
             "site.json：readers[1].settings.delay：应为 0 到 255 之间的整数"),
            ({"defaults": {"wiegand": 32}, "readers": [good]}, "site.json：defaults.wiegand：只能是 26 或 34"),
            ({"readers": [good, {"port": "COM5", "settings": {"delay": 1}},
                          {"port": "5", "settings": {"delay": 2}}]},
             "site.json：readers[2]：与 readers[1] 是同一个读卡器（5）"),
            ({"readers": [good, {"settings": {"delay": 1}}]}, "site.json：readers[1]：缺少 \"port\""),
            ({"readers": [good, {"port": "COM5"}]}, "site.json：readers[1]：没有要设置的字段"),
            ({"readers": [good, {"port": "tcp://127.0.0.1", "settings": {"delay": 1}}]},
             "site.json：readers[1].port：无效的网络串口"),
            # What the file brings into a message can neither break its line
            # nor reach the terminal as a control sequence.
            ({"readers": [good, {"port": "COM\n5\u001b[2J", "settings": {"delay": 1}}]},
             'site.json：readers[1].port：无效的串口 "COM\\u000A5\\u001B[2J"'),
            ({"readers": [good, {"port": "COM5", "settings": {"radio_address": "E8 72"}}]},
             "site.json：readers[1].settings.radio_address：应为 0 到 65535 之间的整数"),
            ({"readers": [good, {"port": "COM5", "settings": {"raw": "00 01"}}]},
             "site.json：readers[1].settings.raw：应为 16 个十六进制字节"),
            ({"readers": [good, {"port": "COM5", "settings": {"trigger": "key", "channels": [1, 3]}}]},
             "site.json：readers[1]：按键触发方式下只能使用通道1"),
            ({"readers": [good, {"port": "COM5", "settings": {"trigger": "key", "repeat_block": True}}]},
             "site.json：readers[1]：按键触发方式下只能使用通道1，且不能屏蔽卡重复响应"),
            ({"defaults": {"trigger": "key"}, "readers": [good, {"port": "COM5", "settings": {"repeat_block": True}}]},
             "site.json：readers[1]：按键触发方式下只能使用通道1，且不能屏蔽卡重复响应"),
            ({"readers": [good, {"port": "COM5", "settings": {"channels": [1, 1]}}]},
             "site.json：readers[1].settings.channels：应为由 1、2、3 组成、不重复的列表"),
            ({"readers": [good, {"port": "COM5", "settings": {"password": 0}}]},
             "site.json：readers[1].settings.password：请输入一个介于 1 和 65535 之间的整数。"),
            ({"default": {"password": 4321}, "readers": [good]},
             "site.json：default：未知字段（可用：readers、defaults、tls_ca、tls_pin）"),
            ({"readers": [good, {"port": "COM5", "settings": {"pass\u0000word": 1}}]},
             'site.json：readers[1].settings."pass\\u0000word"：未知字段'),
            ({"command": "write", "readers": [good]}, "site.json：command：只能是 \"read\""),
            ({"readers": []}, "site.json：readers：应为非空的列表"),
            ("[1, 2]", "site.json：整个文件：应为对象"),
            ('{"readers": [{"port": "COM5", "settings": {"delay": 1e999}}]}', "site.json：整个文件：含有超出范围的数字"),
            ('{"readers": ' + "[" * 100000 + "]" * 100000 + "}", "site.json：整个文件：嵌套太深（最多 32 层）"),
            ('{"readers": [{"port": "COM5", "settings": {"delay": 1}}, '
             '{"port": "COM6", "settings": {"delay": 1, "password": 4321, "delay": 2}}]}',
             "site.json：readers[1].settings.delay：字段重复（同一对象中只能出现一次）"),
        ]
        for content, expected in cases:
            with self.subTest(expected=expected):
                self.site(content)
                result = self.cli("apply", "site.json")
                self.assertEqual(result.returncode, USAGE, result.stdout)
                self.assertIn(expected, result.stderr)
                self.assertTrue(result.stderr.endswith("文件有误，未发送任何数据。\n"), result.stderr)
                self.assertEqual(result.stdout, "")
        self.assertEqual(sim.requests(), [])

    def test_a_site_file_that_is_no_regular_file_is_refused_at_once(self):
        """Read as --from reads its file: a named pipe or a device is never
        opened for reading (which would wait for ever, whatever signal
        came), and the reasons are --from's."""
        os.mkfifo(os.path.join(self.root, "fifo.json"))
        os.mkdir(os.path.join(self.root, "dir.json"))
        with open(os.path.join(self.root, "big.json"), "wb") as f:
            f.truncate(16 * 1024 * 1024 + 1)
        cases = [
            ("fifo.json", "它不是普通文件（设备或命名管道）"),
            ("/dev/ptmx", "它不是普通文件（设备或命名管道）"),
            ("/dev/zero", "它不是普通文件（设备或命名管道）"),
            ("dir.json", "这是一个目录，不是文件"),
            ("nowhere.json", "文件不存在"),
            ("big.json", "文件太大（最多 16 MB）"),
        ]
        for path, cause in cases:
            with self.subTest(path=path):
                result = self.cli("apply", path)
                self.assertEqual((result.returncode, result.stdout), (USAGE, ""))
                self.assertEqual(result.stderr, "无法打开站点文件 \"%s\"：%s\n文件有误，未发送任何数据。\n" % (path, cause))
                code, data = self.apply_json(path)
                self.assertEqual((code, data["command"], data["exit_status"]), (USAGE, "apply", USAGE))
                self.assertIn(cause, data["message"])

    def test_every_mistake_is_told_at_once(self):
        self.site({"readers": [{"port": "COM5", "settings": {"delay": -1, "wiegand": "34"}}, {"port": 7}]})
        lines = self.cli("apply", "site.json").stderr.splitlines()
        self.assertEqual(lines, ["site.json：readers[0].settings.delay：应为 0 到 255 之间的整数（秒；0 表示不启用输出）",
                                 "site.json：readers[0].settings.wiegand：只能是 26 或 34",
                                 "site.json：readers[1].port：应为字符串（如 \"COM5\" 或 \"rfc2217://10.0.0.5:4001\"）",
                                 "文件有误，未发送任何数据。"])


if __name__ == "__main__":
    main()
