"""The program's command line without a display: "--help" prints the usage and ends with status
0; a start with no display says so and ends with a non-zero status. Neither writes anything: the
run's home and data folders stay empty."""

import os
import shutil
import subprocess
import sys

from harness import Failure, run

# A program that waits for a window it cannot open never ends by itself.
BOUND = 60


def run_bare(program, args, home):
    """Runs the program with no display and `home` as its home and data folder."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "BRIMVALE_WRITABLE_PATH")}
    env["HOME"] = home
    env["XDG_DATA_HOME"] = os.path.join(home, "xdg")
    env["XDG_CONFIG_HOME"] = os.path.join(home, "xdg-config")
    os.makedirs(env["XDG_DATA_HOME"])
    try:
        return subprocess.run([os.path.abspath(program)] + args, env=env, cwd=home, capture_output=True,
                              text=True, timeout=BOUND)
    except subprocess.TimeoutExpired:
        raise Failure("brimvale %s without a display did not end" % " ".join(args))


def left_behind(home):
    """Every file and folder under `home` but the empty data folder the run was given."""
    found = []
    for folder, folders, files in os.walk(home):
        for name in folders + files:
            path = os.path.join(folder, name)
            if path != os.path.join(home, "xdg"):
                found.append(os.path.relpath(path, home))
    return found


def command_line(program, out):
    # Other scenarios share `out` and run beside this one: only a folder of its own is cleared.
    out = os.path.join(out, "command_line")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    cases = [
        (["--help"], lambda r: r.returncode == 0 and "Usage: brimvale" in r.stdout,
         "prints the usage and ends with 0"),
        ([], lambda r: r.returncode != 0 and "no display" in r.stderr,
         "says that there is no display and ends with a non-zero status"),
    ]
    for number, (args, holds, what) in enumerate(cases):
        home = os.path.join(os.path.abspath(out), "home%d" % number)
        os.makedirs(home)
        result = run_bare(program, args, home)
        if not holds(result):
            raise Failure("brimvale %s: expected it %s; status %d, out %r, err %r" %
                          (" ".join(args), what, result.returncode, result.stdout,
                           result.stderr))
        if left_behind(home):
            raise Failure("brimvale %s left %s" % (" ".join(args), left_behind(home)))


if __name__ == "__main__":
    sys.exit(run(command_line, sys.argv))
