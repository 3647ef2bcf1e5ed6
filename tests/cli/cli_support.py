"""What the veltrane-cli program tests share: where the built programs are,
the exit statuses, the simulated reader, a test case with a directory and an
environment of its own that runs the programs there, and the entry point
that takes --bin DIR (the directory of the built executables)."""

import argparse
import json
import os
import queue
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

BIN = None  # set by main()
TIMEOUT = 60  # generous: a hang fails the test instead of stalling it
# For a card batch that must end on its own once its last card is written:
# a batch that waits for that card to be lifted hangs, and fails here soon
# rather than at the test's overall limit. Still generous for a run of a
# few hundred milliseconds.
BATCH_LIMIT = 30

OK, REFUSED, USAGE, NO_ANSWER, PORT_ERROR, CARD_ERROR, CARD_LIBRARY = range(7)
CHANGES_NEEDED, INTERRUPTED, OUTPUT = 7, 8, 9

READ_REQUEST = "21 09 FF FA 01 27 00 0B 0D"
WRITE_PREFIX = "21 19 FF FA 01 27 01"


def program(name):
    """The built executable `name`."""
    return os.path.join(BIN, name)


class Sim:
    """One simulated reader; every request it receives is kept in order.
    `name` is the port to give the tool (a COM alias, or with --tcp a URL),
    `device` its pseudo-terminal."""

    def __init__(self, env, *args):
        self.proc = subprocess.Popen(
            [program("veltrane-reader-sim"), "--print-received", *args],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        first = self.proc.stdout.readline().split()
        if len(first) != 2:
            raise RuntimeError("simulator did not start: %r" % first)
        self.name, self.device = first
        self.lines = queue.Queue()
        threading.Thread(target=self._collect, daemon=True).start()

    def _collect(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())

    def received(self):
        """The next request the reader received (waits for it)."""
        return self.lines.get(timeout=TIMEOUT)

    def requests(self):
        """What arrived so far, as "read", "write" or the request itself (the
        run that sent it has ended)."""
        got = []
        while True:
            try:
                got.append(self.lines.get_nowait())
            except queue.Empty:
                return ["write" if r.startswith(WRITE_PREFIX) else "read" if r == READ_REQUEST else r
                        for r in got]

    def nothing_more(self, env):
        """Proves that nothing arrived since the last received(): a read
        request sent now must be the next line."""
        result = subprocess.run([program("veltrane-cli"), "read", "--port", self.name],
                                env=env, capture_output=True, text=True, timeout=TIMEOUT)
        return self.received() == READ_REQUEST and result.returncode in (OK, NO_ANSWER, PORT_ERROR)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=TIMEOUT)
        self.proc.stdout.close()


class CliTestCase(unittest.TestCase):
    """A scratch directory `root` (removed afterwards), the programs' working
    directory `work` (root itself unless a subclass says otherwise), an
    environment of the test's own, and the simulated readers it started."""

    prefix = "veltrane-cli-"

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix=self.prefix)
        self.work = self.root
        self.env = private_env(self.root)
        self.sims = []

    def tearDown(self):
        for sim in self.sims:
            sim.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def sim(self, *args):
        sim = Sim(self.env, *args)
        self.sims.append(sim)
        return sim

    def run_program(self, name, *args, **options):
        """One run of a built program in `work`, its output captured as text
        unless `options` direct it elsewhere."""
        options.setdefault("text", True)
        options.setdefault("timeout", TIMEOUT)
        if "stdout" not in options and "stderr" not in options:
            options["capture_output"] = True
        return subprocess.run([program(name), *args], cwd=self.work, env=self.env, **options)

    def cli(self, *args, **options):
        return self.run_program("veltrane-cli", *args, **options)

    def card_sim(self, *args):
        return self.run_program("veltrane-card-sim", *args)

    def json_of(self, result):
        """The one JSON object a run printed; the test fails on anything else."""
        try:
            return json.loads(result.stdout)
        except ValueError:
            self.fail("not JSON: %r (stderr %r)" % (result.stdout, result.stderr))


def main():
    global BIN
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)
