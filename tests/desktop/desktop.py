"""The real programs on a display server of their own, driven as a user drives them.

A session is a temporary folder that holds everything of it: an X server
(Xvfb) or a headless Wayland compositor (weston), a private D-Bus session bus
with the accessibility bus behind it, and the home, state and runtime folders
of the programs. Input comes from the display server (xdotool's XTest input
under X), never as events sent to a widget; what the windows show is read
through the accessibility bus, as a screen reader reads it.

Every wait is bounded; every process started here is ended by its own id (the
D-Bus session by the process group it leads, since the accessibility bus and
its registry are started by it on demand).
"""

import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import warnings

# The accessibility client library warns of its own use of older calls.
warnings.filterwarnings("ignore", category=DeprecationWarning, module=r"pyatspi(\..*)?$")
warnings.filterwarnings("ignore", category=ImportWarning)

SKIP = 77  # what ctest takes as a skipped test (SKIP_RETURN_CODE)


class Timeout(AssertionError):
    pass


def wait_for(what, probe, timeout=30.0, every=0.02):
    """Calls probe until it gives something true, and gives that; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout("gave up waiting for " + what)
        time.sleep(every)


def has_atspi_client():
    """Whether the accessibility client library is there (without connecting it)."""
    import sys
    return any(os.path.isdir(os.path.join(folder, "pyatspi")) for folder in sys.path if folder)


def has_qt_wayland():
    """Whether Qt's Wayland platform plugin is installed."""
    import glob
    return bool(glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland*.so"))


def missing(programs):
    """The programs of the list that are not installed."""
    return [p for p in programs if shutil.which(p) is None and not os.path.exists(p)]


class Session:
    """A display server, a D-Bus session with accessibility, and the folders of one test."""

    def __init__(self, kind):
        assert kind in ("x11", "wayland")
        self.kind = kind
        self.root = tempfile.mkdtemp(prefix="namoru-desktop-")
        self.processes = []  # (name, Popen) in the order started
        self.logs = []
        self.groups = []  # process groups led by a process started here
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "HOME": self.folder("home"),
            "XDG_CONFIG_HOME": self.folder("config"),
            "XDG_CACHE_HOME": self.folder("cache"),
            "XDG_DATA_HOME": self.folder("data"),
            "XDG_STATE_HOME": self.folder("state"),
            "XDG_RUNTIME_DIR": self.folder("runtime", 0o700),
            # The accessibility bridge on, whatever the desktop's setting.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        }
        try:
            if kind == "x11":
                self._start_xvfb()
            else:
                self._start_weston()
            self._start_dbus()
        except BaseException:
            self.close()
            raise

    def folder(self, name, mode=0o755):
        path = os.path.join(self.root, name)
        os.makedirs(path, mode=mode, exist_ok=True)
        os.chmod(path, mode)
        return path

    def log(self, name):
        f = open(os.path.join(self.root, name + ".log"), "ab")
        self.logs.append(f)
        return f

    def _spawn(self, name, args, group=False, **kwargs):
        kwargs.setdefault("stdout", self.log(name))
        kwargs.setdefault("stderr", subprocess.STDOUT)
        process = subprocess.Popen(args, env=kwargs.pop("env", self.env), start_new_session=group,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append((name, process))
        if group:
            self.groups.append(process.pid)
        return process

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self._spawn("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise Timeout("Xvfb did not tell its display")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb ended at start:\n" + self.text_of("Xvfb"))
            number += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.env["QT_QPA_PLATFORM"] = "xcb"

    def _start_weston(self):
        socket = "namoru-wayland-0"
        self._spawn("weston", ["weston", "--backend=headless-backend.so", "--socket=" + socket,
                               "--idle-time=0", "--width=1280", "--height=1024", "--no-config"])
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], socket)
        wait_for("weston's socket", lambda: os.path.exists(path) or self._ended("weston"), 30)
        if self._ended("weston"):
            raise RuntimeError("weston ended at start:\n" + self.text_of("weston"))
        self.env["WAYLAND_DISPLAY"] = socket
        self.env["QT_QPA_PLATFORM"] = "wayland"

    def _start_dbus(self):
        bus = self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"], group=True,
                          stdout=subprocess.PIPE, stderr=self.log("dbus"))
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the D-Bus session did not start:\n" + self.text_of("dbus"))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # The accessibility client of this test speaks to the same bus.
        for key in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"):
            if key in self.env:
                os.environ[key] = self.env[key]
            else:
                os.environ.pop(key, None)

    def _ended(self, name):
        return any(n == name and p.poll() is not None for n, p in self.processes)

    def text_of(self, name):
        try:
            with open(os.path.join(self.root, name + ".log"), "rb") as f:
                return f.read().decode("utf-8", "replace")[-4000:]
        except OSError:
            return ""

    def start(self, name, args, cwd=None, env=None, one_cpu=False):
        """Starts a program of the project in the session, with env added to the session's
        environment; its output goes to NAME.log. With one_cpu, all of its threads share
        one processor: a thread woken by input (Qt reads the display connection on a
        thread of its own) is then run before a busy one goes on, however loaded the
        machine is, as on a machine with a processor to spare."""
        pin = None
        if one_cpu:
            cpu = min(os.sched_getaffinity(0))
            pin = lambda: os.sched_setaffinity(0, {cpu})  # noqa: E731
        return self._spawn(name, args, cwd=cwd, env=dict(self.env, **(env or {})), preexec_fn=pin)

    def close(self):
        # The programs first, then the servers they were speaking to.
        for name, process in reversed(self.processes):
            if process.poll() is None:
                try:
                    if process.pid in self.groups:
                        os.killpg(process.pid, signal.SIGTERM)
                    else:
                        process.terminate()
                    process.wait(10)
                except (subprocess.TimeoutExpired, ProcessLookupError):
                    process.kill()
                    process.wait(10)
        for group in self.groups:
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for name, process in self.processes:
            if process.stdout:
                process.stdout.close()
        for f in self.logs:
            f.close()
        shutil.rmtree(self.root, ignore_errors=True)


