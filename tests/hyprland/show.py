"""Inside the guest: one run of lumencrop on the desktop for a first look.
Opens a window, makes the selection with the virtual pointer for the
interactive modes, runs `lumencrop MODE [OPTIONS]` and leaves the PNG, the
standard streams and the notifications in results/."""

import json
import os
import shutil

from desktop import WINDOWS

GREEN = (0x2E, 0x8B, 0x57)


def run(d, report, results, args):
    mode = args[0] if args else ""
    cls = "lumencrop-probe"
    x, y, w, h = WINDOWS[cls]
    d.open_window(cls, GREEN)
    d.focus_window(cls)
    shots = d.path("shots")
    has_dir = any(a in ("-o", "--output-dir") or a.startswith("--output-dir=") for a in args)
    run_args = list(args) if has_dir else list(args) + ["-o", shots]

    def interact(proc):
        if mode not in ("region", "window", "output"):
            return
        d.wait_for_layer("selection", proc)
        if mode == "region":  # half of the window and the desktop beside it
            d.drag((x + w // 2, y + h // 2), (x + w + 199, y + h + 149))
        elif mode == "window":
            d.click(x + w // 2, y + h // 2)
        else:
            d.click(x + w // 2, y + h // 2)

    result = d.run(run_args, interact if "-h" not in args and "--help" not in args else None)
    saved = []
    if os.path.isdir(shots):
        for name in sorted(os.listdir(shots)):
            shutil.copy(os.path.join(shots, name), results)
            saved.append(name)
    clipboard = d.tool("wl-paste", "--list-types", check=False).stdout.decode().split()
    with open(os.path.join(results, "run.json"), "w") as f:
        json.dump({"status": result.status, "stdout": result.out, "stderr": result.err,
                   "saved": saved, "notifications": d.notifications(),
                   "clipboard_types": clipboard}, f)
    d.end_strays()
    return 0
