"""What the two desktop test beds share: the headless sway on the host
(session.py) and the real Hyprland in its guest (tests/hyprland/desktop.py).
Both own every process they start as a child subreaper, log their helpers
under logs/, record notifications through notification_server.py, and run
lumencrop with its streams going to files. Also the assertions on a saved
shot that their cases share."""

import ctypes
import glob
import json
import os
import signal
import subprocess
import threading
import time

import png

PYTHON = "/usr/bin/python3"  # the one with python3-dbus and python3-gi
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
DATED_NAME = r"^\d{4}-\d\d-\d\d-\d{6}_lumencrop\.png$"


class DesktopError(Exception):
    pass


def _libc():
    return ctypes.CDLL(None, use_errno=True)


def die_with_parent():
    """preexec_fn for every child: none outlives the test bed."""
    _libc().prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def wait_until(what, predicate, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise DesktopError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def children():
    """(pid, real uid) of every child of this process."""
    me = os.getpid()
    found = []
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat, "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
            uid = os.stat(os.path.dirname(stat)).st_uid
        except OSError:
            continue
        if int(fields[1]) == me:
            found.append((int(stat.split("/")[2]), uid))
    return found


def processes_named(name, among=None):
    """The pids of the processes whose command name is `name`, of all or of
    the pids in `among`."""
    pids = among if among is not None else [int(p.split("/")[2])
                                            for p in glob.glob("/proc/[0-9]*")]
    found = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == name:
                    found.append(pid)
        except OSError:
            continue
    return found


def process_state(pid):
    """The kernel's state letter of a process ("Z" for a zombie), or None
    when there is no such process."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0].decode()
    except OSError:
        return None


def kill_and_reap(pids):
    """Every one is sent SIGKILL before any is waited for."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for pid in pids:
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass


def stop(proc, timeout):
    """SIGTERM, then SIGKILL after `timeout` seconds; reaped either way."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Result:
    def __init__(self, status, out, err, out_bytes=b""):
        self.status, self.out, self.err = status, out, err
        self.out_bytes = out_bytes  # standard output as written, for --raw

    @classmethod
    def as_text(cls, status, out, err):
        """From the bytes of both streams, read as text; the output's bytes kept."""
        return cls(status, out.decode(errors="replace"), err.decode(errors="replace"), out)

    def __repr__(self):
        return f"status {self.status}, stdout {self.out!r}, stderr {self.err!r}"


class DesktopBase:
    """Subclasses set `root` (with logs/ below it), start their helpers with
    _spawn, and give env(), the environment of the programs under test;
    `notifications_path` is where the server records."""

    TOOL_TIMEOUT = 10  # seconds for one helper run by tool()

    def __init__(self):
        self.root = None
        self.notifications_path = None
        self._daemons = []  # Popen objects, stopped in reverse order
        self._tools = set()  # pids of the helpers tool() runs now, from any thread
        # Held from a helper's start until its pid is in _tools, and while the
        # children are looked over: a helper another thread has just started
        # is never taken for a stray.
        self._tools_lock = threading.Lock()
        self._runs = 0

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    @staticmethod
    def become_subreaper():
        if _libc().prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise DesktopError("cannot become a child subreaper")

    def _spawn(self, args, env, log, stdout=None):
        out = open(self.path("logs", log), "ab")
        proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=stdout or out,
                                stderr=out, preexec_fn=die_with_parent)
        out.close()
        self._daemons.append(proc)
        return proc

    def _stop_daemons(self, timeout):
        for proc in reversed(self._daemons):
            stop(proc, timeout)
        self._daemons = []

    def _known(self, keep):
        """The children this process started itself, and `keep`; called with
        _tools_lock held."""
        return {p.pid for p in self._daemons} | set(self._tools) | set(keep)

    def live_strays(self, keep=()):
        """The children handed to this process that it did not start, but
        for `keep`, that have not ended: (pid, command line)."""
        found = []
        with self._tools_lock:
            known = self._known(keep)
            for pid, _ in children():
                if pid in known or process_state(pid) in (None, "Z"):
                    continue
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        found.append((pid, f.read().replace(b"\0", b" ")
                                      .decode(errors="replace").strip()))
                except OSError:
                    continue
        return found

    def _end_strays(self, keep=(), spare_uid=None):
        """Kills and reaps the children handed to this process that it did
        not start (orphans of lumencrop's helpers), but for `keep` and those
        of `spare_uid`; returns their pids."""
        with self._tools_lock:
            known = self._known(keep)
            strays = [pid for pid, uid in children()
                      if pid not in known and (spare_uid is None or uid != spare_uid)]
        kill_and_reap(strays)
        return strays

    def log_tail(self, name, lines=40):
        try:
            with open(self.path("logs", name), errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def _read_first_line(self, proc):
        line = proc.stdout.readline().decode().strip()
        proc.stdout.close()
        return line

    def _start_notification_server(self, script, bus_address):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus_address)
        proc = self._spawn([PYTHON, script, self.notifications_path], env,
                           "notifications.log", stdout=subprocess.PIPE)
        if self._read_first_line(proc) != "ready":
            raise DesktopError("the notification server did not start:\n"
                               + self.log_tail("notifications.log"))

    def tool(self, *args, timeout=None, check=True):
        """Runs a helper (grim, wl-paste, the compositor's client, ...) on the
        desktop."""
        with self._tools_lock:
            proc = subprocess.Popen(list(args), env=self.env(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self._tools.add(proc.pid)
        try:
            out, err = proc.communicate(timeout=timeout or self.TOOL_TIMEOUT)
        except BaseException:
            proc.kill()
            proc.communicate()
            raise
        finally:
            self._tools.discard(proc.pid)
        done = subprocess.CompletedProcess(proc.args, proc.returncode, out, err)
        if check and done.returncode != 0:
            raise DesktopError(f"{' '.join(args)} exited with {done.returncode}: "
                               + (done.stderr + done.stdout).decode(errors="replace"))
        return done

    def pixel(self, x, y):
        """The colour at logical (x, y), through grim's binary PPM output."""
        data = self.tool("grim", "-g", f"{x},{y} 1x1", "-t", "ppm", "-").stdout
        return tuple(data[-3:])

    def clear_clipboard(self):
        self.tool("wl-copy", "--clear")

    def clipboard(self):
        return self.tool("wl-paste", "--no-newline", "--type", "image/png").stdout

    def clipboard_text(self):
        return self.tool("wl-paste", "--no-newline", "--type",
                         "text/plain;charset=utf-8").stdout.decode()

    def notifications(self):
        return self._records(self.notifications_path)

    def notification_closes(self):
        """The CloseNotification calls, as {"id", "time" (monotonic)}."""
        return self._records(self.notifications_path + ".closed")

    @staticmethod
    def _records(path):
        try:
            with open(path, encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def _run_to_files(self, argv, env, interact, timeout):
        """Runs `argv` with its output going to files, so that a stray holder
        of its streams cannot hold up the suite. `interact(proc)` drives the
        input while it runs. Returns the status and the bytes of both."""
        self._runs += 1
        out_path = self.path("logs", f"run-{self._runs}.out")
        err_path = self.path("logs", f"run-{self._runs}.err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            proc = subprocess.Popen(argv, env=env, cwd=self.path("work"),
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    preexec_fn=die_with_parent)
        try:
            if interact:
                interact(proc)
            status = proc.wait(timeout=timeout)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        with open(out_path, "rb") as out, open(err_path, "rb") as err:
            return status, out.read(), err.read()


class ShotAssertions:
    """For unittest cases whose runs save into `self.shots`."""

    def saved_file(self):
        """The path and bytes of the one dated PNG the run saved."""
        names = os.listdir(self.shots) if os.path.isdir(self.shots) else []
        self.assertEqual(len(names), 1, f"files in {self.shots}: {names}")
        self.assertRegex(names[0], DATED_NAME)
        path = os.path.join(self.shots, names[0])
        with open(path, "rb") as f:
            return path, f.read()

    def assert_image(self, data, size, colour):
        self.assertEqual(png.size(data), size)
        if not png.is_uniform(data, colour):
            self.fail("expected every pixel #%02x%02x%02x, found %s"
                      % (colour + (png.describe(data),)))

    def assert_succeeded(self, result):
        self.assertEqual((result.status, result.out, result.err), (0, "", ""))
