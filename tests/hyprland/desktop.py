"""Inside the guest: a desktop around the real Hyprland for runs of lumencrop.
A private session bus with a recording notification server, Hyprland on the
emulated display (Virtual-1, 800x600 at scale 1) plus a headless output
(HEADLESS-1, 800x600 at scale 2, 400x300 logical, to its right); small, as
every frame is drawn by an emulated processor, one solid background
colour behind a backdrop of four coloured quarters per output (backdrop.py),
an invisible pointer, and a virtual pointer and keyboard to drive slurp. Foot windows of one solid colour stand for applications. The
compositor's look (LOOKS) is flat, or Hyprland's default one with fades,
borders, gaps, rounded corners, blur and shadows.

Everything it starts is its own descendant: the process makes itself a child
subreaper, so helpers that daemonise (wl-copy's clipboard server, windows the
compositor launched) come back to it, and stop() ends exactly those."""

import contextlib
import glob
import json
import os
import re
import subprocess
import time

from desktop_base import PYTHON, DesktopBase, DesktopError, Result, stop, wait_until
from virtual_input import VirtualInput

SHARE = "/mnt/share"
# The host's binary under the guest's loader; the host's C++ libraries beside
# it serve this process only.
LUMENCROP = ["/lib64/ld-linux-x86-64.so.2", "--library-path", "/opt/lumencrop/lib",
             "/opt/lumencrop/lumencrop"]
HYPRLAND_START_LIMIT = 420  # emulated: 20-50 s seen, over 180 s on a loaded machine
# How long the test bed's own queries wait for a compositor that does not
# answer before the case is judged starved.
HYPRCTL_PATIENCE = 30

BACKGROUND = (0x33, 0x66, 0x99)  # the compositor's own, behind the backdrop
# Each output's backdrop: its quarters' colours, top left, top right, bottom
# left, bottom right (no colour twice, none a window's), and where they meet
# as fractions of its size. Virtual-1's meet off the middle, clear of
# lumencrop-probe, so that its rounded corners blend with one colour alone.
BACKDROP = {
    "Virtual-1": ((0x33, 0x66, 0x99), (0x99, 0x33, 0x66), (0x66, 0x99, 0x33), (0x33, 0x33, 0x66)),
    "HEADLESS-1": ((0x99, 0x66, 0x33), (0x66, 0x33, 0x99), (0x33, 0x99, 0x66), (0x66, 0x66, 0x33)),
}
BACKDROP_SPLIT = {"Virtual-1": (0.7, 0.75), "HEADLESS-1": (0.5, 0.5)}
# name: (pixel size, logical position, scale)
OUTPUTS = {
    "Virtual-1": ((800, 600), (0, 0), 1),
    "HEADLESS-1": ((800, 600), (800, 0), 2),
}
LAYOUT_EXTENT = (800 + 400, 600)
# class: (logical x, y, width, height) that the window rules below give it
WINDOWS = {
    "lumencrop-probe": (100, 100, 400, 300),
    "lumencrop-scaled": (880, 60, 200, 100),
    "lumencrop-edge": (-100, 400, 300, 300),  # hangs over the left and bottom edges
    # Over the right part of lumencrop-probe's middle rows, leaving the focus
    # where it was (see RULE_EXTRAS), so that the window below stays active.
    # Its border and shadow keep clear of lumencrop-probe's middle, which
    # close_window watches.
    "lumencrop-cover": (320, 150, 300, 200),
    # Where lumencrop-probe goes, for a click through slurp. It never takes
    # the keyboard focus: the emulated compositor spends about 2 s on each
    # frame of Virtual-1 (it retries a renderer for the output it cannot
    # create), and the frame a focus change adds after slurp's exit would
    # hold lumencrop's next query past its 3 s limit.
    "lumencrop-click": (100, 100, 400, 300),
    # A terminal showing text (a line to read, a code drawn in block
    # characters) on Virtual-1 alone.
    "lumencrop-text": (40, 40, 720, 520),
}
# Further effects of a window's rule, by class.
RULE_EXTRAS = {"lumencrop-cover": ", no_initial_focus = true",
               "lumencrop-click": ", no_focus = true"}

