"""End-to-end harness: the real program in a virtual X display, driven with xdotool.

A scenario is a file scenario_*.py beside this one; CTest runs each as its own test with the
label "e2e", side by side with the others. Run one on its own with
    python3 tests/e2e/scenario_x.py PROGRAM OUTPUT_FOLDER
(PROGRAM the built brimvale, OUTPUT_FOLDER where its screenshots and logs go), or through CTest
with `ctest -R e2e_x`.

Each Session is a world of its own, so that scenarios run beside one another and beside any
other copy of the program:
    session = Session(program, out, "name", width, height)
    try:
        session.start_display()      # its own Xvfb, on a display number Xvfb picks
        session.start_program()      # its own writable folder and storage-node port
        ...                          # drive it (below)
        session.stop_program_cleanly()
    finally:
        session.close()              # on a failure: keeps failure.png, prints the log's tail

What a session offers:
    session.writable, session.node_port, session.out   its folder, its node's port, artefacts
    session.widgets(), widget(name), has_widget(name)  the widget dump of the shown screen
    session.viewers(), regions()                        the viewer screen's cells and regions
    session.click(name), click_at(x, y), type_text(t), key(k), xdo(...)   input
    session.wait_for(condition, seconds, what)         waits on a state, never on time
    session.wait_for_text(name, predicate, seconds, what)
    session.screenshot(label), check_layout(label), check_widgets(label, widgets)
Every wait is on a state the program shows (a widget in the dump, a row in its database, a file
on disk) and polls it; its bound is multiplied by BV_E2E_SLACK (3 by default) for busy machines.
A wait that times out raises Failure, which run() turns into the exit status. The tools a
scenario runs go through run_tool and the peers it ends through end_process, each bounded the
same way.
"""

import fcntl
import os
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

import screenshot

SKIP = 77  # CTest's skip code, when a tool the harness needs is missing
# Every wait is this many times the time a scenario names: a machine busy with parallel builds
# and test suites starts windows and draws frames several times slower than an idle one.
SLACK = float(os.environ.get("BV_E2E_SLACK", "3"))
# How long a tool a scenario runs (xdotool, DCMTK's tools) or a peer's end may take, times SLACK:
# far beyond any machine's slowness, far below CTest's time-out.
TOOL_SECONDS = 60


LOG_TAIL = 40  # lines of the program's log printed when a scenario fails


# Ports for the servers a scenario starts (the program's node, storescp, Orthanc), by the scheme
# of the C++ suites' bvtest::freeLoopbackPort (tests/support/lib/LoopbackPort.cpp): the same
# folder of lock files and the same range, so that the two never hand out the same port.
PORT_LOCK_FOLDER = "/tmp/bvtest-ports"
PORTS_KEPT = 256
LOWEST_PORT, HIGHEST_PORT = 10000, 65535
_held_ports = []  # (port, open lock file) of the ports this process holds


def _port_ranges():
    """Everything from LOWEST_PORT up that the kernel does not hand out as source ports; the whole
    span when its ephemeral range leaves nothing outside."""
    first, last = 32768, 60999
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as source:
            read_first, read_last = (int(word) for word in source.read().split()[:2])
        if read_first <= read_last:
            first, last = read_first, read_last
    except (OSError, ValueError):
        pass
    ranges = []
    if first - 1 >= LOWEST_PORT:
        ranges.append((LOWEST_PORT, first - 1))
    if last + 1 <= HIGHEST_PORT:
        ranges.append((max(last + 1, LOWEST_PORT), HIGHEST_PORT))
    return ranges or [(LOWEST_PORT, HIGHEST_PORT)]


def _bindable(port, kind):
    """Whether a socket of the kind binds to the port on every address; without SO_REUSEADDR
    the bind also fails while connections of an earlier server linger in TIME_WAIT."""
    with socket.socket(socket.AF_INET, kind) as probe:
        try:
            probe.bind(("0.0.0.0", port))
            return True
        except OSError:
            return False


