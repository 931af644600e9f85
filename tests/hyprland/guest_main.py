"""Inside the guest, as the unprivileged user: runs the job the host put in
the shared folder against one desktop and writes what the host reads back
(report.txt, results/) into the folder's out/ directory.

Usage: python3 guest_main.py SHARE"""

import json
import os
import shutil
import sys
import time
import traceback

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop  # noqa: E402


def main():
    share = sys.argv[1]
    out = os.path.join(share, "out")
    with open(os.path.join(share, "job.json")) as f:
        job = json.load(f)
    results = os.path.join(out, "results")
    os.makedirs(results, exist_ok=True)
    report = open(os.path.join(out, "report.txt"), "w", buffering=1)
    desktop = Desktop()
    status = 1
    try:
        started = time.monotonic()
        desktop.start()
        report.write(f"Hyprland answered after {desktop.start_seconds:.1f} s, desktop ready "
                     f"after {time.monotonic() - started:.1f} s\n")
        if job["job"] == "test":
            import cases
            status = cases.run(desktop, report, results, job["args"])
        elif job["job"] == "record":
            import record
            status = record.run(desktop, report, results)
        elif job["job"] == "show":
            import show
            status = show.run(desktop, report, results, job["args"])
    except Exception:
        report.write("the desktop failed:\n" + traceback.format_exc())
        for name in ("hyprland.log", "foot.log", "notifications.log"):
            report.write(f"--- {name}\n{desktop.log_tail(name)}")
        status = 3  # the desktop itself, not a case (the host skips)
    finally:
        desktop.stop()
        report.close()
        # What a failure needs looking at: the desktop's logs and the shots.
        for sub in ("logs", "shots", "records"):
            if os.path.isdir(desktop.path(sub)):
                shutil.copytree(desktop.path(sub), os.path.join(out, sub), dirs_exist_ok=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