# --- What the windows show, through the accessibility bus ------------------------

def atspi():
    # Imported once the session's bus is known: the library connects at import.
    import pyatspi
    return pyatspi


# Lists and tables are not walked into: their rows are no controls.
_LEAF_ROLES = ("list", "table", "tree table", "list box", "tree")


def application(pid, timeout=30.0):
    """The accessible application of the process."""
    pyatspi = atspi()

    def probe():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None

    return wait_for("the accessible application of process %d" % pid, probe, timeout, 0.1)


def find(root, name, role=None):
    """The first accessible below root with that name (and role), breadth first."""
    queue = [root]
    while queue:
        node = queue.pop(0)
        try:
            node.clearCache()
        except Exception:
            pass
        try:
            if node.name == name and (role is None or node.getRoleName() == role):
                return node
            if node.getRoleName() in _LEAF_ROLES:
                continue
            queue.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except Exception:
            continue
    return None


def wait_find(root_probe, name, role=None, timeout=30.0):
    """Waits until an accessible of that name shows below the root that root_probe gives."""
    return wait_for("the control " + name, lambda: find(root_probe(), name, role), timeout, 0.1)


def window(app, title, timeout=30.0):
    """The top-level window of the application with that accessible name, once it shows."""
    def probe():
        try:
            app.clearCache()
        except Exception:
            pass
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            try:
                if w is not None and w.name == title and showing(w):
                    return w
            except Exception:
                continue
        return None

    return wait_for("the window " + title, probe, timeout, 0.1)


def showing(node):
    pyatspi = atspi()
    node.clearCache()
    return node.getState().contains(pyatspi.STATE_SHOWING)


def checked(node):
    pyatspi = atspi()
    node.clearCache()
    return node.getState().contains(pyatspi.STATE_CHECKED)


