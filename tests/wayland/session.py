"""A private desktop session for end-to-end runs of lumencrop against the real
grim, slurp, wl-clipboard and notify-send: a session bus with a recording
notification server, a headless sway with two solid-colour outputs, a
virtual pointer and keyboard, and stand-ins for the Hyprland-only tools.

Everything it starts is its own descendant: the process makes itself a child
subreaper, so helpers that daemonise (wl-copy's clipboard server) come back
to it, and stopping the session ends exactly those processes."""

import glob
import json
import os
import shutil
import struct
import subprocess
import tempfile
import time

from desktop_base import (PYTHON, DesktopBase, DesktopError, Result, children, die_with_parent,
                          processes_named, wait_until)
from virtual_input import VirtualInput

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ["sway", "swaybg", "swaymsg", "grim", "slurp", "wl-copy", "wl-paste",
            "notify-send", "dbus-daemon", "dbus-send", "foot", "setpriv", "tesseract", "zbarimg",
            "qrencode", "wf-recorder", "ffmpeg", "ffprobe"]
NOBODY = 65534
CURSOR_THEME = "lumencrop-transparent"
# A theme of solid squares, for a window that shows its pointer.
VISIBLE_CURSOR_THEME = "lumencrop-visible"
POINTER_COLOUR = (0xFF, 0x00, 0xFF)
POINTER_SIZE = 24
CURSOR_NAMES = [
    "default", "left_ptr", "crosshair", "cross", "tcross", "text", "xterm", "pointer",
    "hand1", "hand2", "grab", "grabbing", "move", "fleur", "all-scroll", "cell", "wait",
    "watch", "progress", "left_ptr_watch", "not-allowed", "ew-resize", "ns-resize",
    "nwse-resize", "nesw-resize", "col-resize", "row-resize", "n-resize", "s-resize",
    "e-resize", "w-resize", "ne-resize", "nw-resize", "se-resize", "sw-resize",
    "top_left_corner", "top_right_corner", "bottom_left_corner", "bottom_right_corner",
    "left_side", "right_side", "top_side", "bottom_side", "sb_h_double_arrow",
    "sb_v_double_arrow", "context-menu", "help", "copy", "alias", "zoom-in", "zoom-out",
]

# name: (mode, position, scale, background)
OUTPUTS = {
    "HEADLESS-1": ((1920, 1080), (0, 0), 1, (0x33, 0x66, 0x99)),
    "HEADLESS-2": ((1280, 720), (1920, 0), 2, (0xCC, 0x33, 0x00)),
}
WINDOW_APP_ID = "lumencrop-probe"
WINDOW_RECT = (600, 300, 400, 300)  # where sway places the probe window

SWAY_CONFIG = """\
xwayland disable
default_border none
default_floating_border none
focus_follows_mouse no
mouse_warping none
seat seat0 attach "*"
seat seat0 xcursor_theme {theme} {size}
{outputs}
for_window [app_id="{app_id}"] floating enable, resize set {w} {h}, move absolute position {x} {y}
"""


def _xcursor(size, rgb=None):
    """An Xcursor file of one square, its hotspot at the top left: fully
    transparent by default, since the headless renderer draws the pointer
    into every frame and captured colours must be exact; else opaque `rgb`."""
    image = struct.pack("<9I", 36, 0xFFFD0002, size, 1, size, size, 0, 0, 0)
    pixel = bytes(4) if rgb is None else bytes((rgb[2], rgb[1], rgb[0], 0xFF))
    image += pixel * (size * size)
    header = struct.pack("<4sIII", b"Xcur", 16, 0x10000, 1)
    toc = struct.pack("<III", 0xFFFD0002, size, 16 + 12)
    return header + toc + image


