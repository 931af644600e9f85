#!/usr/bin/env python3
"""Runs the same command lines with two lumencrop binaries, each run in a
fresh home among the end-to-end tests' recording stand-ins, and compares
what the world sees of each run: the programs started in order, their
arguments, a digest of each one's standard input, the environment they got,
lumencrop's standard output and standard error, its exit status, and the
files it left in the home. A restructuring that claims to change nothing
must print "identical" for every case.

    bench/compare_builds.py OLD_BINARY NEW_BINARY [STAND_INS]

STAND_INS is the lumencrop_stand_ins helper (build/tests/lumencrop_stand_ins
by default), which writes the stand-ins of tests/support into a directory.
Each run's temporary directory is written as <ROOT> and each dated name's
stamp as <DATE> before comparing, so that two runs a second apart compare
equal. Exits 1 when any case differs, after printing every difference.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time

MONITORS = json.dumps([
    {"id": 0, "name": "DP-1", "description": "Left", "x": 0, "y": 0, "width": 1920,
     "height": 1080, "scale": 1.0, "transform": 0, "focused": True,
     "activeWorkspace": {"id": 1, "name": "1"}},
    {"id": 1, "name": "HDMI-A-1", "description": "Right", "x": 1920, "y": 0, "width": 2560,
     "height": 1440, "scale": 1.25, "transform": 0, "focused": False,
     "activeWorkspace": {"id": 4, "name": "4"}},
])
CLIENTS = json.dumps([
    {"at": [10, 20], "size": [300, 400], "workspace": {"id": 1, "name": "1"},
     "stableId": "18000000", "title": "Editor", "class": "code", "focusHistoryID": 1,
     "mapped": True},
    {"at": [2000, 100], "size": [500, 300], "workspace": {"id": 4, "name": "4"},
     "stableId": "18000001", "title": "Shell", "class": "foot", "focusHistoryID": 0,
     "mapped": True},
])
ACTIVE_WINDOW = json.dumps({"at": [10, 20], "size": [300, 400], "stableId": "18000000",
                            "address": "0x18000000"})
ACTIVE_WORKSPACE = json.dumps({"id": 1, "name": "1", "monitor": "DP-1"})
# A PPM for our own encoder to read.
PPM = b"P6\n4 2\n255\n" + bytes(range(24))

EDITOR = 'edit_command = ["editor", "--new"]\n'
SHORT_RECORDING = "record_limit = 1\n"


def case(name, *args, config=None, setup=None, before=None):
    return {"name": name, "args": list(args), "config": config, "setup": setup or {},
            "before": before}


# Each mode, each group of options, the readers, the menu, a recording,
# usage errors, lookup errors, --check-config and --help.
CASES = [
    case("region", "region"),
    case("window", "window"),
    case("output", "output"),
    case("active-window", "active-window"),
    case("active-output", "active-output"),
    case("all-outputs", "all-outputs"),
    case("clipboard only", "region", "-c"),
    case("raw", "region", "--raw"),
    case("output dir and file name", "region", "-o", "shots", "-f", "mine.png"),
    case("print path", "region", "-p"),
    case("edit", "region", "-e", config=EDITOR),
    case("silent", "active-output", "-s"),
    case("freeze", "region", "-z"),
    case("delay", "active-window", "-d", "0"),
    case("cursor", "output", "--cursor"),
    case("geometry", "region", "-g", "5,6 70x80"),
    case("last region", "region", "--last-region", before=["region", "-c"]),
    case("monitor", "output", "-m", "HDMI-A-1"),
    case("window only", "active-window", "-w"),
    case("jpeg", "region", "-t", "jpeg", "-c"),
    case("configured keys", "region",
         config='image_type = "ppm"\npng_level = 3\njpeg_quality = 70\ncursor = true\n'
                'silent = true\ndate_format = "%Y"\nfreeze = true\nwindow_only = true\n'
                'remember_region = false\nnotif_timeout = 900\n'),
    case("our encoder", "region", "--png-encoder", "lumencrop", setup={"image.png": PPM}),
    case("our encoder, raw", "region", "--png-encoder", "lumencrop", "--raw",
         setup={"image.png": PPM}),
    case("ocr", "region", "--ocr"),
    case("ocr raw", "region", "--ocr", "--raw"),
    case("qr", "active-output", "--qr"),
    case("menu window", "window", "--menu"),
    case("menu output", "output", "--menu", "-c"),
    case("record to its limit", "region", "--record", "--audio", config=SHORT_RECORDING),
    case("record window", "active-window", "--record", config=SHORT_RECORDING),
    case("stop with nothing recording", "--stop"),
    case("usage: raw and clipboard", "region", "--raw", "-c"),
    case("usage: ocr and qr", "region", "--ocr", "--qr"),
    case("usage: ocr and file name", "region", "--qr", "-f", "x.png", "--ocr"),
    case("usage: delay and freeze", "region", "-z", "-d", "1"),
    case("usage: menu and geometry", "window", "--menu", "-g", "1,1 2x2"),
    case("usage: record and type", "region", "--record", "-t", "png"),
    case("usage: record and many", "region", "--record", "-c", "--raw", "--cursor", "-z"),
    case("usage: edit clipboard raw", "region", "-e", "-c", "--raw", "-p"),
    # Which pair is told, when a line breaks more than one rule.
    case("usage: raw with two file options", "region", "--raw", "-o", "d", "-p"),
    case("usage: qr with two file options", "region", "--qr", "-o", "d", "-p"),
    case("usage: audio alone", "region", "--audio"),
    case("usage: monitor in region", "region", "-m", "DP-1"),
    case("usage: window only in region", "region", "-w"),
    case("usage: menu in region", "region", "--menu"),
    case("usage: geometry in output", "output", "-g", "1,1 2x2"),
    case("usage: last region in window", "window", "--last-region"),
    case("usage: record all outputs", "all-outputs", "--record"),
    case("usage: unknown option", "region", "--bogus"),
    case("usage: no mode", "-c"),
    case("usage: bad type", "region", "-t", "gif"),
    case("usage: bad delay", "region", "-d", "700"),
    case("usage: bad geometry", "region", "-g", "1,1 0x2"),
    case("usage: check-config with a mode", "--check-config", "region"),
    case("usage: empty output dir", "region", "-o", ""),
    case("lookup: no such monitor", "output", "-m", "NOPE"),
    case("lookup: hyprctl fails", "active-window", setup={"hyprctl.activewindow.json": None}),
    case("lookup: slurp answers nothing", "region", setup={"slurp.out": b""}),
    case("edit without editor", "region", "-e"),
    case("config: bad toml", "region", config="silent = = true\n"),
    case("config: bad value", "region", config="png_level = 12\n"),
    case("check-config", "--check-config",
         config='silent = true\nsilnet = false\n[extra]\nx = 1\n'),
    case("help", "--help"),
    case("version", "--version"),
]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16] if data else "-"


def prepare(root, stand_ins, c):
    for d in ("bin", "log", "data", "home", "runtime", "config/lumencrop"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    subprocess.run([stand_ins, f"{root}/bin", f"{root}/log", f"{root}/data"], check=True)
    data = {"hyprctl.monitors.json": MONITORS, "hyprctl.clients.json": CLIENTS,
            "hyprctl.activewindow.json": ACTIVE_WINDOW,
            "hyprctl.activeworkspace.json": ACTIVE_WORKSPACE}
    data.update(c["setup"])
    for name, value in data.items():
        path = os.path.join(root, "data", name)
        if value is None:
            if os.path.exists(path):
                os.remove(path)
        else:
            write(path, value)
    if c["config"] is not None:
        write(f"{root}/config/lumencrop/config.toml", c["config"])
    return {"HOME": f"{root}/home", "PATH": f"{root}/bin", "NO_COLOR": "1",
            "XDG_RUNTIME_DIR": f"{root}/runtime", "XDG_CONFIG_HOME": f"{root}/config",
            "LANG": "C.UTF-8"}


def run(binary, args, env, cwd):
    # Both started under one name: help and usage errors show it.
    return subprocess.run(["lumencrop"] + args, executable=binary, env=env, cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


def calls(root):
    """The stand-ins started, in the order lumencrop started them."""
    starts = []
    for line in read(f"{root}/log/calls").decode().splitlines():
        tick, pid, name = line.split(" ", 2)
        starts.append((int(tick), int(pid), name))
    # As the stand-ins' own reader does: process ids count up within a
    # clock tick but wrap at pid_max, so a tick whose ids span more than
    # half the range has wrapped, and its low ids came last.
    pid_max = int(read("/proc/sys/kernel/pid_max") or b"0")
    span = {}
    for tick, pid, _ in starts:
        low, high = span.get(tick, (pid, pid))
        span[tick] = (min(low, pid), max(high, pid))
    starts = [(tick, pid + pid_max if pid_max and span[tick][1] - span[tick][0] > pid_max // 2
               and pid < pid_max // 2 else pid, name) for tick, pid, name in starts]
    starts.sort()
    seen = {}
    out = []
    for _, _, name in starts:
        n = seen.get(name, 0)
        seen[name] = n + 1
        pfx = f"{root}/log/{name}.{n}"
        args = read(f"{pfx}.args").split(b"\0")[:-1]
        env = sorted(e for e in read(f"{pfx}.env").split(b"\0") if e)
        stdin = normal(read(f"{pfx}.stdin"), root)
        out.append({"program": name, "args": args,
                    "stdin": stdin if len(stdin) < 200 else digest(stdin), "env": env})
    return out


def files(root):
    out = {}
    for top in ("home", "runtime"):
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                path = os.path.join(dirpath, name)
                out[os.path.relpath(path, root)] = digest(read(path))
    return out


STAMP = re.compile(rb"\d{4}-\d\d-\d\d-\d{6}")


def normal(value, root):
    """`value` with the run's own directory and dated stamps replaced."""
    if isinstance(value, bytes):
        return STAMP.sub(b"<DATE>", value.replace(root.encode(), b"<ROOT>"))
    if isinstance(value, str):
        return normal(value.encode(), root).decode(errors="replace")
    if isinstance(value, list):
        return [normal(v, root) for v in value]
    if isinstance(value, dict):
        return {normal(k, root): normal(v, root) for k, v in value.items()}
    return value


