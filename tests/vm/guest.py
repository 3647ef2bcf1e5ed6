#!/usr/bin/env python3
"""The tests inside the VM stage's guest (started by tests/vm/init).

Runs the build tree's programs against the kernel's real drivers: the FTDI
adapter (ftdi_sio, /dev/ttyUSB0, COM5: Wine's numbering after the four ttyS
nodes) and the 16550 UART (8250, /dev/ttyS1, COM2). A simulated reader
answers on the far side of each. Every verdict goes to the console as
"@@vm check ok|FAIL NAME ..."; requests to the host (tests/vm/host.py) are
"@@vm cut N", "@@vm cut-unplug N", "@@vm adapter" and "@@vm replug",
answered with a line on the console, and "@@vm unplug", which needs no
answer. Every wait has a limit that only ends a hang.
"""

import json
import os
import re
import select
import subprocess
import sys
import time

REPO, BUILD = sys.argv[1], sys.argv[2]
BIN = os.path.join(BUILD, "bin")
CLI = os.path.join(BIN, "veltrane-cli")
PORT_TEST = os.path.join(BIN, "vm_port_test")
WINDOW_TEST = os.path.join(BIN, "vm_window_test")
SCRATCH = "/tmp/vm"

# The reply the reader sends to a read (26 bytes) is cut after half of it.
HALF_REPLY = 13
DEVICE_LIMIT = 60  # enumeration after boot or replug, generously
PROGRAM_LIMIT = 60

EXIT_PORT_ERROR = 4
EXIT_CHANGES_NEEDED = 7

LINES = [
    # name, device, COM number, product, USB identity
    ("uart", "/dev/ttyS1", 2, "", ""),
    ("usb", "/dev/ttyUSB0", 5, "QEMU USB SERIAL", "0403:6001"),
]

failed = 0

# As scripts/test runs the sanitizer tree (scripts/test-vm build/asan), with
# the toolkit's own leaks left out as CTest leaves them out.
SANITIZERS = {
    "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=1",
    "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
    "LSAN_OPTIONS": "suppressions=%s/tests/lsan.supp:print_suppressions=0" % REPO,
}


def marker(text):
    print("@@vm " + text, flush=True)


def check(name, ok, detail=""):
    global failed
    if not ok:
        failed += 1
    marker("check %s %s%s" % ("ok" if ok else "FAIL", name, (": " + detail) if detail and not ok else ""))
    return ok


def ask(request):
    """Asks the host on the console and waits for its one-line answer:
    "ok" and what the host adds to it."""
    marker(request)
    ready, _, _ = select.select([sys.stdin], [], [], PROGRAM_LIMIT)
    answer = sys.stdin.readline().split() if ready else []
    if answer[:1] != ["ok"]:
        raise RuntimeError("the host did not answer %r (%r)" % (request, answer))
    return answer[1:]


def wait_for(condition, limit=DEVICE_LIMIT):
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


def run(*args, env=None):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=PROGRAM_LIMIT, env=env, cwd=SCRATCH)


def cli_json(*args):
    result = run(CLI, *args, "--json")
    try:
        return result.returncode, json.loads(result.stdout), result
    except ValueError:
        return result.returncode, {}, result


def ports():
    _, listing, _ = cli_json("ports")
    return {p["device"]: p for p in listing.get("ports", [])}


def test_port_list():
    listed = ports()
    for name, device, number, product, usb_id in LINES:
        entry = listed.get(device)
        check("%s ports lists %s" % (name, device),
              entry is not None and entry["name"] == "COM%d" % number and entry["product"] == product
              and entry["usb_id"] == usb_id, json.dumps(entry, ensure_ascii=False))
    text = run(CLI, "ports").stdout
    check("usb ports shows the adapter's product and identity",
          re.search(r"^COM5\s+/dev/ttyUSB0\s+QEMU USB SERIAL\s+0403:6001$", text, re.M) is not None, text)


def line_settings(device):
    """The termios the driver reports, as stty words."""
    return set(run("stty", "-F", device, "-a").stdout.replace(";", " ").split())


def test_transactions(name, device, number):
    port = "COM%d" % number
    status, out, result = cli_json("read", "--port", port)
    check("%s read" % name, status == 0 and out.get("status") == "ok", result.stdout + result.stderr)
    status, out, result = cli_json("write", "--port", port, "--password", "4321", "--wiegand", "34",
                                   "--verify")
    check("%s write --verify" % name, status == 0 and out.get("status") == "ok",
          result.stdout + result.stderr)
    for wanted, expected in ((4321, 0), (1234, EXIT_CHANGES_NEEDED)):
        site = os.path.join(SCRATCH, "site-%s.json" % name)
        with open(site, "w") as f:
            json.dump({"defaults": {"password": wanted, "wiegand": 34}, "readers": [{"port": port}]}, f)
        status, out, result = cli_json("apply", site, "--check")
        check("%s apply --check password %d" % (name, wanted), status == expected,
              result.stdout + result.stderr)
    if name == "uart":
        dropped, detail = uart_lines_dropped()
        check("uart DTR and RTS dropped when the tool closed", dropped, detail)
    else:
        check_adapter_requests()
    words = line_settings(device)
    wanted = {"38400", "cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff", "hupcl"}
    check("%s line after the tool: 38400 8N1, no flow control, hupcl" % name, wanted <= words,
          "missing: %s" % " ".join(sorted(wanted - words)))


