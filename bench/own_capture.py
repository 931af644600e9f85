"""Times lumencrop taking the picture itself (`--capture lumencrop`) against
lumencrop's encoder on grim's PPM (`--png-encoder lumencrop`) and the
capture alone (`grim -t ppm - > /dev/null`), each a whole-output
`region -g` saved and copied, on all cores and on two (`taskset -c 0,1`),
and measures the PNG sizes at each deflate level asked for against grim's
own PNG, so that the level can be chosen from sizes and times.

Usage: /usr/bin/python3 bench/own_capture.py PATH-TO-LUMENCROP [ROUNDS] [LEVELS]
  ROUNDS: counted rounds (default 10) after one uncounted round.
  LEVELS: comma-separated png_level values for --capture lumencrop
          (default 3,4).
With LUMENCROP_BENCH_EXISTING=WxH (or WxH@X,Y) the runs go to the Wayland
session of WAYLAND_DISPLAY as it is (a Hyprland session, such as the
guest's: tests/hyprland/testbed.py bench), with a WxH output at 0,0 (or at
X,Y); otherwise a headless sway session like the one of
bench/png_encoder.py is started at 3840x2160 with its photograph and
floating terminals (sway has no ext-image-copy-capture-v1: there
--capture lumencrop shows what the fallback to grim costs).

Each round runs every command in turn, so that a change in the machine's
load falls on all alike. Prints a Markdown table: each command's median
wall time (min to max) and the median of its rounds' ratio to (3), then the
sizes of the files."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import png_encoder as bed  # noqa: E402

SIZE = (3840, 2160)


def commands(lumencrop, geometry, folder, levels):
    runs = {}
    for level in levels:
        config = os.path.join(folder, f"own-{level}.toml")
        with open(config, "w") as f:
            f.write(f'capture = "lumencrop"\npng_level = {level}\n')
        runs[f"--capture lumencrop, level {level}"] = [
            lumencrop, "region", "-g", geometry, "--silent", "--config", config,
            "-o", os.path.join(folder, f"own-{level}"), "-f", "shot.png"]
    config = os.path.join(folder, "encoder.toml")
    with open(config, "w") as f:
        f.write('png_encoder = "lumencrop"\n')
    runs["--png-encoder lumencrop"] = [
        lumencrop, "region", "-g", geometry, "--silent", "--config", config,
        "-o", os.path.join(folder, "encoder"), "-f", "shot.png"]
    runs["grim -t ppm > /dev/null"] = [shutil.which("grim"), "-t", "ppm", "-g", geometry, "-"]
    return runs


def who_takes(env, command):
    """Who took the shot of `command`, from its debug log: lumencrop itself,
    or grim and why."""
    done = subprocess.run(command, env={**env, "LUMENCROP_LOG": "lumencrop::capture=debug",
                                        "NO_COLOR": "1"},
                          capture_output=True, text=True, check=True)
    reasons = [line.split("grim takes the shot: ", 1)[1]
               for line in (done.stdout + done.stderr).splitlines()
               if "grim takes the shot: " in line]
    return f"grim ({reasons[0]})" if reasons else "lumencrop itself"


def measure(env, lumencrop, size, rounds, levels, folder, clear, at=(0, 0)):
    geometry = f"{at[0]},{at[1]} {size[0]}x{size[1]}"
    runs = commands(lumencrop, geometry, folder, levels)
    own = next(command for name, command in runs.items() if name.startswith("--capture"))
    print(f"--capture lumencrop: the picture taken by {who_takes(env, own)}", flush=True)
    clear()
    rows = []
    log = os.path.join(folder, "runs.log")
    for cores in ("all", "0,1"):
        times = {name: [] for name in runs}
        with open(os.devnull, "wb") as null:
            for round_ in range(rounds + 1):
                for name, command in runs.items():
                    if cores != "all":
                        command = ["taskset", "-c", cores] + command
                    wall, _ = bed.timed(command, env, null, log)
                    clear()
                    if round_:
                        times[name].append(wall)
                print(f"  cores {cores}: round {round_}/{rounds}", file=sys.stderr, flush=True)
        base = times["grim -t ppm > /dev/null"]
        for name, values in times.items():
            ratios = [a / b for a, b in zip(values, base)]
            rows.append(f"| {cores} | {name} | {bed.spread(values)} | {bed.spread(ratios, 1, 2)} |")
    grim_png = os.path.join(folder, "grim.png")
    subprocess.run([shutil.which("grim"), "-g", geometry, grim_png], env=env, check=True)
    sizes = [("grim's own PNG", os.path.getsize(grim_png))]
    for level in levels:
        shot = os.path.join(folder, f"own-{level}", "shot.png")
        bed.check_png(shot, size)
        sizes.append((f"--capture lumencrop, level {level}", os.path.getsize(shot)))
    sizes.append(("--png-encoder lumencrop",
                  os.path.getsize(os.path.join(folder, "encoder", "shot.png"))))
    return rows, sizes


def report(rounds, rows, sizes):
    print(f"{rounds} rounds; median (min–max) ms; ratio: median of each round's to grim -t ppm\n")
    print("| cores | run | wall, ms | / grim -t ppm |")
    print("|---|---|---|---|")
    for row in rows:
        print(row)
    print("\n| file | bytes | / grim's PNG |")
    print("|---|---|---|")
    for name, size in sizes:
        print(f"| {name} | {size} | {size / sizes[0][1]:.3f} |")


def main():
    if len(sys.argv) not in (2, 3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    lumencrop = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) >= 3 else 10
    levels = [int(n) for n in (sys.argv[3] if len(sys.argv) == 4 else "3,4").split(",")]
    help_text = subprocess.run([lumencrop, "--help"], capture_output=True, text=True).stdout
    if "--capture" not in help_text:
        print(f"{lumencrop} has no --capture option", file=sys.stderr)
        return 1
    existing = os.environ.get("LUMENCROP_BENCH_EXISTING")
    if existing:
        shape, _, corner = existing.partition("@")
        size = tuple(int(n) for n in shape.split("x"))
        at = tuple(int(n) for n in corner.split(",")) if corner else (0, 0)
        with tempfile.TemporaryDirectory() as folder:
            env = dict(os.environ)
            clear = lambda: subprocess.run(["wl-copy", "--clear"], env=env)  # noqa: E731
            rows, sizes = measure(env, lumencrop, size, rounds, levels, folder, clear, at)
        report(rounds, rows, sizes)
        return 0
    bed.session.OUTPUTS = {"HEADLESS-1": (SIZE, (0, 0), 1, (0, 0, 0))}
    s = bed.Bench(lumencrop)
    s.start()
    try:
        geometry = f"0,0 {SIZE[0]}x{SIZE[1]}"
        bed.open_terminals(s, SIZE)
        bed.float_terminals(s, SIZE)
        s.wait_until_still(geometry)
        s.write_answers()

        def clear():
            s.clear_clipboard()
            s.end_strays()

        rows, sizes = measure(s.env(), lumencrop, SIZE, rounds, levels, s.path(), clear)
    finally:
        s.stop()
    report(rounds, rows, sizes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
