"""Times lumencrop writing the PNG itself (`png_encoder = "lumencrop"`: grim
sends a PPM on its standard output) against grim writing it (the default),
with the real grim and wl-copy, on one output of a headless sway session
(the one the real-tools tests use) at 3840x2160 and then, in a second
session, at 6144x3456, both at scale 1. Each size shows two desktops: a
photograph as wallpaper with four floating terminals full of text over it,
then the same four terminals tiled.

Usage: /usr/bin/python3 bench/png_encoder.py PATH-TO-LUMENCROP [ROUNDS]

On each desktop, ROUNDS rounds (default 10) after one uncounted round, each
running in turn:
  (1) lumencrop active-output, png_encoder = "lumencrop"
  (2) lumencrop active-output, the default configuration (grim's encoder)
  (3) grim -t ppm -g GEOMETRY - >/dev/null (the capture alone)
The clipboard is cleared after each lumencrop run, outside the timing.
With LUMENCROP_BENCH_AGAINST=OTHER-LUMENCROP, (2) is that other build with
png_encoder = "lumencrop" as well, to compare two builds' whole runs.
Prints a Markdown table: median wall time (min to max) of each; the median
(min to max) of the rounds' ratios (1)/(3), (1)/(2), and (1)/(2) in CPU time
(lumencrop with grim, which it waits for); the saved file sizes and their
ratio. The PNGs of (1) and (2) are checked (chunks, CRCs, inflated length).

Needs sway, swaybg, grim, wl-clipboard, foot and the photograph of Debian's
mate-backgrounds package; `hyprctl` is a stand-in that answers from files
written from the live session before each desktop is timed, as fast as the
real one would."""

import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zlib

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
WAYLAND = os.path.join(HERE, "..", "tests", "wayland")
sys.path.insert(0, WAYLAND)

import session  # noqa: E402
from desktop_base import PYTHON, DesktopError, die_with_parent, wait_until  # noqa: E402

SIZES = [(3840, 2160), (6144, 3456)]
WALLPAPER = "/usr/share/backgrounds/mate/nature/Garden.jpg"
# (background, foreground, what the terminal shows); each ends on a full screen.
TERMINALS = [
    ("1d1f21", "c5c8c6", "seq 100000 200000 | xargs -n 19"),
    ("fdf6e3", "586e75", "ls -lR /usr/share 2>/dev/null | tail -n 600"),
    ("282a36", "f8f8f2", "od -A x -t x1z -w28 /usr/bin/sway | head -n 600"),
    ("002b36", "93a1a1", "dpkg -l | tail -n 600"),
]
# Floating places, as fractions of the output: x, y, width, height. They
# overlap a little and leave the wallpaper showing around them.
FLOATING = [
    (0.04, 0.06, 0.42, 0.40),
    (0.52, 0.10, 0.42, 0.38),
    (0.10, 0.52, 0.40, 0.40),
    (0.56, 0.54, 0.38, 0.40),
]
QUERIES = ["monitors", "activeworkspace", "activewindow", "clients"]
APP_ID = "bench-terminal"