def name(node):
    node.clearCache()
    return node.name


def text(node):
    node.clearCache()
    t = node.queryText()
    return t.getText(0, t.characterCount)


def rows(node):
    node.clearCache()
    return node.childCount


def cells(node, limit=200):
    """The names of the first cells of a list or table."""
    node.clearCache()
    return [node.getChildAtIndex(i).name for i in range(min(node.childCount, limit))]


def centre(node):
    """The middle of the control on the screen."""
    pyatspi = atspi()
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return x + w // 2, y + h // 2


def press(node):
    """The control's first action (a button's press), as an assistive tool invokes it."""
    node.queryAction().doAction(0)


# --- Input through the X server --------------------------------------------------

class X:
    """xdotool in the session: pointer and keyboard input through the XTest extension."""

    def __init__(self, session):
        self.session = session

    def run(self, *args, timeout=20):
        result = subprocess.run(["xdotool", *args], env=self.session.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout)
        if result.returncode != 0:
            raise AssertionError("xdotool %s failed: %s" % (" ".join(args), result.stderr.decode()))
        return result.stdout.decode()

    # Each command ends in a query that waits for the X server's answer: the
    # server has then made the input's events and sent them on to the program's
    # connection, even while the program is held.
    def click(self, at, button=1, repeat=1, delay_ms=100):
        x, y = at
        self.run("mousemove", "--sync", str(x), str(y), "click", "--repeat", str(repeat), "--delay", str(delay_ms),
                 str(button), "getmouselocation")

    def key(self, *keys):
        """Keys by their X names (Escape, Menu, shift+F10, a)."""
        self.run("key", "--delay", "30", *keys, "getmouselocation")

    def type(self, text):
        self.run("type", "--delay", "30", text)

    def windows(self, pid, title_pattern):
        """The ids of the process's visible windows whose title matches."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", title_pattern],
                                env=self.session.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
        return [w for w in result.stdout.decode().split()]

    def title(self, window_id):
        result = subprocess.run(["xdotool", "getwindowname", window_id], env=self.session.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
        return result.stdout.decode().rstrip("\n") if result.returncode == 0 else None

    def close_request(self, window_id):
        """The request a window manager sends when the window's close box is clicked
        (a WM_DELETE_WINDOW client message); none runs here to send it."""
        import ctypes
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):  # XEvent: 24 longs
            _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

        display = x11.XOpenDisplay(self.session.env["DISPLAY"].encode())
        if not display:
            raise AssertionError("cannot open the X display")
        try:
            event = Event()
            event.message.type = 33  # ClientMessage
            event.message.window = int(window_id)
            event.message.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
            event.message.format = 32
            event.message.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            event.message.data[1] = 0  # CurrentTime
            x11.XSendEvent(display, int(window_id), 0, 0, ctypes.byref(event))
            # Answered: the server has passed the message on to the program's connection.
            x11.XSync(display, 0)
        finally:
            x11.XCloseDisplay(display)


# --- The journal of a run ----------------------------------------------------------

def journal_outcomes(state_home):
    """(files the newest journal says were reached, files it says the run stopped before)."""
    folder = os.path.join(state_home, "namoru")
    names = sorted(n for n in os.listdir(folder) if not n.startswith("."))
    if not names:
        raise AssertionError("no journal in " + folder)
    newest = max(names, key=lambda n: os.stat(os.path.join(folder, n)).st_mtime_ns)
    with open(os.path.join(folder, newest), "rb") as f:
        data = f.read()
    reached = not_reached = 0
    at = 36  # the header
    while at + 5 <= len(data):
        kind = data[at:at + 1]
        (length,) = struct.unpack_from("<I", data, at + 1)
        payload = data[at + 5:at + 5 + length]
        at += 5 + length + 4
        if kind == b"O":
            if payload[8]:
                reached += 1
            else:
                not_reached += 1
    return reached, not_reached
