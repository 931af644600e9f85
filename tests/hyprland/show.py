"""Inside the guest: one run of lumencrop on the desktop for a first look.
Opens a window, makes the selection with the virtual pointer for the
interactive modes, runs `lumencrop MODE [OPTIONS]` and leaves in results/
what the host brings back: the saved files, the standard streams' bytes,
the clipboard's bytes and the notifications (run.json says which is which).
A folder given with -o/--output-dir is the host's: the run saves into a
folder of the guest's instead, which run.json names for the host to map.
The host's configuration (the file --config names, else the default one)
is put where the guest's run reads it, and the host's log filter is set."""

import base64
import json
import os
import shutil

from desktop_base import DesktopError
from desktop import WINDOWS

GREEN = (0x2E, 0x8B, 0x57)
OUTPUT_DIR = ("-o", "--output-dir")
def guest_args(args, shots, saves, config=None):
    """The arguments with the host's output folder, if any, swapped for
    `shots` (added when the run `saves` a file: those that do not refuse a
    folder), and the host's --config file, if any, for `config`."""
    out, at, given = [], 0, False
    while at < len(args):
        arg = args[at]
        if arg in OUTPUT_DIR and at + 1 < len(args):
            out += [arg, shots]
            at, given = at + 2, True
            continue
        if arg == "--config" and config and at + 1 < len(args):
            out += [arg, config]
            at += 2
            continue
        if arg.startswith("--output-dir="):
            out.append("--output-dir=" + shots)
            given = True
        elif arg.startswith("--config=") and config:
            out.append("--config=" + config)
        else:
            out.append(arg)
        at += 1
    if not given and saves:
        out += ["-o", shots]
    return out


def place_config(d, job):
    """Puts the host's configuration where the run reads it. Returns the
    guest's path for --config (None without one) and the guest paths to
    turn back into the host's."""
    given, host = job.get("config_given"), job.get("host_config")
    guest = d.path("work", "host-config", "config.toml") if given else \
        os.path.join(d.env()["XDG_CONFIG_HOME"], "lumencrop", "config.toml")
    if job.get("config") is not None:
        os.makedirs(os.path.dirname(guest), exist_ok=True)
        with open(guest, "wb") as f:
            f.write(base64.b64decode(job["config"]))
    elif not given and os.path.exists(guest):
        os.remove(guest)
    return (guest if given else None), ({guest: host} if host else {})


def run(d, report, results, args, job=None):
    mode = args[0] if args else ""
    cls = "lumencrop-probe"
    x, y, w, h = WINDOWS[cls]
    d.open_window(cls, GREEN)
    d.focus_window(cls)
    shots = d.path("shots")

    def interact(proc):
        if mode not in ("region", "window", "output"):
            return
        try:
            d.wait_for_layer("selection", proc)
        except DesktopError:
            if proc.poll() is not None:
                return  # lumencrop ended first: its own error is the answer
            raise
        if mode == "region":  # half of the window and the desktop beside it
            d.drag((x + w // 2, y + h // 2), (x + w + 199, y + h + 149))
        else:
            d.click(x + w // 2, y + h // 2)

    job = job or {}
    config, paths = place_config(d, job)
    help_asked = any(a in ("-h", "--help") for a in args)
    status, out, err = d.run_bytes(guest_args(args, shots, job.get("saves", True), config),
                                   None if help_asked else interact,
                                   env=d.env(**job.get("env", {})))
    saved = []
    if os.path.isdir(shots):
        for name in sorted(os.listdir(shots)):
            shutil.copy(os.path.join(shots, name), results)
            saved.append(name)
    with open(os.path.join(results, "stdout.bin"), "wb") as f:
        f.write(out)
    types = d.clipboard_types()
    clipboard = None
    if types:
        clipboard = "clipboard.bin"
        with open(os.path.join(results, clipboard), "wb") as f:
            f.write(d.clipboard(types[0]))
    with open(os.path.join(results, "run.json"), "w") as f:
        json.dump({"status": status, "stderr": err.decode(errors="replace"),
                   "shots": shots, "paths": paths, "saved": saved,
                   "notifications": d.notifications(),
                   "clipboard_types": types, "clipboard": clipboard}, f)
    d.end_strays()
    return 0
