#!/usr/bin/python3
"""The Ansible collection veltrane.readers, run as an integrator runs it:
ansible-playbook with the collection's own playbook against two sites (two
inventory hosts on a local connection), each with simulated readers on a
pseudo-terminal and on a TCP port, and the real veltrane-cli behind the
module. Check mode and --diff, the real run and its read-back, a second run
that changes nothing, a silent reader that fails only its own site, a
document with mistakes that reaches no reader, the module's own failures;
then the collection's lint (ansible-doc, the sanity tests that run offline,
yamllint, flake8).

Usage: collection_test.py --bin DIR (the directory of the built executables)."""

import ast
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

# The shared helpers, without bytecode caches in the source tree.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "cli"))
import cli_support  # noqa: E402
from cli_support import OK, READ_REQUEST, WRITE_PREFIX, main  # noqa: E402

COLLECTIONS = os.path.normpath(os.path.join(HERE, "..", "..", "ansible"))
COLLECTION = os.path.join(COLLECTIONS, "ansible_collections", "veltrane", "readers")
PLAYBOOK_TIMEOUT = 300  # a hang guard only
FACTORY = {"password": 57203, "wiegand": 26, "sensitivity": "high", "delay": 5, "channels": [1]}

# Ansible's exit statuses.
PLAY_OK, PLAY_HOST_FAILED = 0, 2

RECAP = re.compile(r"^(\S+)\s*: ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)", re.M)


def request_kind(line):
    return "write" if line.startswith(WRITE_PREFIX) else "read" if line == READ_REQUEST else line


class CollectionTestCase(cli_support.CliTestCase):
    """A scratch directory with an inventory, group variables and Ansible's
    own files, the collection found from the source tree, veltrane-cli on
    PATH, and two sites: north_campus and harbour_depot."""

    prefix = "veltrane-ansible-"
    runs = []  # (what, sites, readers, seconds) of every playbook run, for the closing line

    def setUp(self):
        super().setUp()
        for name in [n for n in self.env if n.startswith("ANSIBLE_")]:
            del self.env[name]  # nobody's own settings (kept remote files, another callback, ...)
        config = os.path.join(self.root, "ansible.cfg")
        open(config, "w").close()  # nobody's own ansible.cfg
        self.env.update(
            LC_ALL="C.UTF-8",  # Ansible refuses a locale without UTF-8
            HOME=self.root,
            PATH=cli_support.BIN + os.pathsep + self.env.get("PATH", "/usr/bin:/bin"),
            ANSIBLE_CONFIG=config,
            ANSIBLE_COLLECTIONS_PATH=COLLECTIONS,
            ANSIBLE_LOCAL_TEMP=os.path.join(self.root, "ansible-local"),
            ANSIBLE_REMOTE_TMP=os.path.join(self.root, "ansible-remote"),
            ANSIBLE_NOCOLOR="1",
            ANSIBLE_RETRY_FILES_ENABLED="0",
            # Every task's result as JSON, besides the text a user reads.
            ANSIBLE_CALLBACK_PLUGINS=os.path.join(HERE, "callback_plugins"),
            ANSIBLE_CALLBACKS_ENABLED="task_results",
            VELTRANE_TASK_RESULTS=os.path.join(self.root, "results"),
            PYTHONDONTWRITEBYTECODE="1",
        )

    def write_yaml(self, name, data):
        # JSON is YAML, and says exactly what the test means.
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False, indent=1)
        return path

    def inventory(self, sites, defaults=None):
        """sites: group name -> its group variables. Each site is one PC,
        reached here through a local connection."""
        groups = {}
        for group, variables in sites.items():
            groups[group] = {"hosts": {group.replace("_", "-") + "-pc": {
                "ansible_connection": "local",
                "ansible_python_interpreter": "{{ ansible_playbook_python }}"}}}
            self.write_yaml(os.path.join("group_vars", group + ".yml"), variables)
        self.write_yaml(os.path.join("group_vars", "veltrane_sites.yml"),
                        {"veltrane_defaults": defaults or {"password": 4321, "wiegand": 34}})
        return self.write_yaml("inventory.yml", {"veltrane_sites": {"children": groups}})

    def playbook(self, *args, playbook="veltrane.readers.sites", readers=0, what=None):
        shutil.rmtree(self.env["VELTRANE_TASK_RESULTS"], ignore_errors=True)
        start = time.monotonic()
        result = subprocess.run(["ansible-playbook", "-i", os.path.join(self.root, "inventory.yml"), playbook,
                                 *args], cwd=self.root, env=self.env, capture_output=True, text=True,
                                timeout=PLAYBOOK_TIMEOUT)
        sites = len(self.recap(result))
        CollectionTestCase.runs.append((what or " ".join(args) or "apply", sites, readers, time.monotonic() - start))
        return result

    def recap(self, result):
        """host -> (changed, failed) from PLAY RECAP."""
        return {m.group(1): (int(m.group(3)), int(m.group(5))) for m in RECAP.finditer(result.stdout)}

    def host_result(self, host, task="Bring the site's readers to their settings"):
        with open(os.path.join(self.env["VELTRANE_TASK_RESULTS"], host, task + ".json"), encoding="utf-8") as f:
            return json.load(f)

    def expect_requests(self, sim, expected):
        """The requests the reader received, in order, and nothing after them."""
        self.assertEqual([request_kind(sim.received()) for _ in expected], expected, sim.name)
        self.assertTrue(sim.nothing_more(self.env), sim.name)

    def read_back(self, sim):
        result = self.cli("read", "--port", sim.name, "--json")
        self.assertEqual(result.returncode, OK, result.stdout)
        self.assertEqual(request_kind(sim.received()), "read")
        return self.json_of(result)["readers"][0]["settings"]


