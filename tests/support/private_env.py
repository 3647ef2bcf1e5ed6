"""The environment the Python tests give the programs they start: the
caller's, with configuration and runtime directories of the test's own, so
the simulated readers' port aliases stay away from the user's ports and from
tests running beside this one."""

import os


def private_env(root):
    runtime = os.path.join(root, "run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return dict(os.environ, XDG_CONFIG_HOME=os.path.join(root, "xdg"), XDG_RUNTIME_DIR=runtime)
