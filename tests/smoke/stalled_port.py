#!/usr/bin/env python3
"""A serial line that never drains: a pseudo-terminal whose output is
suspended, so that a write to it never completes. Prints the line's device path, then holds it until stdin closes
or the process is killed. Used by the Windows stage, which maps a COM port
to the device."""
import os
import sys
import termios
import tty

master, slave = os.openpty()
name = os.ttyname(slave)
tty.setraw(slave)
attrs = termios.tcgetattr(slave)
attrs[0] &= ~(termios.IXON | termios.IXOFF)
termios.tcsetattr(slave, termios.TCSANOW, attrs)
# Output suspended, as after XOFF: the line takes no byte, and neither the
# purge before a write (which empties a full buffer) nor a new line setting
# resumes it.
termios.tcflow(slave, termios.TCOOFF)
print(name, flush=True)
try:
    sys.stdin.read()
except KeyboardInterrupt:
    pass