class Session(DesktopBase):
    def __init__(self, lumencrop):
        super().__init__()
        self.lumencrop = os.path.abspath(lumencrop)
        self.input = None

    # --- starting and stopping -------------------------------------------

    def start(self):
        missing = [p for p in PROGRAMS if shutil.which(p) is None]
        if not os.path.exists(PYTHON):
            missing.append(PYTHON)
        if missing:
            raise DesktopError("missing programs: " + ", ".join(missing)
                               + " (scripts/deps installs them)")
        if not os.access(self.lumencrop, os.X_OK):
            raise DesktopError(f"no lumencrop binary at {self.lumencrop}")
        self.become_subreaper()
        self.root = tempfile.mkdtemp(prefix="lumencrop-wayland-")
        os.chmod(self.root, 0o755)  # sway runs as another user
        for sub in ("bin", "home", "records", "work", "logs", "cursors", "sway-home"):
            os.makedirs(self.path(sub), mode=0o755)
        self._write_cursor_theme()
        self._write_stand_ins()
        self.bus_address = self.start_bus()
        self.notifications_path = self.path("records/notifications.jsonl")
        self._start_notification_server(os.path.join(HERE, "notification_server.py"),
                                        self.bus_address)
        self._start_sway()
        self.input = VirtualInput(os.path.join(self.runtime_dir, self.wayland_display))
        self.wait_for_background()

    def stop(self):
        if self.input:
            self.input.close()
            self.input = None
        self._stop_daemons(3)
        self.end_strays(compositor_too=True)
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    def start_file_manager(self):
        """Starts a file manager on the session bus that records each
        ShowItems call as a JSON line in records/file_manager.jsonl; returns
        its process, which the caller stops."""
        proc = self._spawn([PYTHON, os.path.join(HERE, "file_manager.py"),
                            self.path("records", "file_manager.jsonl")],
                           dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus_address),
                           "file_manager.log", stdout=subprocess.PIPE)
        if self._read_first_line(proc) != "ready":
            raise DesktopError("the file manager did not start:\n"
                               + self.log_tail("file_manager.log"))
        return proc

    def end_strays(self, compositor_too=False):
        """Kills and reaps the children that lumencrop or a helper left
        behind and that were handed to this process. Orphans of the
        compositor's user (swaybg, which sway starts detached) belong to the
        compositor and are ended only when the session stops."""
        return self._end_strays(spare_uid=None if compositor_too else self._compositor_uid)

    def start_bus(self):
        """Starts a private session bus with no activatable services and
        returns its address."""
        n = len(glob.glob(self.path("bus-*.conf")))
        config = self.path(f"bus-{n}.conf")
        with open(config, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={self.path(f"bus-{n}.socket")}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        proc = self._spawn(["dbus-daemon", "--nofork", "--print-address=1",
                            f"--config-file={config}"], os.environ.copy(), f"bus-{n}.log",
                           stdout=subprocess.PIPE)
        address = self._read_first_line(proc)
        if not address:
            raise DesktopError("dbus-daemon gave no address:\n" + self.log_tail(f"bus-{n}.log"))
        return address

    def _write_cursor_theme(self):
        for name, rgb in ((CURSOR_THEME, None), (VISIBLE_CURSOR_THEME, POINTER_COLOUR)):
            theme = self.path("cursors", name)
            os.makedirs(os.path.join(theme, "cursors"), mode=0o755)
            with open(os.path.join(theme, "index.theme"), "w") as f:
                f.write(f"[Icon Theme]\nName={name}\n")
            with open(os.path.join(theme, "cursors", "square"), "wb") as f:
                f.write(_xcursor(POINTER_SIZE, rgb))
            for cursor in CURSOR_NAMES:
                os.symlink("square", os.path.join(theme, "cursors", cursor))

    def _write_stand_ins(self):
        stand_ins = {
            # The real grim, its arguments recorded first under its pid.
            "grim": 'printf "%s\\n" "$@" > "$LUMENCROP_STAND_IN_RECORDS/grim.$$"\n'
                    f'exec {shutil.which("grim")} "$@"\n',
            "hyprctl": f'exec {PYTHON} {os.path.join(HERE, "hyprctl.py")} "$@"\n',
            # Records its arguments under its own pid, then waits to be
            # killed; like the real one it goes when the compositor goes.
            "hyprpicker": 'printf "%s\\n" "$@" > "$LUMENCROP_STAND_IN_RECORDS/hyprpicker.$$"\n'
                          'while [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]; do sleep 0.5; done\n',
            # What the notification's Open and Show in folder buttons start.
            # What the notification's Open and Show in folder buttons start;
            # the record appears whole.
            "xdg-open": 'r="$LUMENCROP_STAND_IN_RECORDS"\n'
                        'printf "%s\\n" "$@" > "$r/.xdg-open.$$" && mv "$r/.xdg-open.$$" "$r/xdg-open.$$"\n',
        }
        for name, body in stand_ins.items():
            path = self.path("bin", name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)

    def _outputs_config(self):
        lines = []
        for name, ((w, h), (x, y), scale, (r, g, b)) in OUTPUTS.items():
            lines.append(f"output {name} resolution {w}x{h} position {x} {y} scale {scale} "
                         f"bg #{r:02x}{g:02x}{b:02x} solid_color")
        return "\n".join(lines)

    def _start_sway(self):
        self.runtime_dir = self.path("runtime")
        os.makedirs(self.runtime_dir, mode=0o700)
        config = self.path("sway.conf")
        x, y, w, h = WINDOW_RECT
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(theme=CURSOR_THEME, size=POINTER_SIZE, outputs=self._outputs_config(),
                                       app_id=WINDOW_APP_ID, x=x, y=y, w=w, h=h))
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.path("sway-home"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "WLR_BACKENDS": "headless",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman",
            "WLR_HEADLESS_OUTPUTS": str(len(OUTPUTS)),
            **self._cursor_env(),
        }
        args = ["sway", "--config", config]
        self._compositor_uid = os.geteuid()
        if os.geteuid() == 0:
            self._compositor_uid = NOBODY
            # sway refuses to run as root; clients of any user may still connect.
            for d in (self.runtime_dir, self.path("sway-home")):
                os.chown(d, NOBODY, NOBODY)
            args = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                    "--pdeathsig=KILL", "--"] + args
        self.sway = self._spawn(args, env, "sway.log")

        def sockets():
            if self.sway.poll() is not None:
                raise DesktopError(f"sway exited with {self.sway.returncode}:\n"
                                   + self.log_tail("sway.log"))
            ipc = glob.glob(os.path.join(self.runtime_dir, "sway-ipc.*.sock"))
            wayland = [p for p in glob.glob(os.path.join(self.runtime_dir, "wayland-*"))
                       if not p.endswith(".lock")]
            return ipc and wayland and (ipc[0], os.path.basename(wayland[0]))

        self.swaysock, self.wayland_display = wait_until("sway's sockets", sockets, 10)
        wait_until("both outputs", lambda: len(self.outputs()) == len(OUTPUTS), 10)

    def _cursor_env(self):
        return {"XCURSOR_PATH": self.path("cursors"), "XCURSOR_THEME": CURSOR_THEME,
                "XCURSOR_SIZE": str(POINTER_SIZE)}

    # --- the environment of the programs under test ----------------------

    def env(self, **extra):
        env = {
            "PATH": self.path("bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.path("home"),
            "XDG_CONFIG_HOME": self.path("home", ".config"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "WAYLAND_DISPLAY": self.wayland_display,
            "SWAYSOCK": self.swaysock,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "LUMENCROP_STAND_IN_RECORDS": self.path("records"),
            "LANG": "C.UTF-8",
            **self._cursor_env(),
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(extra)
        return env

    def swaymsg(self, *args):
        return self.tool("swaymsg", *args).stdout

    def sway_query(self, kind):
        return json.loads(self.tool("swaymsg", "-r", "-t", kind).stdout)

    def outputs(self):
        return {o["name"]: o for o in self.sway_query("get_outputs") if o.get("active")}

    def layout_extent(self):
        rects = [o["rect"] for o in self.outputs().values()]
        left = min(r["x"] for r in rects)
        top = min(r["y"] for r in rects)
        assert (left, top) == (0, 0), "virtual pointer coordinates assume a layout at 0,0"
        return (max(r["x"] + r["width"] for r in rects),
                max(r["y"] + r["height"] for r in rects))

    def wait_until(self, what, predicate, timeout=10):
        return wait_until(what, predicate, timeout)

    def wait_for_background(self, timeout=10):
        for name, (_, (x, y), _, colour) in OUTPUTS.items():
            wait_until(f"{name}'s background", lambda: self.pixel(x + 5, y + 5) == colour,
                        timeout)

    def records(self, prefix):
        return sorted(glob.glob(self.path("records", prefix + "*")))

    def clear_records(self):
        for path in glob.glob(self.path("records", "*")):
            os.remove(path)

    # --- windows ------------------------------------------------------------

    def open_window(self, colour, cursor_theme=CURSOR_THEME, text=None, title=None):
        """Opens a foot terminal of one solid colour with its text cursor
        hidden, floating at WINDOW_RECT, and waits until it is painted. The
        pointer over it takes the look of `cursor_theme`. With `text` (as
        (the line, its colour)), the terminal shows that line in a large
        font at its top, and the wait is for the line's colour too. `title`
        is the window's title, where the default one will not do."""
        hex_colour = "".join(f"{c:02x}" for c in colour)
        foreground = hex_colour
        script = "printf '\\033[?25l'; "
        font = []
        if text:
            line, ink = text
            foreground = "".join(f"{c:02x}" for c in ink)
            font = ["-o", "font=monospace:size=16", "-o", "pad=12x12"]
            script += f"printf '%s' '{line}'; "
        proc = subprocess.Popen(
            ["foot", "--app-id", WINDOW_APP_ID, *(["--title", title] if title else []),
             "-o", f"colors.background={hex_colour}",
             "-o", f"colors.foreground={foreground}", "-o", "colors.alpha=1.0", *font,
             "sh", "-c", script + "exec sleep 600"],
            env=self.env(XCURSOR_THEME=cursor_theme), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=open(self.path("logs", "foot.log"), "ab"),
            preexec_fn=die_with_parent)
        self._daemons.append(proc)
        x, y, w, h = WINDOW_RECT

        def placed():
            if proc.poll() is not None:
                raise DesktopError(f"foot exited with {proc.returncode}:\n"
                                   + self.log_tail("foot.log"))
            for view in self.views():
                r = view["rect"]
                if view.get("app_id") == WINDOW_APP_ID and (r["x"], r["y"], r["width"],
                                                            r["height"]) == (x, y, w, h):
                    return True
            return False

        wait_until("the window to be placed", placed, 10)
        wait_until("the window to be painted",
                    lambda: all(self.pixel(px, py) == colour
                                for px, py in ((x, y), (x + w - 1, y + h - 1))), 10)
        if text:
            ink = bytes(text[1])

            def written():
                strip = self.tool("grim", "-g", f"{x},{y} {w}x60", "-t", "ppm", "-").stdout
                pixels = strip[-w * 60 * 3:]
                return any(pixels[i:i + 3] == ink for i in range(0, len(pixels), 3))

            wait_until("the window's line to be drawn", written, 10)
        return proc

    def close_window(self, proc):
        proc.terminate()
        proc.wait(timeout=5)
        self._daemons.remove(proc)
        # By its process: another probe window may stay open.
        wait_until("the window to close",
                    lambda: not any(v.get("app_id") == WINDOW_APP_ID and v.get("pid") == proc.pid
                                    for v in self.views()), 5)

    def views(self):
        def walk(node):
            if "shell" in node and not node.get("nodes"):
                yield node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                yield from walk(child)
        return list(walk(self.sway_query("get_tree")))

    # --- running lumencrop ----------------------------------------------

    def run(self, args, interact=None, env=None, timeout=30, binary=False):
        """Runs lumencrop; `interact(proc)` drives the input while it runs.
        With `binary` the output is bytes."""
        status, out, err = self._run_to_files([self.lumencrop] + args, env or self.env(),
                                              interact, timeout)
        if binary:
            return Result(status, out, err)
        return Result.as_text(status, out, err)

    def run_through_pipes(self, args, timeout=10):
        """Runs lumencrop as a script's command substitution does: its
        standard output and error are pipes read to their end. Returns the
        Result (bytes) and the seconds until both pipes had ended."""
        started = time.monotonic()
        proc = subprocess.Popen([self.lumencrop] + args, env=self.env(), cwd=self.path("work"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=die_with_parent)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            # Whatever holds the pipes may hold them for good: stop reading.
            proc.kill()
            proc.wait()
            proc.stdout.close()
            proc.stderr.close()
            raise DesktopError(f"lumencrop's pipes were still open after {timeout} s")
        return Result(proc.returncode, out, err), time.monotonic() - started

    def clipboard_servers(self):
        """The pids of the wl-copy processes that have come to this process
        (the clipboard servers, whose parent has returned)."""
        return processes_named("wl-copy", [pid for pid, _ in children()])

    def wait_for_overlay(self, proc, timeout=10):
        """Waits until slurp has dimmed the screen, so it is ready for input.
        The box under the pointer stays clear, so every output is looked at."""
        corners = [((x + 5, y + 5), colour) for _, (x, y), _, colour in OUTPUTS.values()]

        def dimmed():
            if proc.poll() is not None:
                raise DesktopError(f"lumencrop ended (status {proc.returncode}) before "
                                   "the selection overlay appeared")
            return any(self.pixel(*at) != colour for at, colour in corners)

        wait_until("the selection overlay", dimmed, timeout)
