#!/usr/bin/env bash
# Runs the end-to-end tests: a virtual display around a private D-Bus session
# (for the accessibility bus), and the test script inside both. The session
# starts inside the display, so the accessibility services it starts draw on
# that display, whatever DISPLAY the caller had.
# Usage: run-e2e.sh <directory of the built executables>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Keep the source tree free of bytecode caches.
export PYTHONDONTWRITEBYTECODE=1
# The system's python3 carries pyatspi; a python3 of a version manager may not.
exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" dbus-run-session -- \
  /usr/bin/python3 "$here/e2e_test.py" --bin "$1"