def _reserve(port):
    """The port's lock file, open and locked; None when another holds it or the port is in use."""
    path = os.path.join(PORT_LOCK_FOLDER, str(port))
    try:
        # Opened for reading: a file another user made serves as well.
        try:
            lock = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
        except FileNotFoundError:
            lock = os.open(path, os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o644)
    except OSError:
        return None
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(lock)
        return None
    if not (_bindable(port, socket.SOCK_STREAM) and _bindable(port, socket.SOCK_DGRAM)):
        os.close(lock)
        return None
    return lock


def free_port():
    """A port for a server on loopback that no other process can be handed before the server
    listens: outside the kernel's ephemeral range, reserved by a lock on its file in
    PORT_LOCK_FOLDER until this process ends or has reserved PORTS_KEPT more, free for TCP and
    UDP on every address when reserved."""
    try:
        os.mkdir(PORT_LOCK_FOLDER)
        # Every user's tests share the folder: the mode is not left to the umask.
        os.chmod(PORT_LOCK_FOLDER, 0o777)
    except FileExistsError:
        pass
    ranges = _port_ranges()
    span = sum(last - first + 1 for first, last in ranges)
    # From a random place, so that processes starting together seldom try the same ports.
    start = random.SystemRandom().randrange(span)
    for step in range(min(span, 4096)):
        index = (start + step) % span
        for first, last in ranges:
            if index <= last - first:
                port = first + index
                break
            index -= last - first + 1
        lock = _reserve(port)
        if lock is None:
            continue
        _held_ports.append((port, lock))
        if len(_held_ports) > PORTS_KEPT:
            os.close(_held_ports.pop(0)[1])
        return port
    raise Failure("no free port outside the ephemeral range")


def run_tool(args, **options):
    """subprocess.run within TOOL_SECONDS times SLACK; Failure when the tool has not ended."""
    try:
        return subprocess.run(args, timeout=TOOL_SECONDS * SLACK, **options)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not end within %d s" % (args[0], TOOL_SECONDS * SLACK))


def end_process(process):
    """Terminates a peer the scenario started and waits for its end, killing it when it has not
    ended within TOOL_SECONDS times SLACK."""
    process.terminate()
    try:
        process.wait(TOOL_SECONDS * SLACK)
    except subprocess.TimeoutExpired:
        print("%s did not end within %d s of its terminate; killed"
              % (process.args[0], TOOL_SECONDS * SLACK))
        process.kill()
        process.wait()


def wait_for_port(port, seconds=20):
    """Waits until something accepts connections on the loopback port (a peer the scenario
    started); raises Failure when nothing does within the bound times SLACK."""
    deadline = time.time() + seconds * SLACK
    while time.time() < deadline:
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise Failure("nothing listens on port %d" % port)


def has_network_address():
    """Whether an adapter beside loopback has an IPv4 address: what the program needs to show
    its own address and to keep the home screen free of its "No network address" warning."""
    with open("/proc/net/fib_trie") as trie:
        # Each local address is listed as "|-- ADDRESS" followed by "/32 host LOCAL".
        lines = trie.read().split("\n")
    for address, kind in zip(lines, lines[1:]):
        if "/32 host LOCAL" in kind and not address.strip().startswith("|-- 127."):
            return True
    return False


class Widget:
    def __init__(self, path, x, y, w, h, text=None):
        self.path, self.x, self.y, self.w, self.h, self.text = path, x, y, w, h, text
        self.name = path.rsplit("/", 1)[-1]

    def centre(self):
        return int(self.x + self.w / 2), int(self.y + self.h / 2)

    def place(self):
        return self.path, self.x, self.y, self.w, self.h

    def __repr__(self):
        return "%s (%g, %g, %g x %g)" % (self.path, self.x, self.y, self.w, self.h)


class Viewer:
    """A cell of the viewer screen: its view type ("Slice", "Axial", "Sagittal", "Coronal",
    "Oblique", "VR", "MIP" or "None") and its rectangle in window pixels from the top left."""

    def __init__(self, kind, x, y, w, h):
        self.kind, self.x, self.y, self.w, self.h = kind, x, y, w, h

    def centre(self):
        return int(self.x + self.w / 2), int(self.y + self.h / 2)

    def __repr__(self):
        return "%s (%g, %g, %g x %g)" % (self.kind, self.x, self.y, self.w, self.h)