class Bench(session.Session):
    """The test bed's session with the photograph as wallpaper and a
    hyprctl that answers from files."""

    def _outputs_config(self):
        lines = []
        for name, ((w, h), (x, y), scale, _) in session.OUTPUTS.items():
            lines.append(f"output {name} resolution {w}x{h} position {x} {y} scale {scale} "
                         f"bg {WALLPAPER} fill")
        return "\n".join(lines)

    def _write_stand_ins(self):
        answers = self.path("answers")
        os.makedirs(answers, mode=0o755)
        stand_ins = {
            # A query with no answer written falls back to the live one.
            "hyprctl": f'if [ "$#" = 2 ] && [ "$1" = -j ] && [ -f "{answers}/$2.json" ]; then\n'
                       f'  exec /bin/cat "{answers}/$2.json"\nfi\n'
                       f'printf "%s\\n" "$*" >> "{answers}/unanswered.log"\n'
                       f'exec {PYTHON} {os.path.join(WAYLAND, "hyprctl.py")} "$@"\n',
            "notify-send": "exit 0\n",
        }
        for name, body in stand_ins.items():
            path = self.path("bin", name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)

    def write_answers(self):
        for query in QUERIES:
            answer = self.tool(PYTHON, os.path.join(WAYLAND, "hyprctl.py"), "-j", query).stdout
            with open(self.path("answers", query + ".json"), "wb") as f:
                f.write(answer)

    def unanswered(self):
        try:
            with open(self.path("answers", "unanswered.log")) as f:
                return sorted(set(f.read().split("\n")) - {""})
        except FileNotFoundError:
            return []

    def wait_for_background(self, timeout=10):
        # The photograph is not one colour: wait until two far points differ.
        (w, h), _, _, _ = next(iter(session.OUTPUTS.values()))
        wait_until("the wallpaper",
                   lambda: self.pixel(w // 4, h // 4) != self.pixel(3 * w // 4, 3 * h // 4),
                   timeout)

    def screen(self, geometry):
        return self.tool("grim", "-t", "ppm", "-g", geometry, "-", timeout=60).stdout

    def wait_until_still(self, geometry, timeout=60):
        """Waits until two captures a second apart are the same."""
        deadline = time.monotonic() + timeout
        before = self.screen(geometry)
        while True:
            time.sleep(1)
            now = self.screen(geometry)
            if now == before:
                return
            if time.monotonic() > deadline:
                raise DesktopError("the screen kept changing")
            before = now


def open_terminals(s, size):
    pixels = max(14, size[1] // 108)  # 20 px at 2160 lines, 32 at 3456
    for n, (background, foreground, command) in enumerate(TERMINALS):
        proc = subprocess.Popen(
            ["foot", "--app-id", f"{APP_ID}-{n}", "-o", f"font=monospace:pixelsize={pixels}",
             "-o", f"colors.background={background}", "-o", f"colors.foreground={foreground}",
             "sh", "-c", f"printf '\\033[?25l'; {command}; exec sleep 3600"],
            env=s.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        s._daemons.append(proc)  # ended with the session, not as a stray
    wait_until("the terminals to open",
               lambda: sum(v.get("app_id", "").startswith(APP_ID) for v in s.views())
               == len(TERMINALS), 30)


def float_terminals(s, size):
    w, h = size
    for n, (fx, fy, fw, fh) in enumerate(FLOATING):
        s.swaymsg(f'[app_id="^{APP_ID}-{n}$"] floating enable, '
                  f"resize set {round(fw * w)} {round(fh * h)}, "
                  f"move absolute position {round(fx * w)} {round(fy * h)}")


def tile_terminals(s):
    for n in range(len(TERMINALS)):
        s.swaymsg(f'[app_id="^{APP_ID}-{n}$"] floating disable')


def timed(command, env, stdout, log):
    """Wall seconds and CPU seconds (the command's and its waited-for
    children's) of one run."""
    with open(log, "ab") as err:
        started = time.perf_counter()
        proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=err, preexec_fn=die_with_parent)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - started
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        with open(log, errors="replace") as f:
            tail = f.read()[-2000:]
        raise DesktopError(f"{' '.join(command)} exited with {proc.returncode}:\n{tail}")
    return wall, usage.ru_utime + usage.ru_stime


def check_png(path, size):
    """Checks a PNG's signature, chunk CRCs, size and inflated length."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise DesktopError(f"{path}: not a PNG signature")
    at, idat, header, kinds = 8, [], None, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise DesktopError(f"{path}: bad CRC in {kind!r}")
        kinds.append(kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + length
    if kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or header is None:
        raise DesktopError(f"{path}: chunks {kinds}")
    width, height, depth, colour, _, _, interlace = header
    if (width, height) != size or depth != 8 or interlace != 0:
        raise DesktopError(f"{path}: header {header}, expected {size}")
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    pixels = zlib.decompress(b"".join(idat))
    stride = 1 + width * channels
    if len(pixels) != height * stride:
        raise DesktopError(f"{path}: {len(pixels)} bytes inflated, expected {height * stride}")
    if any(pixels[y * stride] > 4 for y in range(height)):
        raise DesktopError(f"{path}: a row has an unknown filter")


def spread(values, scale=1000, digits=0):
    return (f"{statistics.median(values) * scale:.{digits}f} "
            f"({min(values) * scale:.{digits}f}–{max(values) * scale:.{digits}f})")


def measure(s, lumencrop, size, rounds, desktop):
    env = s.env()
    geometry = f"0,0 {size[0]}x{size[1]}"
    # With LUMENCROP_BENCH_AGAINST, column (2) is that other build with our
    # encoder too: the same work by two builds, in turn.
    against = os.environ.get("LUMENCROP_BENCH_AGAINST")
    configs = {"lumencrop": 'png_encoder = "lumencrop"\n',
               "grim": 'png_encoder = "lumencrop"\n' if against else ""}
    commands = {}
    for encoder, text in configs.items():
        config = s.path(f"{encoder}.toml")
        with open(config, "w") as f:
            f.write(text)
        program = against if against and encoder == "grim" else lumencrop
        commands[encoder] = [program, "active-output", "--silent", "--config", config,
                             "-o", s.path(f"shots-{encoder}"), "-f", "shot.png"]
    grim = [shutil.which("grim"), "-t", "ppm", "-g", geometry, "-"]
    log = s.path("logs", "runs.log")
    times = {k: [] for k in ("lumencrop", "grim", "ppm")}
    cpu = {k: [] for k in ("lumencrop", "grim")}
    with open(os.devnull, "wb") as null:
        for round_ in range(rounds + 1):
            # Every one in turn, so a change in the machine's load falls on
            # all of them alike; the first round warms the caches.
            for encoder in ("lumencrop", "grim"):
                shot = s.path(f"shots-{encoder}", "shot.png")
                if os.path.exists(shot):
                    os.remove(shot)
                wall, used = timed(commands[encoder], env, null, log)
                if not os.path.exists(shot):
                    raise DesktopError(f"{' '.join(commands[encoder])} saved no {shot}")
                s.clear_clipboard()
                s.end_strays()  # the clipboard server wl-copy left
                if round_:
                    times[encoder].append(wall)
                    cpu[encoder].append(used)
            wall, _ = timed(grim, env, null, log)
            if round_:
                times["ppm"].append(wall)
            print(f"  {size[0]}x{size[1]} {desktop}: round {round_}/{rounds}",
                  file=sys.stderr, flush=True)
    sizes = {}
    for encoder in configs:
        shot = s.path(f"shots-{encoder}", "shot.png")
        check_png(shot, size)
        sizes[encoder] = os.path.getsize(shot)
    ratio = lambda a, b: [x / y for x, y in zip(a, b)]  # noqa: E731
    return (f"| {size[0]}x{size[1]} | {desktop} | {spread(times['lumencrop'])} | "
            f"{spread(times['grim'])} | {spread(times['ppm'])} | "
            f"{spread(ratio(times['lumencrop'], times['ppm']), 1, 2)} | "
            f"{spread(ratio(times['lumencrop'], times['grim']), 1, 2)} | "
            f"{spread(ratio(cpu['lumencrop'], cpu['grim']), 1, 2)} | "
            f"{sizes['lumencrop'] / 1e6:.2f} MB | {sizes['grim'] / 1e6:.2f} MB | "
            f"{sizes['lumencrop'] / sizes['grim']:.3f} |")


def sitting(lumencrop, size, rounds):
    session.OUTPUTS = {"HEADLESS-1": (size, (0, 0), 1, (0, 0, 0))}
    s = Bench(lumencrop)
    s.start()
    rows = []
    try:
        geometry = f"0,0 {size[0]}x{size[1]}"
        open_terminals(s, size)
        for desktop, arrange in (("wallpaper, 4 floating terminals",
                                  lambda: float_terminals(s, size)),
                                 ("4 tiled terminals", lambda: tile_terminals(s))):
            arrange()
            s.wait_until_still(geometry)
            s.write_answers()
            rows.append(measure(s, lumencrop, size, rounds, desktop))
        unanswered = s.unanswered()
        if unanswered:
            print(f"  hyprctl queries answered live (slower): {unanswered}", file=sys.stderr)
    finally:
        s.stop()
    return rows


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    lumencrop = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 10
    missing = [p for p in ("sway", "swaybg", "grim", "wl-copy", "foot")
               if shutil.which(p) is None]
    if not os.path.exists(WALLPAPER):
        missing.append(f"{WALLPAPER} (package mate-backgrounds)")
    if missing:
        print("missing: " + ", ".join(missing), file=sys.stderr)
        return 1
    help_text = subprocess.run([lumencrop, "--help"], capture_output=True, text=True).stdout
    if "--png-encoder" not in help_text:
        print(f"{lumencrop} has no --png-encoder option", file=sys.stderr)
        return 1
    rows = []
    for size in SIZES:
        rows += sitting(lumencrop, size, rounds)
    print(f"{rounds} rounds; median (min–max); ratios are the medians of each round's ratio\n")
    print("| screen | desktop | (1) lumencrop encoder, ms | (2) grim encoder, ms "
          "| (3) grim -t ppm, ms | (1)/(3) | (1)/(2) | (1)/(2) CPU | PNG (1) | PNG (2) "
          "| size (1)/(2) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