class Sites(CollectionTestCase):
    def two_sites(self):
        """North campus: a reader on a pseudo-terminal and one on a TCP port,
        the site's delay over the common defaults, a reader's own channels
        and delay over both. Harbour depot: its own password for the whole
        site, a reader's own sensitivity."""
        self.north = [self.sim(), self.sim("--tcp", "0")]
        self.harbour = [self.sim(), self.sim("--tcp", "0")]
        self.inventory({
            "north_campus": {
                "veltrane_site_defaults": {"delay": 3},
                "veltrane_readers": [
                    {"port": self.north[0].name, "name": "北门"},
                    {"port": self.north[1].name, "name": "车库道闸",
                     "settings": {"channels": [1, 3], "delay": 7}}]},
            "harbour_depot": {
                "veltrane_site_defaults": {"password": 2718},
                "veltrane_readers": [
                    {"port": self.harbour[0].name, "name": "码头闸口", "settings": {"sensitivity": "low"}},
                    {"port": self.harbour[1].name}]},
        })

    def test_check_diff_apply_verify_and_nothing_left_to_change(self):
        self.two_sites()
        everyone = self.north + self.harbour

        check = self.playbook("--check", "--diff", readers=4)
        self.assertEqual(check.returncode, PLAY_OK, check.stdout + check.stderr)
        self.assertEqual(self.recap(check), {"north-campus-pc": (1, 0), "harbour-depot-pc": (1, 0)})
        for sim in everyone:
            self.expect_requests(sim, ["read"])  # check mode writes nothing
        north = self.host_result("north-campus-pc")
        self.assertEqual([r["result"] for r in north["readers"]], ["would-change", "would-change"])
        # --diff: one before/after per reader, of the fields that differ.
        self.assertEqual(north["diff"][1], {
            "before_header": "%s（车库道闸）" % self.north[1].name,
            "after_header": "%s（车库道闸）" % self.north[1].name,
            "before": {"password": 57203, "channels": [1], "wiegand": 26, "delay": 5},
            "after": {"password": 4321, "channels": [1, 3], "wiegand": 34, "delay": 7}})
        shown = check.stdout
        self.assertIn("--- before: %s（北门）\n+++ after: %s（北门）\n" % (self.north[0].name, self.north[0].name),
                      shown)
        for line in ('-    "password": 57203,', '+    "password": 4321,', '+    "password": 2718,',
                     '-    "sensitivity": "high",', '+    "sensitivity": "low",', '-    "delay": 5,',
                     '+    "delay": 3,', '+    "delay": 7,', '-    "wiegand": 26', '+    "wiegand": 34'):
            self.assertIn("\n" + line + "\n", shown)

        applied = self.playbook(readers=4)
        self.assertEqual(applied.returncode, PLAY_OK, applied.stdout + applied.stderr)
        self.assertEqual(self.recap(applied), {"north-campus-pc": (1, 0), "harbour-depot-pc": (1, 0)})
        for host in ("north-campus-pc", "harbour-depot-pc"):
            result = self.host_result(host)
            self.assertEqual([r["result"] for r in result["readers"]], ["changed", "changed"], host)
            self.assertNotIn("diff", result)  # asked for under --diff only
        for sim in everyone:
            self.expect_requests(sim, ["read", "write", "read"])  # written, then read back
        expected = [  # the reader's own fields over the site's over everyone's
            (self.north[0], {"password": 4321, "wiegand": 34, "delay": 3}),
            (self.north[1], {"password": 4321, "wiegand": 34, "delay": 7, "channels": [1, 3]}),
            (self.harbour[0], {"password": 2718, "wiegand": 34, "sensitivity": "low"}),
            (self.harbour[1], {"password": 2718, "wiegand": 34}),
        ]
        for sim, fields in expected:
            held = self.read_back(sim)
            self.assertEqual({k: held[k] for k in FACTORY}, dict(FACTORY, **fields), sim.name)

        again = self.playbook("--diff", readers=4)
        self.assertEqual(again.returncode, PLAY_OK, again.stdout + again.stderr)
        self.assertEqual(self.recap(again), {"north-campus-pc": (0, 0), "harbour-depot-pc": (0, 0)})
        self.assertNotIn("--- before", again.stdout)
        for sim in everyone:
            self.expect_requests(sim, ["read"])

    def test_a_silent_reader_fails_only_its_own_site(self):
        north = [self.sim(), self.sim("--tcp", "0")]
        good, silent = self.sim("--tcp", "0"), self.sim("--tcp", "0", "--fault", "no-answer")
        self.inventory({
            "north_campus": {"veltrane_readers": [{"port": s.name} for s in north]},
            "harbour_depot": {"veltrane_readers": [{"port": good.name, "name": "码头闸口"},
                                                   {"port": silent.name, "name": "地库"}]},
        })
        run = self.playbook(readers=4)
        self.assertEqual(run.returncode, PLAY_HOST_FAILED, run.stdout)
        # Ansible counts a failed task as failed only; the result says what changed.
        self.assertEqual(self.recap(run), {"north-campus-pc": (1, 0), "harbour-depot-pc": (0, 1)})
        failed = self.host_result("harbour-depot-pc")
        self.assertTrue(failed["failed"])
        self.assertEqual(failed["msg"], "%s（地库）：设备无应答" % silent.name)
        self.assertEqual([(r["result"], r["exit_status"], r["message"]) for r in failed["readers"]],
                         [("changed", 0, "已更改"), ("failed", cli_support.NO_ANSWER, "设备无应答")])
        self.assertTrue(failed["changed"])  # the reader that answered was brought to its settings
        self.assertIn("设备无应答", run.stdout)
        self.expect_requests(good, ["read", "write", "read"])
        self.assertEqual(self.host_result("north-campus-pc")["summary"]["changed"], 2)

    def test_a_document_with_mistakes_reaches_no_reader(self):
        north = [self.sim(), self.sim("--tcp", "0")]
        harbour = self.sim("--tcp", "0")
        self.inventory({
            "north_campus": {
                "veltrane_site_defaults": {"wiegand": 32},
                "veltrane_readers": [{"port": north[0].name},
                                     {"port": north[1].name, "settings": {"colour": "red"}}]},
            "harbour_depot": {"veltrane_readers": [{"port": harbour.name}]},
        })
        run = self.playbook(readers=3)
        self.assertEqual(run.returncode, PLAY_HOST_FAILED, run.stdout)
        self.assertEqual(self.recap(run), {"north-campus-pc": (0, 1), "harbour-depot-pc": (1, 0)})
        failed = self.host_result("north-campus-pc")
        self.assertEqual(failed["msg"].splitlines(), [
            "site.json：defaults.wiegand：只能是 26 或 34",
            "site.json：readers[1].settings.colour：未知字段（可用：password、work_mode、trigger、channels、"
            "repeat_block、card_sync、sensitivity、enhance、wiegand、remote、delay）",
            "文件有误，未发送任何数据。"])
        self.assertNotIn("readers", failed)
        for sim in north:
            self.assertTrue(sim.nothing_more(self.env), sim.name)
        self.expect_requests(harbour, ["read", "write", "read"])
        # The temporary document is gone with the run.
        self.assertEqual([n for _, _, files in os.walk(self.env["ANSIBLE_REMOTE_TMP"]) for n in files], [])