def port_test(name, device, number, product, usb_id, test_filter):
    env = dict(os.environ, VELTRANE_VM_DEVICE=device, VELTRANE_VM_PORT=str(number),
               VELTRANE_VM_PRODUCT=product, VELTRANE_VM_USB_ID=usb_id, VELTRANE_VM_CLI=CLI)
    # Its output goes to the console as it comes: the unplug case prints the
    # marker that makes the host pull the adapter.
    result = subprocess.run([PORT_TEST, "--gtest_filter=" + test_filter, "--gtest_brief=1"],
                            env=env, timeout=PROGRAM_LIMIT, cwd=SCRATCH)
    check("%s port layer %s" % (name, test_filter), result.returncode == 0,
          "vm_port_test exited with %d" % result.returncode)


def start_display():
    """A virtual display of the guest's own for the window."""
    server = subprocess.Popen(["Xvfb", ":7", "-screen", "0", "1024x768x24", "-noreset", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not check("virtual display up", wait_for(lambda: os.path.exists("/tmp/.X11-unix/X7"))):
        server.kill()
        return None
    return server


def test_window():
    """The window: its port list and tips, a read through each driver with
    its buttons, and the adapter pulled under a read (the test asks the host
    on the console itself, so it runs with the console as its input)."""
    server = start_display()
    if server is None:
        return
    env = dict(os.environ, DISPLAY=":7", NO_AT_BRIDGE="1")
    started = time.monotonic()
    try:
        result = subprocess.run([WINDOW_TEST, "--gtest_brief=1"], env=env, stdin=sys.stdin,
                                timeout=PROGRAM_LIMIT * 2, cwd=SCRATCH)
    finally:
        server.terminate()
        server.wait()
    check("window lists, tips, reads through both drivers and reports the unplug once",
          result.returncode == 0, "vm_window_test exited with %d" % result.returncode)
    marker("info the window's test took %.1f s" % (time.monotonic() - started))
    check("usb adapter gone after the window's unplug", wait_for(lambda: not os.path.exists("/dev/ttyUSB0")))


def uart_lines_dropped():
    """The UART's modem lines as the driver holds them, without opening it."""
    with open("/proc/tty/driver/serial") as f:
        for line in f:
            if line.startswith("1:"):
                return "RTS" not in line and "DTR" not in line, line.strip()
    return False, "no line 1 in /proc/tty/driver/serial"


# The FTDI requests for the line as the tool wants it: 38400 baud (divisor
# 78.125), 8 data bits, no parity, 1 stop bit, no flow control; and the
# modem-control request of the close: DTR and RTS both changed, both low.
ADAPTER_LINE = {"baud": 0xC04E, "data": 0x0008, "flow": 0x0000, "modem": 0x0300}


def check_adapter_requests():
    told = dict(word.split("=", 1) for word in ask("adapter"))
    values = {key: int(value, 16) for key, value in told.items()}
    check("usb adapter told 38400 8N1, no flow control, and DTR/RTS dropped on close",
          all(values.get(key) == value for key, value in ADAPTER_LINE.items()), repr(told))


def test_unplug_cli():
    """The adapter pulled while the reader's reply is half way: the tool
    ends with the port-error status at once, not after the reply's wait. The
    tool shows received bytes only with its next verdict, so the host pulls
    the adapter itself once the half reply has gone, well inside the tool's
    two-second wait."""
    ask("cut-unplug %d" % HALF_REPLY)
    started = time.monotonic()
    result = run(CLI, "read", "--port", "COM5", "--json", "--trace")
    took = time.monotonic() - started
    try:
        out = json.loads(result.stdout)
    except ValueError:
        out = {}
    check("usb tool ends with the port error after the unplug",
          result.returncode == EXIT_PORT_ERROR and out.get("status") == "port-error"
          and "串口故障，不再等待应答" in result.stderr,
          "exit %s: %s %s" % (result.returncode, result.stdout, result.stderr))
    marker("info the tool ended %.2f s after it started" % took)
    check("usb adapter gone", wait_for(lambda: not os.path.exists("/dev/ttyUSB0")))


def replug():
    ask("replug")
    check("usb adapter back", wait_for(lambda: os.path.exists("/dev/ttyUSB0")))
    entry = ports().get("/dev/ttyUSB0")
    check("usb port list finds the replugged adapter",
          entry is not None and entry["name"] == "COM5" and entry["usb_id"] == "0403:6001",
          json.dumps(entry, ensure_ascii=False))
    status, out, result = cli_json("read", "--port", "COM5")
    check("usb read through the replugged adapter", status == 0 and out.get("status") == "ok",
          result.stdout + result.stderr)


def main():
    started = time.monotonic()
    for name, value in SANITIZERS.items():
        os.environ.setdefault(name, value)
    os.makedirs(SCRATCH, exist_ok=True)
    os.makedirs(os.environ["HOME"], exist_ok=True)
    devices = [device for _, device, _, _, _ in LINES]
    if not check("devices present", wait_for(lambda: all(os.path.exists(d) for d in devices)),
                 " ".join(d for d in devices if not os.path.exists(d))):
        return 1
    marker("info devices present after %.1f s" % (time.monotonic() - started))

    test_port_list()
    for name, device, number, product, usb_id in LINES:
        test_transactions(name, device, number)
        port_test(name, device, number, product, usb_id,
                  "VmPort.PortList*:VmPort.DriverHolds*:VmPort.SecondOpen*")

    test_window()
    replug()
    test_unplug_cli()
    replug()
    ask("cut %d" % HALF_REPLY)
    name, device, number, product, usb_id = LINES[1]
    port_test(name, device, number, product, usb_id, "VmPort.Unplug*")
    check("usb adapter gone after the port layer's unplug",
          wait_for(lambda: not os.path.exists("/dev/ttyUSB0")))
    replug()
    marker("info the guest's tests took %.1f s" % (time.monotonic() - started))
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        status = main()
    except Exception as e:  # any surprise is a failed check, never a hang
        check("guest tests ran to the end", False, repr(e))
        status = 1
    sys.exit(status)
