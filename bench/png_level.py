"""Times lumencrop's saves at grim's default PNG compression against
`png_level = 1` and `png_level = 0`, with the real grim and wl-copy, on one
3840x2160 output of a headless sway session (the one the real-tools tests
use) showing a desktop-like screen: tiled terminals full of text in several
colours over a coloured background.

Usage: /usr/bin/python3 bench/png_level.py PATH-TO-LUMENCROP [ROUNDS]
Prints a Markdown table: the median and best time of a whole
`lumencrop active-output` run and of grim alone over ROUNDS rounds
(default 10), and the size of the file."""

import os
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wayland"))

import session  # noqa: E402

SIZE = (3840, 2160)
BACKGROUND = (0x2E, 0x34, 0x40)
# (background, foreground, what the terminal shows)
TERMINALS = [
    ("1d1f21", "c5c8c6", "README.md"),
    ("fdf6e3", "586e75", "src/capture/driver.cpp"),
    ("282a36", "f8f8f2", "doc/lumencrop.1.scd"),
    ("002b36", "93a1a1", "tests/e2e/capture_test.cpp"),
    ("ffffff", "202020", "src/cli/command_line.cpp"),
    ("3b0a0a", "ffd7af", "src/compositor/layout.cpp"),
]
LEVELS = [None, 1, 0]  # None: no png_level, grim's own default


def open_terminals(s):
    root = os.path.abspath(os.path.join(HERE, ".."))
    for background, foreground, path in TERMINALS:
        # Long lines wrap and the text scrolls to its end, filling the pane.
        proc = subprocess.Popen(
            ["foot", "--app-id", "bench", "-o", f"colors.background={background}",
             "-o", f"colors.foreground={foreground}", "sh", "-c",
             f"printf '\\033[?25l'; cat '{os.path.join(root, path)}'; exec sleep 3600"],
            env=s.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        s._daemons.append(proc)  # ended with the session, not as a stray
    deadline = time.monotonic() + 30
    while sum(v.get("app_id") == "bench" for v in s.views()) < len(TERMINALS):
        if time.monotonic() > deadline:
            raise session.SessionError("the terminals did not open")
        time.sleep(0.1)
    time.sleep(2)  # let every terminal paint its text


def timed(command, env):
    started = time.monotonic()
    subprocess.run(command, env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    lumencrop = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 10
    if shutil.which("foot") is None:
        print("foot is not installed", file=sys.stderr)
        return 1
    session.OUTPUTS = {"HEADLESS-1": (SIZE, (0, 0), 1, BACKGROUND)}
    s = session.Session(lumencrop)
    s.start()
    try:
        open_terminals(s)
        env = s.env()
        geometry = f"0,0 {SIZE[0]}x{SIZE[1]}"
        commands = {}
        for level in LEVELS:
            config = s.path(f"level-{level}.toml")
            with open(config, "w") as f:
                f.write("" if level is None else f"png_level = {level}\n")
            level_args = [] if level is None else ["-l", str(level)]
            commands[level] = (
                [lumencrop, "active-output", "--silent", "--config", config,
                 "-o", s.path(f"shots-{level}"), "-f", "shot.png"],
                ["grim"] + level_args + ["-g", geometry, s.path("grim.png")])
        # Round by round, every level in turn, so that a change in the
        # machine's load falls on all of them alike.
        times = {level: ([], []) for level in LEVELS}
        for _ in range(rounds + 1):
            for level in LEVELS:
                whole, grim = commands[level]
                times[level][0].append(timed(whole, env))
                times[level][1].append(timed(grim, env))
            s.end_strays()  # the clipboard servers wl-copy left
        print(f"| png_level | lumencrop active-output | grim alone | file size |")
        print("|---|---|---|---|")
        for level in LEVELS:
            # The first round warms the caches and is left out.
            whole, grim = (sorted(t[1:]) for t in times[level])
            size = os.path.getsize(s.path(f"shots-{level}", "shot.png"))
            label = "not set (grim's default, 6)" if level is None else f"`{level}`"
            print(f"| {label} | {statistics.median(whole) * 1000:.0f} ms "
                  f"(best {whole[0] * 1000:.0f}) | {statistics.median(grim) * 1000:.0f} ms "
                  f"(best {grim[0] * 1000:.0f}) | {size / 1e6:.2f} MB |")
    finally:
        s.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
