"""Driving the running program from outside: the accessibility tree
(pyatspi) to find controls and read texts, XTest (xdotool) for real mouse
clicks and keys. Shared by the end-to-end tests and scripts/screenshot."""

import os
import subprocess
import time
import warnings

# pyatspi calls deprecated GObject accessors on every interface query.
warnings.filterwarnings("ignore", category=DeprecationWarning)

import pyatspi  # noqa: E402

TIMEOUT = 20.0


def wait_for(predicate, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except Exception:  # the tree changes under us while the program works
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def find_all(node, role, name=None):
    found = []
    try:
        if node.getRoleName() == role and (name is None or node.name == name):
            found.append(node)
        for child in node:
            if child is not None:
                found.extend(find_all(child, role, name))
    except Exception:
        pass
    return found


def find(node, role, name=None):
    hits = find_all(node, role, name)
    return hits[0] if hits else None


def shown(node, role, name=None, timeout=TIMEOUT):
    """The control once it is in the tree: a window appears on the bus
    before all of its controls do, the more so on a busy machine."""
    return wait_for(lambda: find(node, role, name), "%s %r" % (role, name or ""), timeout)


def application(name="veltrane"):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def text_of(node):
    return node.queryText().getText(0, -1)


def click(node):
    """A real mouse click at the middle of the control. (The accessibility
    click action would block while a handler shows a modal box.)"""
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2),
                    "click", "1"], check=True)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True,
                          text=True).stdout.split()


class Program:
    """The tool in a working directory of its own."""

    def __init__(self, bin_dir, work, env, output_path):
        self.work = work
        # The program's own output goes to a file, to read when something fails.
        self.output = open(output_path, "w")
        self.process = subprocess.Popen([os.path.join(bin_dir, "veltrane")], cwd=work, env=env,
                                        stdout=self.output, stderr=subprocess.STDOUT)

    def app(self):
        return wait_for(application, "the program on the accessibility bus")

    def window(self):
        return wait_for(lambda: find(self.app(), "frame", "免掏卡工具软件"), "the main window")

    def alert(self):
        return wait_for(lambda: find(self.app(), "alert"), "a message box")

    def press(self, key):
        """Gives the main window the keyboard (no window manager does) and
        types a key."""
        wid = wait_for(lambda: xdotool("search", "--onlyvisible", "--class", "Veltrane"),
                       "the window's X id")[0]
        xdotool("windowfocus", "--sync", wid)
        xdotool("key", key)

    def wait(self, timeout=TIMEOUT):
        return self.process.wait(timeout=timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.output.close()


def choose_port(window, port):
    """Selects the item of `port` ("COM5") in the port list, as a user would."""
    ports = shown(window, "combo box", "选择串口")
    items = []

    def listed():
        items[:] = [item.name for item in find_all(ports, "menu item")]
        return port + " " in items
    try:
        wait_for(listed, port + " in the port list")
    except AssertionError:
        raise AssertionError(port + " is not listed: " + repr(items)) from None
    ports.querySelection().selectChild(items.index(port + " "))
    wait_for(lambda: text_of(find(ports, "text")) == port + " ", "the port chosen")
