"""A private desktop for the maker's tests: Xvfb, openbox, a session bus of
its own and the accessibility bus on it, and the maker started there. Every
process is the test's own and is stopped at the end."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import pyatspi

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir={dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
"""


def poll(what, check, timeout=30.0, step=0.05):
    """Calls check() until it gives something true; fails after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


class Desktop:
    def __init__(self, width=1600, height=1200):
        self.work = tempfile.mkdtemp(prefix="gs-maker-desktop-")
        self.children = []
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(name, None)
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local/share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        TMPDIR=os.path.join(self.work, "tmp"),
                        GSK_RENDERER="cairo", GTK_A11Y="atspi", NO_AT_BRIDGE="0",
                        GDK_BACKEND="x11", LC_ALL="C.UTF-8")
        os.makedirs(self.env["TMPDIR"])
        try:
            self._start(width, height)
        except BaseException:
            self.stop()
            raise

    def _spawn(self, argv, **kw):
        log = open(os.path.join(self.work, os.path.basename(argv[0]) + ".log"), "ab")
        p = subprocess.Popen(argv, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                             start_new_session=True, **kw)
        self.children.append(p)
        return p

    def _start(self, width, height):
        display_file = os.path.join(self.work, "display")
        with open(display_file, "w") as f:
            self._spawn(["Xvfb", "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp",
                         "-displayfd", str(f.fileno())], pass_fds=(f.fileno(),))
        number = poll("Xvfb", lambda: open(display_file).read().strip())
        self.env["DISPLAY"] = ":" + number
        openbox = self._spawn(["openbox", "--sm-disable"])
        try:
            # Generous: on a machine busy with builds and other desktops the
            # window manager's first font lookups can take many seconds.
            poll("openbox", lambda: b"window id" in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                capture_output=True).stdout, timeout=90)
        except AssertionError:
            with open(os.path.join(self.work, "openbox.log"), "rb") as log:
                said = log.read()[-2000:].decode(errors="replace")
            raise AssertionError("openbox did not start (exit status %s): %s"
                                 % (openbox.poll(), said))
        bus_dir = os.path.join(self.work, "bus")
        os.makedirs(bus_dir)
        config = os.path.join(self.work, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=bus_dir))
        address_file = os.path.join(self.work, "bus.address")
        with open(address_file, "w") as f:
            self._spawn(["dbus-daemon", "--config-file=" + config, "--nofork",
                         "--print-address=%d" % f.fileno()], pass_fds=(f.fileno(),))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = poll(
            "the session bus", lambda: open(address_file).read().strip())
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        poll("the accessibility bus", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True).returncode == 0)
        # pyatspi in this process talks to this desktop's buses.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = self.env["DISPLAY"]

    def run(self, argv, **kw):
        return self._spawn(argv, **kw)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, check=True,
                              capture_output=True, text=True).stdout

    def stop(self):
        for p in reversed(self.children):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in reversed(self.children):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        shutil.rmtree(self.work, ignore_errors=True)


# ---- finding and using accessible objects -------------------------------------

def application(name, timeout=20):
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                return app
        return None
    return poll("the application " + name, find, timeout)


def find_all(root, role=None, name=None, predicate=None):
    out = []

    def walk(node, depth):
        if node is None or depth > 60:
            return
        try:
            ok = (role is None or node.getRoleName() == role) and \
                 (name is None or node.name == name) and (predicate is None or predicate(node))
        except Exception:
            return
        if ok:
            out.append(node)
        try:
            children = list(node)
        except Exception:
            return
        for child in children:
            walk(child, depth + 1)
    walk(root, 0)
    return out


def find(root, role=None, name=None, timeout=20, predicate=None):
    return poll("%s %r" % (role, name),
                lambda: (find_all(root, role, name, predicate) or [None])[0], timeout)


def text_of(node):
    """The node's whole text. The length and the text are two questions to the
    window; when the text changes between them (a status line replaced), the
    answer would mix the two, so it is asked again until they agree."""
    try:
        t = node.queryText()
        while True:
            count = t.characterCount
            text = t.getText(0, count)
            if len(text) == count and t.characterCount == count:
                return text
    except NotImplementedError:
        return node.name


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "press", "activate"):
            return action.doAction(i)
    return action.doAction(0)


def dump(node, depth=0, out=None):
    lines = out if out is not None else []
    try:
        lines.append("  " * depth + "%s %r" % (node.getRoleName(), node.name))
        for child in node:
            dump(child, depth + 1, lines)
    except Exception:
        pass
    return lines