class Failure(Exception):
    pass


def require_tools():
    missing = [t for t in ("Xvfb", "xdotool", "xwd") if shutil.which(t) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        sys.exit(SKIP)


class Session:
    def __init__(self, program, out, name, width=1920, height=1080, writable=None,
                 node_port=None):
        self.program, self.name, self.width, self.height = program, name, width, height
        self.out = os.path.abspath(os.path.join(out, name))
        os.makedirs(self.out, exist_ok=True)
        self.writable = writable or os.path.join(self.out, "writable") + "/"
        self.node_port = node_port or free_port()
        self.dump_file = os.path.join(self.out, "widgets.txt")
        self.xvfb = None
        self.app = None
        self.display = None
        self.log = None
        self.log_path = None
        self.window = None
        self.cells, self.region_rects = [], []

    # Display and program
    def start_display(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0",
             "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp",
             # No auto-repeat: on a loaded machine xdotool can hold a key past the repeat
             # delay, and the program would read a doubled character.
             "-r",
             # No reset when the last client leaves: a program connecting in that moment would
             # be refused.
             "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.time() + 20 * SLACK
        while not number.endswith(b"\n") and time.time() < deadline:
            if not select.select([read], [], [], max(0.0, deadline - time.time()))[0]:
                break
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def env(self):
        env = dict(os.environ)
        # The program and the desktop's dialogs it opens keep their settings and recent files in
        # a home of the scenario's own, never in the home of whoever runs the tests.
        home = os.path.join(self.out, "home")
        os.makedirs(home, exist_ok=True)
        # No scenario needs the sweeps of the subnet, which would reach whatever the adapters
        # lead to.
        env.update(DISPLAY=self.display, BRIMVALE_WRITABLE_PATH=self.writable,
                   BRIMVALE_NODE_PORT=str(self.node_port), BRIMVALE_DISCOVERY="off",
                   SDL_AUDIODRIVER="dummy", LANG="en_US.UTF-8", LC_ALL="", HOME=home)
        for key in ("WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env.pop(key, None)
        return env

    def start_program(self, label="program"):
        os.makedirs(self.writable, exist_ok=True)
        self.log_path = os.path.join(self.out, label + ".log")
        self.log = open(self.log_path, "w")
        started = time.monotonic()
        self.app = subprocess.Popen([self.program, "--dump-widgets", self.dump_file],
                                    env=self.env(), stdout=self.log, stderr=subprocess.STDOUT)
        self.wait_for(lambda: self.window_id() is not None, 40, "the program's window")
        return time.monotonic() - started

    def window_id(self):
        if self.app is not None and self.app.poll() is not None:
            raise Failure("the program ended early with status %d" % self.app.returncode)
        found = self.xdo("search", "--onlyvisible", "--pid", str(self.app.pid), check=False)
        ids = found.split()
        return ids[0] if ids else None

    def stop_program(self, timeout=90):
        """Closes the program the way the window's close does and returns its exit status."""
        if self.app is None:
            return None
        self.app.send_signal(signal.SIGTERM)
        try:
            status = self.app.wait(timeout)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()
            raise Failure("the program did not end within %d s of its close" % timeout)
        finally:
            self.log.close()
            self.log = None
        self.app = None
        return status

    def stop_program_cleanly(self):
        """stop_program, failing unless the program ends with status 0."""
        status = self.stop_program()
        if status != 0:
            raise Failure("the program ended with status %d after its close" % status)

    def close(self):
        """Ends what the session started. Called while an exception leaves the scenario, it
        first keeps a screenshot of the moment (failure.png) and prints the log's tail."""
        if sys.exc_info()[0] is not None:
            self.report_failure()
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        if self.log is not None:
            self.log.close()
        if self.xvfb is not None:
            end_process(self.xvfb)
            self.xvfb = None

    def report_failure(self):
        if self.xvfb is not None and self.xvfb.poll() is None:
            try:
                print("%s: screenshot of the failure: %s" % (self.name,
                                                              self.screenshot("failure")))
            except (OSError, subprocess.CalledProcessError, ValueError) as error:
                print("%s: no screenshot of the failure: %s" % (self.name, error))
        self.report_threads()
        if self.log_path is None:
            return
        if self.log is not None:
            self.log.flush()
        with open(self.log_path, errors="replace") as log:
            tail = log.readlines()[-LOG_TAIL:]
        print("%s: the last %d lines of %s:" % (self.name, len(tail), self.log_path))
        sys.stdout.write("".join("    " + line for line in tail))
        sys.stdout.flush()

    def report_threads(self):
        """Where each thread of a program still running waits, kept in threads.txt: a program
        that stops answering names the place in the failure's report."""
        if self.app is None or self.app.poll() is not None:
            return
        lines = []
        tasks = "/proc/%d/task" % self.app.pid
        try:
            listed = sorted(os.listdir(tasks), key=int)
        except OSError:
            return  # ended meanwhile: its log says the rest
        for task in listed:
            fields = []
            for entry in ("comm", "wchan"):
                try:
                    with open(os.path.join(tasks, task, entry)) as source:
                        fields.append(source.read().strip() or "-")
                except OSError:
                    fields.append("?")
            lines.append("%s %s waits in %s\n" % (task, fields[0], fields[1]))
        summary = list(lines)
        if shutil.which("gdb") is not None:
            try:
                traced = subprocess.run(
                    ["gdb", "-p", str(self.app.pid), "-batch", "-ex", "thread apply all bt"],
                    capture_output=True, text=True, timeout=60)
                lines.append(traced.stdout)
            except subprocess.TimeoutExpired:
                lines.append("gdb did not answer within 60 s\n")
        path = os.path.join(self.out, "threads.txt")
        with open(path, "w") as out:
            out.writelines(lines)
        print("%s: the program's threads (stacks in %s):" % (self.name, path))
        sys.stdout.write("".join("    " + line for line in summary))

    # Input
    def xdo(self, *args, check=True):
        result = run_tool(["xdotool"] + list(args), env=self.env(), capture_output=True,
                          text=True)
        if check and result.returncode != 0:
            raise Failure("xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def click_at(self, x, y):
        self.xdo("mousemove", "--sync", str(x), str(y))
        self.xdo("click", "1")

    def click(self, name):
        self.click_at(*self.widget(name).centre())

    def type_text(self, text):
        # Type only after the click that focused the field has been handled (a widget dump
        # round-trip): keys that reach the program first are lost to a field not yet taking text.
        self.xdo("type", "--delay", "20", text)

    def key(self, *keys):
        self.xdo("key", *keys)

    # The program's view of its screen
    def widgets(self):
        """The named widgets of the shown screen, read from a fresh dump."""
        if os.path.exists(self.dump_file):
            os.remove(self.dump_file)
        self.key("F12")
        self.wait_for(lambda: os.path.exists(self.dump_file), 10, "the widget dump")
        found, cells, regions, menus, sprites = [], [], [], [], []
        window = None
        with open(self.dump_file, encoding="utf-8") as dump:
            for line in dump:
                line = line.rstrip("\n")
                if line.startswith("window "):
                    _, w, h = line.split()
                    window = (float(w), float(h))
                elif line.startswith("viewer "):
                    _, kind, x, y, w, h = line.split(" ")
                    cells.append(Viewer(kind, float(x), float(y), float(w), float(h)))
                elif line.startswith("menu "):
                    menus.append(line.split(" ")[1])
                elif line.startswith("sprite "):
                    sprites.append(line.split(" ")[1])
                elif line.startswith("region "):
                    _, x, y, w, h = line.split(" ")
                    regions.append((float(x), float(y), float(w), float(h)))
                elif line.startswith("widget "):
                    head, _, text = line.partition("\t")
                    _, path, x, y, w, h = head.split(" ")
                    found.append(Widget(path, float(x), float(y), float(w), float(h),
                                        text if "\t" in line else None))
        self.window = window
        self.cells, self.region_rects = cells, regions
        self.menu_names, self.sprite_names = menus, sprites
        return found

    def settled_widgets(self, timeout=10):
        """The named widgets once the screen is at rest: two dumps in a row agree. A bar that
        comes at any moment (the network warning, say) slides the rows below it, and a dump
        taken in the slide shows them half way."""
        last = self.widgets()
        deadline = time.time() + timeout * SLACK
        while time.time() < deadline:
            time.sleep(0.1)
            now = self.widgets()
            if [w.place() for w in now] == [w.place() for w in last]:
                return now
            last = now
        raise Failure("timed out waiting for the screen to come to rest")

    def menus(self):
        """The names of the open menus, from a fresh dump."""
        self.widgets()
        return self.menu_names

    def sprites(self):
        """The names of the shown named sprites (pictures), from a fresh dump."""
        self.widgets()
        return self.sprite_names

    def viewers(self):
        """The viewer screen's cells, top to bottom and left to right, from a fresh dump."""
        self.widgets()
        return sorted(self.cells, key=lambda v: (round(v.y), round(v.x)))

    def regions(self):
        """The viewer screen's regions (x, y, w, h), top to bottom and left to right, from a
        fresh dump."""
        self.widgets()
        return sorted(self.region_rects, key=lambda r: (round(r[1]), round(r[0])))

    def widget(self, name, widgets=None):
        for w in widgets if widgets is not None else self.widgets():
            if w.name == name or w.path == name:
                return w
        raise Failure("no widget named %s on screen" % name)

    def has_widget(self, name):
        return any(w.name == name or w.path == name for w in self.widgets())

    def wait_for(self, condition, timeout, what):
        """Polls the condition for `timeout` seconds times SLACK."""
        deadline = time.time() + timeout * SLACK
        while time.time() < deadline:
            if condition():
                return
            time.sleep(0.1)
        raise Failure("timed out waiting for " + what)

    def leave_data_folder_chooser(self):
        """Waits for the data-folder chooser of a first start and leaves it for the home
        screen with the library where it is."""
        self.wait_for(lambda: self.has_widget("choosePath"), 20, "the data-folder chooser")
        self.click("goBack")
        self.wait_for(lambda: not self.has_widget("choosePath"), 20, "the home screen")

    def wait_for_text(self, name, predicate, timeout, what):
        def holds():
            try:
                return predicate(self.widget(name).text or "")
            except Failure:
                return False
        self.wait_for(holds, timeout, what)

    def screenshot(self, label):
        path = os.path.join(self.out, label + ".png")
        screenshot.capture(self.display, path)
        return path

    def check_layout(self, label, ignore=(), under=None):
        """Every named widget lies inside the window, and none overlaps another that is not
        its ancestor or descendant. With `under` (top-level widget names), only the widgets
        below those are checked: a pop-up's, over a screen it covers. Returns the widgets."""
        widgets = [w for w in self.settled_widgets() if w.name not in ignore and
                   (under is None or w.path.split("/", 1)[0] in under)]
        self.check_widgets(label, widgets)
        return widgets

    def check_widgets(self, label, widgets):
        """The given widgets lie inside the window, and none overlaps another that is not its
        ancestor or descendant."""
        width, height = self.window
        problems = []
        for w in widgets:
            if w.x < -0.5 or w.y < -0.5 or w.x + w.w > width + 0.5 or w.y + w.h > height + 0.5:
                problems.append("%s is cut by the %gx%g window" % (w, width, height))
        for i, a in enumerate(widgets):
            for b in widgets[i + 1:]:
                if a.path.startswith(b.path + "/") or b.path.startswith(a.path + "/"):
                    continue
                if (a.x < b.x + b.w - 0.5 and b.x < a.x + a.w - 0.5 and
                        a.y < b.y + b.h - 0.5 and b.y < a.y + a.h - 0.5):
                    problems.append("%s overlaps %s" % (a, b))
        if problems:
            raise Failure("%s at %dx%d:\n  " % (label, self.width, self.height) +
                          "\n  ".join(problems))

def run(scenario, argv):
    """Runs scenario(program, out) and turns failures into an exit status."""
    require_tools()
    if len(argv) != 3:
        print("usage: %s PROGRAM OUTPUT_FOLDER" % argv[0])
        return 2
    try:
        scenario(argv[1], argv[2])
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("passed")
    return 0
