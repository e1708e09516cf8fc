"""The program's command line without a display it can use: "--help" prints the usage and ends
with status 0; a start with no display, or with a DISPLAY or WAYLAND_DISPLAY that names nothing
serving it, says so and ends with status 1. None of them writes anything (the run's home and
data folders stay empty) or listens on the storage node's port."""

import os
import shutil
import socket
import subprocess
import sys
import time

from harness import Failure, free_port, run

# A program that waits for a window it cannot open never ends by itself.
BOUND = 60


def unserved_display():
    """An X display number that no server on this machine serves (Xvfb picks low ones)."""
    for number in range(297, 400):
        if not (os.path.exists("/tmp/.X11-unix/X%d" % number) or
                os.path.exists("/tmp/.X%d-lock" % number)):
            return ":%d" % number
    raise Failure("no free X display number")


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def run_bare(program, args, home, display):
    """Runs the program with `display` (settings added to an environment with none) and `home`
    as its home and data folder; fails as soon as it listens on its storage node's port."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER",
                          "BRIMVALE_WRITABLE_PATH")}
    env.update(display)
    env["HOME"] = home
    env["XDG_DATA_HOME"] = os.path.join(home, "xdg")
    env["XDG_CONFIG_HOME"] = os.path.join(home, "xdg-config")
    # Where a Wayland client looks for the compositor's socket: present, and empty.
    env["XDG_RUNTIME_DIR"] = os.path.join(home, "run")
    os.makedirs(env["XDG_DATA_HOME"])
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    port = free_port()
    env["BRIMVALE_NODE_PORT"] = str(port)
    env["BRIMVALE_DISCOVERY"] = "off"
    what = "brimvale %s with %s" % (" ".join(args), display or "no display")
    with open(os.path.join(home, "..", "out.txt"), "w+") as out, \
            open(os.path.join(home, "..", "err.txt"), "w+") as err:
        program_run = subprocess.Popen([os.path.abspath(program)] + args, env=env, cwd=home,
                                       stdout=out, stderr=err)
        ended = time.monotonic() + BOUND
        while program_run.poll() is None:
            bound = listening(port)
            if bound or time.monotonic() > ended:
                program_run.kill()
                program_run.wait()
                raise Failure("%s %s" % (what, "listens on the storage node's port"
                                         if bound else "did not end"))
            try:
                program_run.wait(timeout=0.1)
            except subprocess.TimeoutExpired:
                pass
        out.seek(0)
        err.seek(0)
        return what, program_run.returncode, out.read(), err.read()


def left_behind(home):
    """Every file and folder under `home` but the empty folders the run was given."""
    given = {os.path.join(home, "xdg"), os.path.join(home, "run")}
    found = []
    for folder, folders, files in os.walk(home):
        for name in folders + files:
            path = os.path.join(folder, name)
            if path not in given:
                found.append(os.path.relpath(path, home))
    return found


def command_line(program, out):
    # Other scenarios share `out` and run beside this one: only a folder of its own is cleared.
    out = os.path.join(out, "command_line")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    unserved = unserved_display()
    ends_unshown = "says that there is no display, names %s and ends with status 1"
    cases = [
        (["--help"], {}, lambda status, o, e: status == 0 and "Usage: brimvale" in o,
         "prints the usage and ends with 0"),
        ([], {}, lambda status, o, e: status == 1 and "no display" in e,
         "says that there is no display and ends with status 1"),
        # A stale DISPLAY after an ssh session, or a start before the X server is up.
        ([], {"DISPLAY": unserved},
         lambda status, o, e: status == 1 and "no display" in e and unserved in e,
         ends_unshown % unserved),
        ([], {"WAYLAND_DISPLAY": "wayland-97"},
         lambda status, o, e: status == 1 and "no display" in e and "wayland-97" in e,
         ends_unshown % "wayland-97"),
    ]
    for number, (args, display, holds, expected) in enumerate(cases):
        home = os.path.join(os.path.abspath(out), "case%d" % number, "home")
        os.makedirs(home)
        what, status, stdout, stderr = run_bare(program, args, home, display)
        if not holds(status, stdout, stderr):
            raise Failure("%s: expected it %s; status %d, out %r, err %r" %
                          (what, expected, status, stdout, stderr))
        if left_behind(home):
            raise Failure("%s left %s" % (what, left_behind(home)))


if __name__ == "__main__":
    sys.exit(run(command_line, sys.argv))