class ModuleOptions(CollectionTestCase):
    def test_src_and_the_modules_own_failures(self):
        sim = self.sim("--tcp", "0")
        self.inventory({"north_campus": {}})
        site = self.write_yaml("site.json", {"readers": [{"port": sim.name, "settings": {"delay": 9}}]})
        empty = os.path.join(self.root, "empty")
        os.mkdir(empty)
        cases = [  # task name, its options, environment
            ("src", {"src": site}, {}),
            ("missing-src", {"src": os.path.join(self.root, "nowhere.json")}, {}),
            ("cli-missing", {"src": site, "cli": os.path.join(self.root, "bin", "veltrane-cli")}, {}),
            ("cli-not-on-path", {"src": site}, {"PATH": empty}),
            ("both", {"src": site, "site": {"readers": []}}, {}),
            ("neither", {}, {}),
            ("not-the-tool", {"src": site, "cli": "/bin/false"}, {}),
            ("bad-json-text", {"site": '{"readers": ['}, {}),
            ("json-text", {"site": json.dumps({"readers": [{"port": sim.name, "settings": {"delay": 4}}]})}, {}),
        ]
        tasks = [{"name": name, "veltrane.readers.site": options, "environment": env, "ignore_errors": True}
                 for name, options, env in cases]
        play = {"hosts": "veltrane_sites", "gather_facts": False, "tasks": tasks}
        playbook = self.write_yaml("options.yml", [play])
        run = self.playbook(playbook=playbook, readers=1, what="%d tasks of options" % len(tasks))
        self.assertEqual(run.returncode, PLAY_OK, run.stdout + run.stderr)
        got = {name: self.host_result("north-campus-pc", name) for name, _, _ in cases}

        self.assertEqual((got["src"]["changed"], got["src"]["readers"][0]["result"]), (True, "changed"))
        self.assertEqual((got["json-text"]["changed"], got["json-text"]["readers"][0]["changes"]),
                         (True, [{"field": "delay", "before": 9, "after": 4}]))
        self.expect_requests(sim, ["read", "write", "read", "read", "write", "read"])
        failures = {
            "missing-src": "无法打开站点文件 \"%s\"" % os.path.join(self.root, "nowhere.json"),
            "cli-missing": "veltrane-cli not found: %s is not an executable file" % os.path.join(
                self.root, "bin", "veltrane-cli"),
            "cli-not-on-path": "veltrane-cli not found on PATH (%s)" % empty,
            "both": "parameters are mutually exclusive: site|src",
            "neither": "one of the following is required: site, src",
            "not-the-tool": "veltrane-cli gave no result (exit status 1)",
            "bad-json-text": "site.json：第 1 行第 13 列：不是有效的 JSON",
        }
        for name, message in failures.items():
            self.assertTrue(got[name]["failed"], name)
            self.assertIn(message, got[name]["msg"], name)
            self.assertFalse(got[name]["changed"], name)


