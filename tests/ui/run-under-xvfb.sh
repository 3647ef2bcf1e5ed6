#!/usr/bin/env bash
# Runs a command on a virtual display of its own, so GUI tests run headless
# and side by side. -noreset: a client connecting while the server resets
# would fail to open the display.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$@"