CONFIG = """\
hl.config({ debug = { disable_logs = false, suppress_errors = true } })
hl.monitor({ output = "Virtual-1", mode = "800x600", position = "0x0", scale = "1" })
%(headless)s
%(look)s
hl.config({ cursor = { invisible = true, no_warps = true } })
hl.config({ misc = { disable_hyprland_logo = true, disable_splash_rendering = true,
                     force_default_wallpaper = 0, background_color = "rgb(%(bg)s)" } })
hl.config({ misc = { disable_xdg_env_checks = true, disable_hyprland_guiutils_check = true,
                     disable_watchdog_warning = true, disable_scale_notification = true,
                     enable_anr_dialog = false } })
hl.config({ misc = { new_float_force_onscreen = 0, float_force_onscreen = 0 } })
hl.config({ ecosystem = { no_update_news = true, no_donation_nag = true } })
%(rules)s
-- Off but for the window click (see selection_unfaded).
lumencrop_selection_unfaded = hl.layer_rule({ name = "lumencrop-selection-unfaded",
    match = { namespace = "^selection$" }, no_anim = true })
lumencrop_selection_unfaded:set_enabled(false)
"""
# How the desktop looks, as (what the report calls it, the configuration
# that makes it). "flat" strips everything drawn around and between windows
# so that every pixel has one expected colour. "default-look" leaves fades,
# borders, gaps, blur and shadows at the compositor's own defaults, as users
# run it; only the rounding is set, since Hyprland's built-in value is none
# while the example configuration it ships, which users start from, rounds
# windows by 10 pixels.
LOOKS = {
    "flat": ("animations, borders, gaps, rounding, blur and shadows off", """\
hl.config({
    general = { gaps_in = 0, gaps_out = 0, border_size = 0 },
    decoration = { rounding = 0, blur = { enabled = false }, shadow = { enabled = false } },
    animations = { enabled = false },
})"""),
    "default-look": ("Hyprland's own defaults for animations, borders, gaps, blur and "
                     "shadows; windows rounded by 10 pixels as in its example configuration",
                     "hl.config({ decoration = { rounding = 10 } })"),
}
# The options behind those looks, as the compositor reports them.
LOOK_OPTIONS = ("animations:enabled", "general:border_size", "general:gaps_in",
                "general:gaps_out", "decoration:rounding", "decoration:blur:enabled",
                "decoration:shadow:enabled")
# lumencrop's configuration in the guest. The freeze waits for hyprpicker's
# overlay to be listed on every output; the emulated compositor was seen to
# take 1.8 s to 33 s for that (see the settle figures in the report), so the
# wait gets the largest value lumencrop accepts rather than its default,
# which is sized for real hardware.
LUMENCROP_CONFIG = "freeze_timeout = 60000\n"



# The Wayland debug trace (WAYLAND_DEBUG=1) of a client: requests are the
# lines with "->"; objects print as interface#id (older libwayland: @id).
REQUEST = re.compile(r"-> (\w+)[#@](\d+)\.(\w+)\((.*)\)$")
EVENT = re.compile(r"\} (\w+)[#@](\d+)\.(\w+)\((.*)\)$|^\[[^]]*\] (\w+)[#@](\d+)\.(\w+)\((.*)\)$")
OBJECT = re.compile(r"(\w+)[#@](\d+)")


def trace_lines(text):
    """(request or event, interface, id, message, [(interface, id) of its
    object arguments]) for each line of a trace."""
    for line in text.splitlines():
        line = line.rstrip()
        m = REQUEST.search(line)
        kind = "request"
        if not m:
            m = EVENT.search(line)
            kind = "event"
            if not m:
                continue
        groups = [g for g in m.groups() if g is not None]
        interface, oid, message, args = groups[0], int(groups[1]), groups[2], groups[3]
        yield kind, interface, oid, message, [(i, int(n)) for i, n in OBJECT.findall(args)]


def toplevel_surface(text):
    """The wl_surface a client made its window of, from its trace."""
    for kind, interface, _, message, objects in trace_lines(text):
        if kind == "request" and message == "get_xdg_surface":
            return next(n for i, n in objects if i == "wl_surface")
    return None


