"""Idle cost of the whole program with its port open: the real veltrane with
the simulated reader, the port opened as a user would, then nothing for a
while. Prints the CPU time and voluntary context switches of each thread
over the idle period. Run inside a D-Bus session and a virtual display (see
scripts/bench).
Usage: gui_idle.py <bin dir> <seconds>"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from atspi_driver import Program, choose_port, click, find, shown, wait_for  # noqa: E402
from private_env import private_env  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def threads(pid):
    """{thread name: (cpu seconds, voluntary switches)} of every thread."""
    out = {}
    base = "/proc/%d/task" % pid
    for tid in os.listdir(base):
        try:
            with open(os.path.join(base, tid, "stat")) as f:
                stat = f.read()
            fields = stat[stat.rindex(")") + 2:].split()
            cpu = (int(fields[11]) + int(fields[12])) / TICK
            with open(os.path.join(base, tid, "status")) as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            name = status["Name"].strip() + "/" + tid
            out[name] = (cpu, int(status["voluntary_ctxt_switches"]))
        except (FileNotFoundError, ProcessLookupError):
            pass
    return out


def main():
    bin_dir, seconds = sys.argv[1], int(sys.argv[2])
    root = tempfile.mkdtemp(prefix="veltrane-idle-")
    env = private_env(root)
    env.pop("NO_AT_BRIDGE", None)
    work = os.path.join(root, "work")
    os.makedirs(work)
    sim = subprocess.Popen([os.path.join(bin_dir, "veltrane-reader-sim")], env=env,
                           stdout=subprocess.PIPE, text=True)
    program = None
    try:
        port = sim.stdout.readline().split()[0]
        program = Program(bin_dir, work, env, os.path.join(root, "out"))
        win = program.window()
        choose_port(win, port)
        click(shown(win, "push button", "打开串口"))
        wait_for(lambda: find(win, "push button", "关闭串口"), "the port open")
        time.sleep(1.0)
        pid = program.process.pid
        before = threads(pid)
        time.sleep(seconds)
        after = threads(pid)
        cpu = switches = 0
        rows = []
        for name, (c1, s1) in sorted(after.items()):
            c0, s0 = before.get(name, (0.0, 0))
            cpu += c1 - c0
            switches += s1 - s0
            rows.append("%s:%d" % (name.split("/")[0], s1 - s0))
        print("idle_seconds=%d idle_cpu_ms=%.1f idle_voluntary_switches=%d threads=%d per_thread=%s"
              % (seconds, cpu * 1000, switches, len(after), ",".join(rows)))
    finally:
        if program:
            program.kill()
        sim.terminate()
        sim.wait(timeout=10)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
