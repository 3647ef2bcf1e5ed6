#!/usr/bin/env bash
# Runs the end-to-end tests: a private D-Bus session (for the accessibility
# bus) around a virtual display, and the test script inside both.
# Usage: run-e2e.sh <directory of the built executables>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Keep the source tree free of bytecode caches.
export PYTHONDONTWRITEBYTECODE=1
# The system's python3 carries pyatspi; a python3 of a version manager may not.
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
  /usr/bin/python3 "$here/e2e_test.py" --bin "$1"