def new_picture_committed(surface, text):
    """Whether `text`, a stretch of a client's trace, holds a buffer
    attached to `surface` and then committed."""
    attached = False
    for kind, interface, oid, message, objects in trace_lines(text):
        if kind == "request" and interface == "wl_surface" and oid == surface:
            if message == "attach" and any(i == "wl_buffer" for i, _ in objects):
                attached = True
            elif message == "commit" and attached:
                return True
    return False


def frozen_picture_drawn(text):
    """Whether hyprpicker's trace shows its frozen picture shown on every
    output: for each of its layer surfaces, a buffer attached and committed
    after the capture of that surface's output was ready, and the frame
    callback requested with it done (the compositor has drawn it)."""
    output_of = {}  # layer surface: its output
    captured = {}  # screencopy frame: its output
    ready = set()  # outputs whose capture is ready
    pending = {}  # surface: the frame callback asked for since its capture was ready
    attached = set()
    awaited = {}  # frame callback: its surface, committed with a picture
    drawn = set()
    for kind, interface, oid, message, objects in trace_lines(text):
        ids = dict(objects) if kind == "request" else {}
        if kind == "request" and message == "get_layer_surface":
            output_of[ids.get("wl_surface")] = ids.get("wl_output")
        elif kind == "request" and message == "capture_output":
            captured[ids.get("zwlr_screencopy_frame_v1")] = ids.get("wl_output")
        elif kind == "event" and interface == "zwlr_screencopy_frame_v1" and message == "ready":
            ready.add(captured.get(oid))
        elif kind == "request" and interface == "wl_surface" and output_of.get(oid) in ready:
            if message == "frame":
                pending[oid] = ids.get("wl_callback")
                attached.discard(oid)
            elif message == "attach" and "wl_buffer" in ids:
                attached.add(oid)
            elif message == "commit" and oid in pending and oid in attached:
                awaited[pending.pop(oid)] = oid
        elif kind == "event" and interface == "wl_callback" and message == "done" \
                and oid in awaited:
            drawn.add(awaited.pop(oid))
    return bool(output_of) and set(output_of) <= drawn


class CompositorDown(DesktopError):
    """Hyprland did not come up: it exited, or did not answer in time."""


class CompositorStarved(DesktopError):
    """hyprctl's own time-out, every time it was asked: the compositor was
    too starved of processor time to answer."""


RULE = """hl.window_rule({ name = "%(cls)s", match = { class = "^%(cls)s$" },
    float = true, move = "%(x)d %(y)d", size = "%(w)d %(h)d"%(extra)s })"""


def headless_rule(transform, scale=2, mode="800x600"):
    return (f'hl.monitor({{ output = "HEADLESS-1", mode = "{mode}@60", position = "800x0", '
            f'scale = "{scale}", transform = {transform} }})')


