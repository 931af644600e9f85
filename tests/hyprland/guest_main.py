"""Inside the guest, as the unprivileged user: runs the job the host put in
the shared folder and writes what the host reads back (report.txt, results/)
into the folder's out/ directory. The cases run on one desktop per look
(desktop.LOOKS), one after the other in this boot; the other jobs on the
flat one.

Usage: python3 guest_main.py SHARE"""

import json
import os
import shutil
import subprocess
import sys
import time
import traceback

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import LOOKS, LUMENCROP, CompositorDown, Desktop  # noqa: E402

DESKTOP_FAILED = 3  # the compositor did not come up, not a case (the host skips)
STARVED = 4
UNDER_TEST = ("hyprland", "hyprpicker", "grim", "slurp", "wl-clipboard", "wf-recorder")


def versions():
    """The image's versions of the programs under test, as dpkg listed
    them when the image was built."""
    try:
        with open("/versions.txt") as f:
            found = dict(line.split(None, 1) for line in f if line.strip())
    except OSError as e:
        return f"unknown ({e})"
    return ", ".join(f"{p} {found.get(p, '?').strip()}" for p in UNDER_TEST)


def start(desktop, report):
    started = time.monotonic()
    desktop.start()
    report.write(f"Hyprland answered after {desktop.start_seconds:.1f} s, desktop ready "
                 f"after {time.monotonic() - started:.1f} s\n")


def report_failure(desktop, report):
    report.write("the desktop failed:\n" + traceback.format_exc())
    for name in ("hyprland.log", "foot.log", "notifications.log"):
        report.write(f"--- {name}\n{desktop.log_tail(name)}")
    return DESKTOP_FAILED if isinstance(sys.exc_info()[1], CompositorDown) else 1


def keep(desktop, dest):
    """What a failure needs looking at: the desktop's logs and the shots."""
    for sub in ("logs", "shots", "records"):
        if os.path.isdir(desktop.path(sub)):
            shutil.copytree(desktop.path(sub), os.path.join(dest, sub), dirs_exist_ok=True)


def test(out, results, report, only, settle):
    try:
        import cases
    except Exception:
        report.write("the cases do not load:\n" + traceback.format_exc())
        return 1
    statuses = []
    for look, (description, _) in LOOKS.items():
        if not cases.selected(look, only):
            continue
        report.write(f"\n=== look {look}: {description} ===\n")
        desktop = Desktop(look)
        try:
            start(desktop, report)
            report.write("as Hyprland reports it: " + ", ".join(
                f"{name} {value}" for name, value in desktop.options.items()) + "\n")
        except Exception:
            status = report_failure(desktop, report)
            desktop.stop()
            keep(desktop, os.path.join(out, look))
            if status == DESKTOP_FAILED and not statuses:
                return DESKTOP_FAILED
            # An earlier desktop came up in this boot, or the failure is the
            # test bed's own (not the compositor's bring-up): a failure.
            statuses.append(1)
            continue
        try:
            statuses.append(cases.run(desktop, report, results, only,
                                      settle=settle and look == "flat"))
        except Exception:
            report.write("the test bed's own code failed:\n" + traceback.format_exc())
            statuses.append(1)
        finally:
            desktop.stop()
            keep(desktop, os.path.join(out, look))
    if not statuses:
        report.write(f"no case matches {only}\n")
        return 1
    return 1 if 1 in statuses else STARVED if STARVED in statuses else 0


def bench(share, desktop, report, args):
    """bench/own_capture.py on HEADLESS-1 made 3840x2160 at scale 1, its
    tables into the report. lumencrop is started through a shell script
    that runs it under the guest's loader, as the cases do."""
    # The backdrop's known pattern is drawn for the usual size only: the
    # benchmark's uncounted first round waits for the output instead.
    desktop.set_headless_transform(0, 1, "3840x2160")
    monitor = next(m for m in desktop.monitors() if m["name"] == "HEADLESS-1")
    os.makedirs(desktop.path("work"), exist_ok=True)
    program = desktop.path("work", "lumencrop")
    with open(program, "w") as f:
        f.write("#!/bin/sh\nexec " + " ".join(LUMENCROP) + ' "$@"\n')
    os.chmod(program, 0o755)
    env = desktop.env(LUMENCROP_BENCH_EXISTING=f"3840x2160@{monitor['x']},{monitor['y']}")
    env["PATH"] = "/usr/bin:/bin"
    done = subprocess.run([sys.executable, os.path.join(share, "bench", "own_capture.py"), program,
                           *args], env=env, capture_output=True, text=True)
    report.write(f"processors: {os.cpu_count()}\n{done.stdout}\n{done.stderr[-2000:]}\n")
    return done.returncode


def main():
    share = sys.argv[1]
    out = os.path.join(share, "out")
    with open(os.path.join(share, "job.json")) as f:
        job = json.load(f)
    results = os.path.join(out, "results")
    os.makedirs(results, exist_ok=True)
    report = open(os.path.join(out, "report.txt"), "w", buffering=1)
    report.write(f"under test: {versions()}\n")
    try:
        if job["job"] == "test":
            return test(out, results, report, job["args"], job.get("settle", False))
        desktop = Desktop()
        try:
            start(desktop, report)
            if job["job"] == "record":
                import record
                return record.run(desktop, report, results)
            if job["job"] == "bench":
                return bench(share, desktop, report, job["args"])
            import show
            return show.run(desktop, report, results, job["args"], job)
        except Exception:
            return report_failure(desktop, report)
        finally:
            desktop.stop()
            keep(desktop, out)
    finally:
        report.close()


if __name__ == "__main__":
    sys.exit(main())
