"""Times `lumencrop active-output --ocr --raw` on a 1920x1080 screen of
four tiled terminals full of text (the encoder benchmark's desktop, real
grim and tesseract) as it runs tesseract (OMP_THREAD_LIMIT=1 unless set)
and with OMP_THREAD_LIMIT=2; and tesseract alone on a PNG of the same
screen, with the threads OpenMP chooses and with one.

Usage: /usr/bin/python3 bench/ocr.py PATH-TO-LUMENCROP [ROUNDS]

ROUNDS rounds (default 5) after one uncounted round, each running every
setting in turn. Prints a Markdown table: median wall time (min to max),
CPU time of lumencrop and its children, and the characters read. Needs
what bench/png_encoder.py needs, and tesseract-ocr with its English data."""

import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import png_encoder as bench  # noqa: E402

SIZE = (1920, 1080)
# (what the row says, the command after the session's PNG is written,
# OMP_THREAD_LIMIT or None for unset)
SETTINGS = [("lumencrop --ocr (tesseract given OMP_THREAD_LIMIT=1)", "lumencrop", None),
            ("lumencrop --ocr, OMP_THREAD_LIMIT=2", "lumencrop", "2"),
            ("tesseract alone, OpenMP's own threads", "tesseract", None),
            ("tesseract alone, OMP_THREAD_LIMIT=1", "tesseract", "1")]


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    lumencrop = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    bench.session.OUTPUTS = {"HEADLESS-1": (SIZE, (0, 0), 1, (0, 0, 0))}
    s = bench.Bench(lumencrop)
    s.start()
    try:
        geometry = f"0,0 {SIZE[0]}x{SIZE[1]}"
        bench.open_terminals(s, SIZE)
        bench.tile_terminals(s)
        s.wait_until_still(geometry)
        s.write_answers()
        shot = s.path("work", "screen.png")
        with open(shot, "wb") as f:
            f.write(s.tool("grim", "-g", geometry, "-").stdout)
        commands = {"lumencrop": [lumencrop, "active-output", "--ocr", "--raw"],
                    "tesseract": ["tesseract", shot, "-", "-l", "eng"]}
        times = {name: [] for name, _, _ in SETTINGS}
        cpu = {name: [] for name, _, _ in SETTINGS}
        read = {}
        for round_ in range(rounds + 1):
            for name, program, limit in SETTINGS:
                env = s.env()
                env.pop("OMP_THREAD_LIMIT", None)
                if limit:
                    env["OMP_THREAD_LIMIT"] = limit
                before = os.times()
                started = time.monotonic()
                done = subprocess.run(commands[program], env=env, capture_output=True,
                                      timeout=300)
                wall = time.monotonic() - started
                after = os.times()
                if done.returncode != 0:
                    raise bench.DesktopError(f"{name}: {done.stderr.decode(errors='replace')}")
                if round_:
                    times[name].append(wall)
                    cpu[name].append((after.children_user - before.children_user)
                                     + (after.children_system - before.children_system))
                read[name] = len(done.stdout.decode(errors="replace").rstrip())
            print(f"  round {round_}/{rounds}", file=sys.stderr, flush=True)
    finally:
        s.stop()
    print(f"{rounds} rounds on {os.cpu_count()} cores; median (min–max)\n")
    print("| run | wall time | CPU | characters read |")
    print("|---|---|---|---|")
    for name, _, _ in SETTINGS:
        print(f"| {name} | {bench.spread(times[name])} ms | "
              f"{statistics.median(cpu[name]) * 1000:.0f} ms | {read[name]} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
