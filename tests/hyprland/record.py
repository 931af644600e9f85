"""Inside the guest: records what the real compositor answers to the queries
lumencrop makes, in the states its tests care about, byte for byte as
hyprctl prints them. The host copies them into tests/fixtures/hyprland/."""

import os
import subprocess
import time

from desktop_base import wait_until

GREEN = (0x00, 0xFF, 0x00)
GREY = (0x80, 0x80, 0x80)


def hide_special(d):
    if any(m["specialWorkspace"]["name"] for m in d.monitors()):
        d.dispatch('hl.dsp.workspace.toggle_special("magic")')
    wait_until("no special workspace shown",
               lambda: not any(m["specialWorkspace"]["name"] for m in d.monitors()), 20, 0.3)


def run(d, report, results):
    def save(name, *query):
        data = d.hyprctl("-j", *query).stdout
        with open(os.path.join(results, name), "wb") as f:
            f.write(data)
        report.write(f"recorded {name} ({len(data)} bytes)\n")

    def step(what, action):
        try:
            action()
            report.write(f"done: {what}\n")
        except Exception as e:  # a state the compositor refuses is left out, not fatal
            report.write(f"FAILED: {what}: {e}\n")

    step("a floating window on Virtual-1", lambda: d.open_window("lumencrop-probe", GREEN))
    step("a fullscreen window on HEADLESS-1", lambda: (
        d.focus_output("HEADLESS-1"), d.open_window("lumencrop-full", GREY),
        d.focus_window("lumencrop-full"), d.dispatch("hl.dsp.window.fullscreen()")))
    step("a group with a hidden window", lambda: (
        d.focus_output("Virtual-1"), d.open_window("lumencrop-group-a", GREY),
        d.focus_window("lumencrop-group-a"), d.dispatch("hl.dsp.group.toggle()"),
        d.open_window("lumencrop-group-b", GREY)))
    # From the floating window, so that the new one joins no group.
    step("a window on a special workspace, not shown", lambda: (
        d.focus_window("lumencrop-probe"), d.open_window("lumencrop-special", GREY),
        d.focus_window("lumencrop-special"),
        d.dispatch('hl.dsp.window.move({ workspace = "special:magic" })'),
        hide_special(d)))
    step("HEADLESS-1 rotated", lambda: d.set_headless_transform(1))
    time.sleep(2)
    step("focus on the floating window", lambda: d.focus_window("lumencrop-probe"))
    for name, query in [("monitors.json", "monitors"), ("clients.json", "clients"),
                        ("activewindow.json", "activewindow"),
                        ("activeworkspace.json", "activeworkspace"),
                        ("workspaces.json", "workspaces"), ("layers.json", "layers")]:
        save(name, query)
    picker = subprocess.Popen(["hyprpicker", "-r", "-z"], env=d.env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until("hyprpicker's layer", lambda: "hyprpicker" in d.layers(), 60, 0.1)
        save("layers-frozen.json", "layers")
    finally:
        picker.terminate()
        picker.wait()
    step("an empty workspace focused", lambda: (
        d.dispatch("hl.dsp.focus({ workspace = 5 })"),
        wait_until("workspace 5", lambda: d.query("activeworkspace")["id"] == 5, 20, 0.2)))
    save("activewindow-none.json", "activewindow")
    save("activeworkspace-empty.json", "activeworkspace")
    save("monitors-empty.json", "monitors")
    with open(os.path.join(results, "versions.txt"), "w") as f:
        f.write(open("/versions.txt").read())
    d.end_strays()
    return 0