class Desktop(DesktopBase):
    TOOL_TIMEOUT = 60  # the emulated compositor can be slow to answer

    def __init__(self, look="flat"):
        super().__init__()
        self.look = look
        # One folder per look, so that a second desktop in the same boot
        # starts clean and the first one's logs and shots stay apart.
        self.root = f"/tmp/desktop-{look}"
        self.input = None
        self.signature = None
        self.hyprland = None
        self.options = {}
        self.rounding = 0  # pixels; the corners of a window that are not its own
        self.headless_transform = 0

    # --- starting and stopping -------------------------------------------

    def start(self):
        self.become_subreaper()
        for sub in ("logs", "records", "work", "home/.config/lumencrop"):
            os.makedirs(self.path(sub), exist_ok=True)
        with open(self.path("home", ".config", "lumencrop", "config.toml"), "w") as f:
            f.write(LUMENCROP_CONFIG)
        # A runtime folder of its own: an earlier compositor of this boot may
        # have left its sockets behind. Its name is one letter, as Hyprland's
        # socket paths below it come within a few bytes of the 107 a Unix
        # socket's path may hold.
        self.runtime_dir = os.path.join(os.environ["XDG_RUNTIME_DIR"], self.look[0])
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        self.bus_address = self._start_bus()
        self.notifications_path = self.path("records", "notifications.jsonl")
        self._start_notification_server(os.path.join(SHARE, "tests", "notification_server.py"),
                                        self.bus_address)
        self._start_hyprland()
        self._create_headless_output()
        self._start_backdrop()
        self.input = VirtualInput(os.path.join(self.runtime_dir, self.wayland_display), 30)
        self.options = {name: self.option(name) for name in LOOK_OPTIONS}
        self.rounding = int(self.options["decoration:rounding"])
        self.wait_for_background()

    def option(self, name):
        """An option's value as the running compositor holds it: a number,
        or the text it gives for the others (gaps are "5 5 5 5")."""
        answer = json.loads(self.hyprctl("-j", "getoption", name).stdout)
        for key in ("int", "float", "bool", "css", "str"):
            if key in answer:
                return answer[key]
        raise DesktopError(f"hyprctl getoption {name} gave no value: {answer}")

    def _create_headless_output(self):
        """Adds HEADLESS-1. Creating is not idempotent, so a request whose
        answer was late is asked again only when no output appeared."""
        def both():
            return sorted(m["name"] for m in self.monitors()) == sorted(OUTPUTS)

        for attempt in (1, 2):
            done = self.tool("hyprctl", "output", "create", "headless", check=False)
            if done.returncode not in (0, 6):
                raise DesktopError("hyprctl output create headless: "
                                   + (done.stderr + done.stdout).decode(errors="replace"))
            try:
                wait_until("both outputs", both, 60, 0.5)
                return
            except DesktopError as e:
                if attempt == 2 or len(self.monitors()) != 1:
                    raise CompositorDown(str(e)) from None

    def stop(self):
        if self.input:
            self.input.close()
            self.input = None
        if self.signature and self.hyprland and self.hyprland.poll() is None:
            self.hyprctl("dispatch", "hl.dsp.exit()", check=False)
            try:
                self.hyprland.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
        self._stop_daemons(10)
        self.end_strays()

    def end_strays(self, keep=()):
        """Kills and reaps the processes handed to this one (orphans of
        lumencrop's helpers, windows launched by the compositor)."""
        return self._end_strays(keep)

    def _start_bus(self):
        proc = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                            "--address=unix:path=" + self.path("bus.socket")],
                           dict(os.environ), "bus.log", stdout=subprocess.PIPE)
        address = self._read_first_line(proc)
        if not address:
            raise DesktopError("dbus-daemon gave no address:\n" + self.log_tail("bus.log"))
        return address

    def _start_backdrop(self):
        proc = self._spawn([PYTHON, os.path.join(SHARE, "tests", "backdrop.py"),
                            json.dumps({name: {"colours": BACKDROP[name],
                                               "split": BACKDROP_SPLIT[name]}
                                        for name in BACKDROP})],
                           self.env(), "backdrop.log",
                           stdout=subprocess.PIPE)
        if self._read_first_line(proc) != "ready":
            raise DesktopError("the backdrop did not start:\n" + self.log_tail("backdrop.log"))

    def _start_hyprland(self):
        config = self.path("hyprland.lua")
        rules = "\n".join(RULE % {"cls": c, "x": x, "y": y, "w": w, "h": h,
                                  "extra": RULE_EXTRAS.get(c, "")}
                          for c, (x, y, w, h) in WINDOWS.items())
        with open(config, "w") as f:
            f.write(CONFIG % {"bg": "%02x%02x%02x" % BACKGROUND, "rules": rules,
                              "headless": headless_rule(0), "look": LOOKS[self.look][1]})
        env = dict(os.environ, HOME=self.path("home"), XDG_RUNTIME_DIR=self.runtime_dir)
        started = time.monotonic()
        self.hyprland = self._spawn(["Hyprland", "-c", config], env, "hyprland.log")

        def answering():
            if self.hyprland.poll() is not None:
                raise DesktopError(f"Hyprland exited with {self.hyprland.returncode}:\n"
                                   + self.log_tail("hyprland.log"))
            signatures = os.listdir(os.path.join(self.runtime_dir, "hypr")) \
                if os.path.isdir(os.path.join(self.runtime_dir, "hypr")) else []
            sockets = [p for p in glob.glob(os.path.join(self.runtime_dir, "wayland-*"))
                       if not p.endswith(".lock")]
            if not signatures or not sockets:
                return False
            self.signature = signatures[0]
            self.wayland_display = os.path.basename(sockets[0])
            done = self.hyprctl("-j", "monitors", check=False)
            return done.returncode == 0 and done.stdout.strip().startswith(b"[{")

        try:
            wait_until("Hyprland to answer hyprctl", answering, HYPRLAND_START_LIMIT, 0.5)
        except DesktopError as e:
            raise CompositorDown(str(e)) from None
        self.start_seconds = time.monotonic() - started

    # --- the environment of the programs under test ----------------------

    def env(self, **extra):
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.path("home"),
            "XDG_CONFIG_HOME": self.path("home", ".config"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "WAYLAND_DISPLAY": self.wayland_display,
            "HYPRLAND_INSTANCE_SIGNATURE": self.signature,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "LANG": "C.UTF-8",
        }
        env.update(extra)
        return env

    def hyprctl(self, *args, check=True):
        """hyprctl with `args`. A compositor busy drawing under emulation can
        miss hyprctl's own deadline (status 6); every use here is
        idempotent, so such a call is made again, for HYPRCTL_PATIENCE
        seconds: on a slow emulated processor one frame of the frozen
        overlays has been seen to keep it from answering for several."""
        deadline = time.monotonic() + HYPRCTL_PATIENCE
        while True:
            done = self.tool("hyprctl", *args, check=False)
            if done.returncode != 6 or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        if done.returncode == 6:
            if not check:
                return done
            raise CompositorStarved(f"hyprctl {' '.join(args)}: " + (
                done.stderr + done.stdout).decode(errors="replace").strip())
        if check and done.returncode != 0:
            raise DesktopError(f"hyprctl {' '.join(args)} exited with {done.returncode}: "
                               + (done.stderr + done.stdout).decode(errors="replace"))
        if check and args[0] in ("dispatch", "eval", "output") \
                and done.stdout.strip() not in (b"ok", b""):
            raise DesktopError(f"hyprctl {' '.join(args)}: {done.stdout.decode(errors='replace')}")
        return done

    def query(self, kind):
        return json.loads(self.hyprctl("-j", kind).stdout)

    def monitors(self):
        return self.query("monitors")

    def dispatch(self, lua):
        return self.hyprctl("dispatch", lua)

    def output_box(self, name):
        """The output's logical (x, y, width, height) as the layout has it."""
        (pw, ph), (x, y), scale = OUTPUTS[name]
        if name == "HEADLESS-1" and self.headless_transform % 2:
            pw, ph = ph, pw
        return x, y, pw // scale, ph // scale

    def quarters(self, name):
        """The output's backdrop as four logical (x, y, width, height,
        colour), in BACKDROP's order."""
        ox, oy, w, h = self.output_box(name)
        scale = OUTPUTS[name][2]
        fx, fy = BACKDROP_SPLIT[name]
        # Where backdrop.py splits its buffer, in the output's pixels.
        sx, sy = int(w * scale * fx) / scale, int(h * scale * fy) / scale
        return [(ox + (sx if n % 2 else 0), oy + (sy if n // 2 else 0),
                 w - sx if n % 2 else sx, h - sy if n // 2 else sy, colour)
                for n, colour in enumerate(BACKDROP[name])]

    def backdrop_at(self, x, y):
        """The backdrop's colour at logical (x, y)."""
        for name in OUTPUTS:
            for qx, qy, qw, qh, colour in self.quarters(name):
                if qx <= x < qx + qw and qy <= y < qy + qh:
                    return colour
        raise ValueError(f"({x}, {y}) is on no output")

    def wait_for_background(self, timeout=60):
        """Every quarter of the backdrop shows, free of windows and
        overlays, at a point near each output's corners."""
        for name in OUTPUTS:
            x, y, w, h = self.output_box(name)
            for px, py in ((x + 5, y + 5), (x + w - 6, y + 5), (x + 5, y + h - 6),
                           (x + w - 6, y + h - 6)):
                wait_until(f"{name}'s backdrop at ({px}, {py})",
                           lambda: self.pixel(px, py) == self.backdrop_at(px, py), timeout, 0.2)

    def clipboard(self, mime="image/png"):
        return self.tool("wl-paste", "--no-newline", "--type", mime).stdout

    def clipboard_types(self):
        return self.tool("wl-paste", "--list-types", check=False).stdout.decode().split()

    def clear_notifications(self):
        if os.path.exists(self.notifications_path):
            os.truncate(self.notifications_path, 0)

    def layers(self):
        """The namespaces of every mapped layer surface."""
        found = []
        for monitor in self.query("layers").values():
            for level in monitor.get("levels", {}).values():
                found += [layer.get("namespace", "") for layer in level]
        return found

    # --- windows ------------------------------------------------------------

    def client(self, cls):
        for c in self.query("clients"):
            if c.get("class") == cls:
                return c
        return None

    def open_window(self, cls, colour, recolour=None, text=None):
        """Opens a foot terminal of one solid colour with its text cursor
        hidden; the window rule for `cls` places it. With `recolour`, the
        window turns that colour once recolour_trigger(cls) exists, and its
        Wayland traffic goes to window_trace(cls). With `text`, as (a file,
        its colour), the terminal shows the file's content in a large font
        from its top left corner, inside a margin of `colour`, and the wait
        is for that colour to show too."""
        def hex_of(c):
            return "".join(f"{v:02x}" for v in c)

        script = "printf '\\033[?25l'; "
        foreground, font = colour, []
        if text:
            path, foreground = text
            font = ["-o", "font=monospace:size=14", "-o", "pad=16x16"]
            script += f"cat '{path}'; "
        if recolour:
            trigger = self.recolour_trigger(cls)
            script += (f"while [ ! -e {trigger} ]; do sleep 0.05; done; "
                       f"printf '\\033]11;#{hex_of(recolour)}\\007\\033]10;#{hex_of(recolour)}\\007'; ")
        script += "exec sleep 3600"
        env = self.env(WAYLAND_DEBUG="1") if recolour else self.env()
        if recolour:
            # One window's traffic per file: recolour() reads this one's.
            try:
                os.remove(self.window_trace(cls))
            except FileNotFoundError:
                pass
        proc = self._spawn(
            ["foot", "--app-id", cls, "-o", f"colors-dark.background={hex_of(colour)}",
             "-o", f"colors-dark.foreground={hex_of(foreground)}", "-o", "colors-dark.alpha=1.0",
             *font, "sh", "-c", script], env,
            os.path.basename(self.window_trace(cls)) if recolour else "foot.log")
        place = WINDOWS.get(cls)
        try:
            client = self._wait_for_window(proc, cls, colour, place)
            if text:
                self._wait_for_ink(cls, foreground)
            return proc, client
        except BaseException:
            self.close_window(proc, cls, mapped=False)
            raise

    def _wait_for_window(self, proc, cls, colour, place):

        def placed():
            if proc.poll() is not None:
                raise DesktopError(f"foot exited with {proc.returncode}:\n"
                                   + self.log_tail("foot.log"))
            c = self.client(cls)
            if not c or not c.get("mapped"):
                return None
            return (place is None or c["at"] + c["size"] == list(place)) and c

        client = wait_until(f"{cls} to be mapped at {place}", placed, 120, 0.3)
        if place:
            self.wait_for_colour(cls, colour)
        return client

    def _wait_for_ink(self, cls, ink):
        x, y, w, h = WINDOWS[cls]

        def drawn():
            picture = self.tool("grim", "-g", f"{x},{y} {w}x{h}", "-t", "ppm", "-").stdout
            pixels = picture[-w * h * 3:]
            at = pixels.find(bytes(ink))
            while at >= 0 and at % 3:
                at = pixels.find(bytes(ink), at + 1)
            return at >= 0

        wait_until(f"{cls}'s text to be drawn", drawn, 90, 0.5)

    def recolour_trigger(self, cls):
        return self.path("work", f"recolour-{cls}")

    def window_trace(self, cls):
        return self.path("logs", f"foot-{cls}.wayland")

    def recolour(self, cls):
        """Turns the window its new colour and waits until it has handed
        the compositor the picture of it: the first buffer its window's
        surface commits after the trigger."""
        trace = self.window_trace(cls)
        offset = os.path.getsize(trace)
        with open(self.recolour_trigger(cls), "w"):
            pass

        def committed():
            with open(trace, errors="replace") as f:
                head = f.read(offset)
                return new_picture_committed(toplevel_surface(head), f.read())

        wait_until(f"{cls} to commit its new colour", committed, 60, 0.1)

    def visible_box(self, cls):
        """The part of the window rule's rectangle for `cls` inside the
        layout, as (left, top, right, bottom), inclusive."""
        x, y, w, h = WINDOWS[cls]
        return (max(x, 0), max(y, 0), min(x + w, LAYOUT_EXTENT[0]) - 1,
                min(y + h, LAYOUT_EXTENT[1]) - 1)

    def wait_for_colour(self, cls, colour, timeout=90):
        # Two opposite corners, moved in along the diagonal past the rounding
        # (where the window's own pixels begin): a window still growing into
        # place, or still holding its old colour, fails one of them.
        left, top, right, bottom = self.visible_box(cls)
        left, top, right, bottom = (left + self.rounding, top + self.rounding,
                                    right - self.rounding, bottom - self.rounding)
        seen = []

        def shows():
            seen[:] = [self.pixel(px, py) for px, py in ((left, top), (right, bottom))]
            return all(p == colour for p in seen)

        try:
            wait_until(f"{cls} to show #{bytes(colour).hex()}", shows, timeout, 0.2)
        except DesktopError as e:
            raise DesktopError(f"{e}; its corners show "
                               + ", ".join("#" + bytes(p).hex() for p in seen)) from None

    def close_window(self, proc, cls, mapped=True):
        stop(proc, 20)
        self._daemons.remove(proc)
        try:
            os.remove(self.recolour_trigger(cls))
        except FileNotFoundError:
            pass
        if mapped:
            wait_until(f"{cls} to close", lambda: self.client(cls) is None, 30, 0.3)
        if mapped and cls in WINDOWS:
            # A closing window is still drawn, fading or shrinking, after the
            # compositor has dropped it from its list, its middle last; the
            # next case must not find it there.
            left, top, right, bottom = self.visible_box(cls)
            centre = ((left + right) // 2, (top + bottom) // 2)
            seen = []

            def gone():
                seen[:] = [self.pixel(*centre)]
                return seen[0] == self.backdrop_at(*centre)

            try:
                wait_until(f"{cls} to fade out", gone, 30, 0.2)
            except DesktopError as e:
                raise DesktopError(f"{e}; its middle {centre} shows #{bytes(seen[0]).hex()}") \
                    from None

    def set_headless_transform(self, transform, scale=2, mode="800x600"):
        """HEADLESS-1 turned by `transform`; with `scale` and `mode`, made
        another size too (output_box knows only the usual one)."""
        self.hyprctl("eval", headless_rule(transform, scale, mode))
        self.headless_transform = transform
        width, height = (int(n) for n in mode.split("x"))
        wait_until(f"HEADLESS-1 at transform {transform}, {mode} at scale {scale}", lambda: any(
            m["name"] == "HEADLESS-1" and m["transform"] == transform and m["scale"] == scale
            and (m["width"], m["height"]) == (width, height)
            for m in self.monitors()), 30, 0.3)

    @contextlib.contextmanager
    def selection_unfaded(self):
        """slurp's overlay goes without a fade while in this block. Under
        emulation each frame of Virtual-1 costs about 2 s, and the fade is
        a second frame right when window mode asks for the monitors: that
        query would miss lumencrop's 3 s limit for reasons of the test bed
        alone."""
        self.hyprctl("eval", "lumencrop_selection_unfaded:set_enabled(true)")
        try:
            yield
        finally:
            self.hyprctl("eval", "lumencrop_selection_unfaded:set_enabled(false)")

    def focus_window(self, cls):
        self.dispatch(f'hl.dsp.focus({{ window = "class:^{cls}$" }})')
        wait_until(f"{cls} to be focused",
                   lambda: self.query("activewindow").get("class") == cls, 20, 0.2)

    def focus_output(self, name):
        self.dispatch(f'hl.dsp.focus({{ monitor = "{name}" }})')
        wait_until(f"{name} to be focused",
                   lambda: any(m["name"] == name and m["focused"] for m in self.monitors()),
                   20, 0.2)

    # --- running lumencrop ----------------------------------------------

    def run(self, args, interact=None, env=None, timeout=120):
        """Runs lumencrop with its output going to files (wl-copy's clipboard
        server keeps standard error open long after lumencrop has ended).
        `interact(proc)` drives the input while it runs."""
        return Result.as_text(*self.run_bytes(args, interact, env, timeout))

    def run_bytes(self, args, interact=None, env=None, timeout=120):
        """As run, with the status and both streams' bytes as they came.
        lumencrop's hyprctl goes through the queries wrapper."""
        env = dict(env or self.env())
        env["PATH"] = f"{self._queries_wrapper()}:{env['PATH']}"
        return self._run_to_files(LUMENCROP + args, env, interact, timeout)

    # A query of lumencrop's that the compositor left unanswered is the
    # compositor's sign of starvation, seen by the test bed rather than read
    # from lumencrop's output. lumencrop gives hyprctl 3 s (a stalled
    # compositor was seen to miss that while the probe's own hyprctl did not
    # time out) and ends the query's whole process group at its limit, so
    # such a query has an "asked" line and no "answered" one. One that
    # hyprctl itself gave up on (status 6) counts too.
    QUERIES_WRAPPER = """#!/bin/sh
echo "asked $$ $*" >>'%(log)s'
/usr/bin/hyprctl "$@"
status=$?
echo "answered $$ $status" >>'%(log)s'
exit $status
"""

    def _queries_wrapper(self):
        bin_dir = self.path("work", "queries-bin")
        wrapper = os.path.join(bin_dir, "hyprctl")
        if not os.path.exists(wrapper):
            os.makedirs(bin_dir, exist_ok=True)
            with open(wrapper, "w") as f:
                f.write(self.QUERIES_WRAPPER % {"log": self.queries_log()})
            os.chmod(wrapper, 0o755)
        return bin_dir

    def queries_log(self):
        return self.path("records", "queries.log")

    def queries_mark(self):
        """Where the queries log ends now."""
        try:
            return os.path.getsize(self.queries_log())
        except FileNotFoundError:
            return 0

    def unanswered_queries(self, since):
        """lumencrop's hyprctl queries, asked after the queries log's mark
        `since` and over by now, that the compositor did not answer in time."""
        try:
            with open(self.queries_log(), "rb") as f:
                f.seek(since)
                lines = f.read().decode(errors="replace").splitlines()
        except FileNotFoundError:
            return []
        asked, answered = {}, {}
        for line in lines:
            word, pid, rest = (line.split(" ", 2) + ["", ""])[:3]
            (asked if word == "asked" else answered if word == "answered" else {})[pid] = rest
        return [query for pid, query in asked.items()
                if answered.get(pid) in (None, "6") and not self._alive(pid)]

    @staticmethod
    def _alive(pid):
        try:
            os.kill(int(pid), 0)
            return True
        except (ProcessLookupError, ValueError):
            return False
        except PermissionError:
            return True

    def traced_env(self, program, trace):
        """The environment of the programs under test, with `program`
        replaced on PATH by a wrapper that logs its Wayland traffic
        (WAYLAND_DEBUG) into `trace`."""
        bin_dir = self.path("work", "traced-bin")
        os.makedirs(bin_dir, exist_ok=True)
        wrapper = os.path.join(bin_dir, program)
        with open(wrapper, "w") as f:
            f.write(f"#!/bin/sh\nWAYLAND_DEBUG=1 exec /usr/bin/{program} \"$@\" 2>>'{trace}'\n")
        os.chmod(wrapper, 0o755)
        return self.env(PATH=f"{bin_dir}:/usr/bin:/bin")

    def wait_for_layer(self, namespace, proc=None, present=True, timeout=180):
        def seen():
            if proc is not None and proc.poll() is not None:
                raise DesktopError(f"lumencrop ended (status {proc.returncode}) while waiting "
                                   f"for the {namespace} layer")
            return (namespace in self.layers()) == present

        wait_until(f"the {namespace} layer to {'appear' if present else 'go'}", seen,
                   timeout, 0.1)

    def drag(self, start, end):
        self.input.drag(start, end, LAYOUT_EXTENT)

    def click(self, x, y):
        self.input.click(x, y, LAYOUT_EXTENT)

    def move_pointer(self, x, y):
        self.input.move(x, y, LAYOUT_EXTENT)