class Lint(unittest.TestCase):
    """The collection as ansible-test and the linters see it. ansible-test's
    sanity tests that need Python packages from the network (they build
    virtual environments with pip) are left out; ansible-doc, yamllint and
    flake8 from Debian stand in for them."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="veltrane-ansible-lint-")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("ANSIBLE_")}
        self.env.update(LC_ALL="C.UTF-8", HOME=self.root, ANSIBLE_COLLECTIONS_PATH=COLLECTIONS)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_tool(self, *args, cwd=None):
        result = subprocess.run(args, cwd=cwd or self.root, env=self.env, capture_output=True, text=True,
                                timeout=PLAYBOOK_TIMEOUT)
        self.assertEqual(result.returncode, 0, "%s:\n%s%s" % (" ".join(args), result.stdout, result.stderr))
        return result.stdout

    def test_ansible_doc_shows_the_module(self):
        doc = json.loads(self.run_tool("ansible-doc", "--json", "veltrane.readers.site"))["veltrane.readers.site"]
        self.assertEqual(sorted(doc["doc"]["options"]), ["cli", "site", "src"])
        self.assertEqual(sorted(doc["return"]), ["exit_status", "msg", "readers", "summary"])
        self.assertIn("veltrane.readers.site:", doc["examples"])
        self.assertIn("Brings every long-range card reader", self.run_tool("ansible-doc", "veltrane.readers.site"))

    def test_sanity_tests_that_run_offline(self):
        # ansible-test works on a copy: it writes its results into the tree.
        copy = os.path.join(self.root, "ansible_collections", "veltrane", "readers")
        shutil.copytree(COLLECTION, copy, ignore=shutil.ignore_patterns("tests", "__pycache__"))
        version = "%d.%d" % sys.version_info[:2]
        needs_pip = ("ansible-doc", "import", "pep8", "pylint", "runtime-metadata", "validate-modules", "yamllint")
        skips = [a for test in needs_pip for a in ("--skip-test", test)]
        self.run_tool("ansible-test", "sanity", "--python", version, *skips, cwd=copy)

    def test_yaml_and_python_lint(self):
        yaml_files = [os.path.join(d, n) for d, _, names in os.walk(COLLECTION) for n in names
                      if n.endswith((".yml", ".yaml"))]
        self.run_tool("yamllint", "-s", "-d", "{extends: default, rules: {line-length: {max: 160}}}", *yaml_files)
        module = os.path.join(COLLECTION, "plugins", "modules", "site.py")
        # With the exceptions ansible-test's own pep8 test makes (E402: a
        # module's imports follow its documentation).
        self.run_tool("flake8", "--max-line-length", "160", "--extend-ignore", "E402,W503,W504,E741",
                      module, __file__, os.path.join(HERE, "callback_plugins", "task_results.py"))
        # The module's documentation blocks as YAML of their own.
        with open(module, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        blocks = {node.targets[0].id: ast.literal_eval(node.value) for node in tree.body
                  if isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name)
                  and node.targets[0].id in ("DOCUMENTATION", "EXAMPLES", "RETURN")}
        self.assertEqual(sorted(blocks), ["DOCUMENTATION", "EXAMPLES", "RETURN"])
        for name, text in blocks.items():
            path = os.path.join(self.root, name.lower() + ".yml")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.lstrip("\n"))
            self.run_tool("yamllint", "-s", "-d", "{extends: default, rules: {line-length: {max: 160}, "
                          "document-start: disable}}", path)


if __name__ == "__main__":
    import atexit

    def closing_line():
        if CollectionTestCase.runs:
            total = sum(seconds for _, _, _, seconds in CollectionTestCase.runs)
            print("ansible-playbook: %d runs, %.1f s in all; %s" % (
                len(CollectionTestCase.runs), total,
                "; ".join("%s: %d sites, %d readers, %.1f s" % r for r in CollectionTestCase.runs)),
                file=sys.stderr)
    atexit.register(closing_line)
    main()
