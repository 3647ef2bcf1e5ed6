#!/usr/bin/env python3
"""The host's half of the VM stage (scripts/test-vm).

Boots the guest, plays the far side of its two serial lines and does what
the guest asks on its console:

  @@vm cut N     pass on only the next N bytes the adapter's reader sends,
                 swallow the rest; answered with "ok" on the console
  @@vm cut-unplug N   the same, and pull the adapter as soon as the Nth
                 byte has gone (for a program that cannot say when it has
                 seen them: the pull must come within its reply wait)
  @@vm unplug    pull the adapter (QMP device_del)
  @@vm replug    plug it in again (QMP device_add); answered with "ok"
  @@vm adapter   what the guest's driver last told the adapter (the FTDI
                 requests qemu traced): answered "ok" and NAME=VALUE words
  @@vm check ok|FAIL NAME ...   one check's verdict
  @@vm end RC    the guest's tests are over

Each line has a simulated reader (veltrane-reader-sim on a pseudo-terminal of
its own). qemu's far side of each line is another pseudo-terminal; a relay
thread copies bytes between the two, which is where a reply is cut in half.
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

# Hang guards only: a healthy run ends long before them.
BOOT_LIMIT = 120
RUN_LIMIT = 280
POWEROFF_LIMIT = 30

MARKER = re.compile(r"@@vm (\S+) ?(.*)")

# qemu's trace of the FTDI vendor requests the guest's driver sends.
FTDI_REQUEST = re.compile(r"usb_serial_handle_control .* control (0x[0-9a-f]+), value (0x[0-9a-f]+)")
FTDI_NAMES = {0x4001: "modem", 0x4002: "flow", 0x4003: "baud", 0x4004: "data"}


def log(text):
    print("test-vm: " + text, flush=True)


class Qmp:
    """qemu's monitor: one command at a time, events skipped."""

    def __init__(self, path, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise RuntimeError("qemu's monitor did not come up")
                time.sleep(0.05)
        self.sock.settimeout(30)
        self.reader = self.sock.makefile("r", encoding="utf-8")
        self.events = []
        json.loads(self.reader.readline())  # the greeting
        self.command("qmp_capabilities")

    def next_message(self):
        line = self.reader.readline()
        if not line:
            raise RuntimeError("qemu's monitor closed")
        return json.loads(line)

    def command(self, name, **arguments):
        request = {"execute": name}
        if arguments:
            request["arguments"] = arguments
        self.sock.sendall((json.dumps(request) + "\n").encode())
        while True:
            answer = self.next_message()
            if "event" in answer:
                self.events.append(answer)
            elif "return" in answer:
                return answer["return"]
            elif "error" in answer:
                raise RuntimeError("%s: %s" % (name, answer["error"]))

    def wait_deleted(self, device):
        """Until the device is gone for good (its character device is free
        again only then); the monitor's 30 s read limit ends a hang."""
        while True:
            for event in self.events:
                if event["event"] == "DEVICE_DELETED" and event.get("data", {}).get("device") == device:
                    self.events.remove(event)
                    return
            message = self.next_message()
            if "event" in message:
                self.events.append(message)


def open_raw(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    return fd


class Relay(threading.Thread):
    """Copies bytes between qemu's side and the reader's side of each line."""

    def __init__(self):
        super().__init__(daemon=True)
        self.lock = threading.Lock()
        self.lines = {}  # name -> (qemu fd, reader fd)
        self.cut = {}  # name -> bytes still passed on from the reader, or None
        self.stop_read, self.stop_write = os.pipe()
        # A byte here each time a cut line has passed on its last byte.
        self.cut_done_read, self.cut_done_write = os.pipe()
        self.failure = None

    def add(self, name, qemu_fd, reader_fd):
        self.lines[name] = (qemu_fd, reader_fd)
        self.cut[name] = None

    def set_cut(self, name, count):
        with self.lock:
            self.cut[name] = count

    def stop(self):
        os.write(self.stop_write, b"x")
        self.join(10)

    def run(self):
        try:
            self.relay()
        except Exception as e:  # reported by the stage, never a silent hang
            self.failure = repr(e)

    def relay(self):
        routes = {}
        for name, (qemu_fd, reader_fd) in self.lines.items():
            routes[qemu_fd] = (name, reader_fd, False)
            routes[reader_fd] = (name, qemu_fd, True)
        while True:
            ready, _, _ = select.select(list(routes) + [self.stop_read], [], [])
            if self.stop_read in ready:
                return
            for fd in ready:
                name, target, from_reader = routes[fd]
                try:
                    data = os.read(fd, 4096)
                except BlockingIOError:
                    continue
                except OSError:
                    # Its other end is gone (qemu or a reader ended): nothing
                    # more comes from it.
                    del routes[fd]
                    continue
                finished = False
                if from_reader:
                    with self.lock:
                        left = self.cut[name]
                        if left is not None:
                            self.cut[name] = max(0, left - len(data))
                            finished = left > 0 and self.cut[name] == 0
                            data = data[:left]
                self.write_all(target, data)
                if finished:
                    os.write(self.cut_done_write, b"x")

    @staticmethod
    def write_all(fd, data):
        while data:
            try:
                data = data[os.write(fd, data):]
            except BlockingIOError:
                select.select([], [fd], [], 1)


class Stage:
    def __init__(self, args):
        self.args = args
        self.scratch = tempfile.mkdtemp(prefix="veltrane-vm-", dir=args.work)
        self.sims = []
        self.qemu = None
        self.relay = Relay()
        self.failures = []
        self.checks = 0
        self.usb_serial = 0
        self.unplug_after_cut = False
        self.start = time.monotonic()
        self.booted = None
        self.ended = None

    def start_reader(self, name):
        alias_dir = os.path.join(self.scratch, name)
        sim = subprocess.Popen(
            [os.path.join(self.args.build, "bin", "veltrane-reader-sim"), "--alias-dir", alias_dir],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.sims.append(sim)
        first = sim.stdout.readline().split()
        if len(first) != 2 or not first[1].startswith("/dev/"):
            raise RuntimeError("the simulated reader for %s said %r" % (name, first))
        return first[1]

    def start_qemu(self):
        qmp_path = os.path.join(self.scratch, "qmp.sock")
        append = ("console=ttyS0 quiet loglevel=1 panic=-1 "
                  "veltrane.repo=%s veltrane.build=%s" % (self.args.repo, self.args.build))
        command = [
            "qemu-system-x86_64", "-accel", "tcg", "-m", "512", "-nodefaults",
            "-display", "none", "-no-reboot",
            "-kernel", self.args.kernel, "-initrd", self.args.initramfs, "-append", append,
            "-chardev", "stdio,id=console,signal=off", "-serial", "chardev:console",
            "-chardev", "pty,id=uartline", "-device", "isa-serial,chardev=uartline,index=1",
            "-device", "qemu-xhci,id=xhci",
            "-chardev", "pty,id=usbline", "-device", "usb-serial,bus=xhci.0,chardev=usbline,id=usb0",
            "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
            "-qmp", "unix:%s,server=on,wait=off" % qmp_path,
            "-trace", "usb_serial_handle_control",
        ]
        # Kept after the run (build/vm/qemu.log): qemu's own messages and its
        # trace of the adapter's requests.
        self.qemu_log = open(os.path.join(self.args.work, "qemu.log"), "w")
        self.qemu = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.qemu_log)
        self.qmp = Qmp(qmp_path, time.monotonic() + 30)
        ptys = {c["label"]: c["filename"] for c in self.qmp.command("query-chardev")}
        return {label: ptys[label].split(":", 1)[1] for label in ("uartline", "usbline")}

    def answer(self, text):
        self.qemu.stdin.write((text + "\n").encode())
        self.qemu.stdin.flush()

    def adapter_requests(self):
        """The last value of each FTDI line request, from qemu's trace. qemu
        logs a request before the guest's driver gets its answer, so what the
        guest did before asking is there already."""
        last = {}
        with open(self.qemu_log.name, errors="replace") as f:
            for line in f:
                found = FTDI_REQUEST.search(line)
                if found and int(found.group(1), 16) in FTDI_NAMES:
                    last[FTDI_NAMES[int(found.group(1), 16)]] = found.group(2)
        return " ".join("%s=%s" % item for item in sorted(last.items()))

    def unplug(self):
        device = "usb%d" % self.usb_serial
        self.qmp.command("device_del", id=device)
        self.qmp.wait_deleted(device)

    def on_cut_done(self):
        os.read(self.relay.cut_done_read, 1)
        if self.unplug_after_cut:
            self.unplug_after_cut = False
            self.unplug()
            log("unplugged the adapter after the cut")

    def on_marker(self, word, rest):
        if word == "booted":
            self.booted = time.monotonic()
            log("guest booted after %.1f s" % (self.booted - self.start))
        elif word == "cut":
            self.relay.set_cut("usb", int(rest))
            self.answer("ok")
        elif word == "cut-unplug":
            self.unplug_after_cut = True
            self.relay.set_cut("usb", int(rest))
            self.answer("ok")
        elif word == "unplug":
            self.unplug()
        elif word == "adapter":
            self.answer("ok " + self.adapter_requests())
        elif word == "replug":
            self.relay.set_cut("usb", None)
            self.usb_serial += 1
            self.qmp.command("device_add", driver="usb-serial", bus="xhci.0", chardev="usbline",
                             id="usb%d" % self.usb_serial)
            self.answer("ok")
        elif word == "check":
            self.checks += 1
            if not rest.startswith("ok"):
                self.failures.append(rest)
        elif word == "fail":
            self.failures.append(rest)
        elif word == "end":
            self.ended = time.monotonic()
            if rest.strip() != "0":
                self.failures.append("the guest's tests ended with status %s" % rest.strip())
            return True
        return False

    def console(self):
        """Shows the guest's console and acts on its markers until it ends."""
        out = self.qemu.stdout
        pending = b""
        while True:
            limit = BOOT_LIMIT if self.booted is None else RUN_LIMIT
            left = self.start + limit - time.monotonic()
            if left <= 0:
                self.failures.append("the guest hung (no end after %d s)" % limit)
                return
            ready, _, _ = select.select([out, self.relay.cut_done_read], [], [], left)
            if self.relay.cut_done_read in ready:
                self.on_cut_done()
            if out not in ready:
                continue
            chunk = os.read(out.fileno(), 65536)
            if not chunk:
                self.failures.append("qemu ended before the guest's tests did")
                return
            pending += chunk
            while b"\n" in pending:
                raw, pending = pending.split(b"\n", 1)
                line = raw.decode("utf-8", "replace").rstrip("\r")
                print(line, flush=True)
                found = MARKER.search(line)
                if found and self.on_marker(found.group(1), found.group(2)):
                    return

    def run(self):
        readers = {name: self.start_reader(name) for name in ("uart", "usb")}
        qemu_side = self.start_qemu()
        # The adapter enumerates only once its pty is open on this side.
        self.relay.add("uart", open_raw(qemu_side["uartline"]), open_raw(readers["uart"]))
        self.relay.add("usb", open_raw(qemu_side["usbline"]), open_raw(readers["usb"]))
        self.relay.start()
        self.console()
        if self.relay.failure:
            self.failures.append("relay: " + self.relay.failure)

    def stop(self):
        if self.qemu is not None:
            try:
                self.qemu.wait(POWEROFF_LIMIT)
            except subprocess.TimeoutExpired:
                self.failures.append("the guest did not power off")
                self.qemu.kill()
                self.qemu.wait()
        if self.relay.is_alive():
            self.relay.stop()
        for sim in self.sims:
            sim.send_signal(signal.SIGTERM)
            try:
                sim.wait(10)
            except subprocess.TimeoutExpired:
                sim.kill()
                sim.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    for option in ("kernel", "initramfs", "repo", "build", "work"):
        parser.add_argument("--" + option, required=True)
    stage = Stage(parser.parse_args())
    try:
        stage.run()
    except Exception as e:
        stage.failures.append(repr(e))
        if stage.qemu is not None and stage.qemu.poll() is None:
            stage.qemu.kill()
    finally:
        stage.stop()
    total = time.monotonic() - stage.start
    guest = ""
    if stage.booted is not None and stage.ended is not None:
        guest = ", the guest's tests %.1f s" % (stage.ended - stage.booted)
    log("%d checks in the guest, %d failed; %.1f s in all%s" %
        (stage.checks, len(stage.failures), total, guest))
    if stage.checks == 0 and not stage.failures:
        stage.failures.append("the guest ran no check")
    for failure in stage.failures:
        log("FAILED: " + failure)
    if stage.failures and stage.qemu is not None:
        log("qemu's own messages: " + stage.qemu_log.name)
    return 1 if stage.failures else 0


if __name__ == "__main__":
    sys.exit(main())