def observe(binary, stand_ins, c):
    with tempfile.TemporaryDirectory(prefix="lumencrop-compare-") as root:
        env = prepare(root, stand_ins, c)
        cwd = f"{root}/home"
        if c["before"]:
            run(binary, c["before"], env, cwd)
            os.remove(f"{root}/log/calls")
        result = run(binary, c["args"], env, cwd)
        # A program let go (a watcher, an opener) records itself shortly after.
        time.sleep(0.05)
        seen = {"status": result.returncode, "stdout": result.stdout, "stderr": result.stderr,
                "calls": calls(root), "files": files(root)}
        return normal(seen, root)


def differences(old, new):
    out = []
    for key in ("status", "stdout", "stderr", "files"):
        if old[key] != new[key]:
            out.append(f"  {key}: {old[key]!r}\n  {' ' * len(key)}  {new[key]!r}")
    if [c["program"] for c in old["calls"]] != [c["program"] for c in new["calls"]]:
        out.append(f"  order: {[c['program'] for c in old['calls']]}\n"
                   f"         {[c['program'] for c in new['calls']]}")
    else:
        for a, b in zip(old["calls"], new["calls"]):
            for key in ("args", "stdin", "env"):
                if a[key] != b[key]:
                    out.append(f"  {a['program']} {key}: {a[key]!r}\n"
                               f"  {' ' * len(a['program'])} {' ' * len(key)}  {b[key]!r}")
    return out


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    here = os.path.dirname(os.path.abspath(__file__))
    stand_ins = sys.argv[3] if len(sys.argv) == 4 else os.path.join(
        here, "..", "build", "tests", "lumencrop_stand_ins")
    failed = 0
    for c in CASES:
        a, b = observe(old, stand_ins, c), observe(new, stand_ins, c)
        diff = differences(a, b)
        programs = " ".join(x["program"] for x in a["calls"]) or "-"
        if diff:
            failed += 1
            print(f"DIFFERS   {c['name']}")
            print("\n".join(diff))
        else:
            print(f"identical {c['name']}: status {a['status']}, {programs}")
    print(f"{len(CASES)} command lines, {len(CASES) - failed} identical, {failed} differ")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
