"""lumencrop end to end in a headless sway session with the real grim, slurp,
wl-copy, wl-paste and notify-send; only hyprctl and hyprpicker are stand-ins.

Usage: /usr/bin/python3 session_test.py PATH-TO-LUMENCROP CAPTURE-BACKEND
CAPTURE-BACKEND is how the build has lumencrop's own capture: "module",
"linked" or "none" (the build says which).
Exits 0 when every case passes, 1 otherwise (a missing program included)."""

import json
import os
import signal
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import png  # noqa: E402
from desktop_base import (ShotAssertions, children, process_state,  # noqa: E402
                          processes_named, stop)
from session import (OUTPUTS, POINTER_COLOUR, POINTER_SIZE, VISIBLE_CURSOR_THEME,  # noqa: E402
                     WINDOW_APP_ID, WINDOW_RECT, Session)
from virtual_input import KEY_ESC  # noqa: E402

LUMENCROP = None
CAPTURE_BACKEND = None
GREEN = (0x00, 0xFF, 0x00)
BLUE = OUTPUTS["HEADLESS-1"][3]
RED = OUTPUTS["HEADLESS-2"][3]
WHITE = (0xFF, 0xFF, 0xFF)
BLACK = (0x00, 0x00, 0x00)


class RealSession(ShotAssertions, unittest.TestCase):
    session = None

    @classmethod
    def setUpClass(cls):
        cls.session = Session(LUMENCROP)
        try:
            cls.session.start()
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def setUp(self):
        s = self.session
        s.clear_records()
        s.clear_clipboard()
        s.swaymsg("focus", "output", "HEADLESS-1")
        self.shots = s.path("shots", self.id().rsplit(".", 1)[1])
        self.window = None

    def tearDown(self):
        s = self.session
        if self.window:
            s.close_window(self.window)
        for name, (_, _, scale, _) in OUTPUTS.items():
            s.swaymsg("output", name, "transform", "normal", "scale", str(scale))
        # Whatever a run left behind (a hyprpicker that was not killed, the
        # clipboard server) ends here; the cases check for it themselves.
        s.clear_clipboard()
        s.end_strays()
        s.wait_for_background()

    # --- helpers -------------------------------------------------------

    def assert_saved_notification(self, path):
        records = self.session.notifications()
        self.assertEqual(len(records), 1, records)
        n = records[0]
        self.assertEqual((n["app_name"], n["summary"], n["body"], n["expire_timeout"]),
                         ("lumencrop", "Screenshot", f"Saved to <i>{path}</i>", 5000))
        self.assertEqual(n["app_icon"], path)

    def assert_freeze_ended(self):
        """One hyprpicker was started with "-r" "-z" and is gone, reaped by
        lumencrop (an unreaped one would linger here as a zombie)."""
        pickers = self.session.records("hyprpicker.")
        self.assertEqual(len(pickers), 1, pickers)
        with open(pickers[0]) as f:
            self.assertEqual(f.read(), "-r\n-z\n")
        pid = int(pickers[0].rsplit(".", 1)[1])
        self.assertIsNone(process_state(pid), "hyprpicker is still there (state "
                          f"{process_state(pid)}) after lumencrop ended")

    def drag(self, start, end):
        def interact(proc):
            self.session.wait_for_overlay(proc)
            self.session.input.drag(start, end, self.session.layout_extent())
        return interact

    def click(self, x, y):
        def interact(proc):
            self.session.wait_for_overlay(proc)
            self.session.input.click(x, y, self.session.layout_extent())
        return interact

    # --- cases ---------------------------------------------------------

    def test_region_drag_is_saved_copied_and_announced(self):
        result = self.session.run(["region", "-o", self.shots],
                                  self.drag((100, 200), (399, 499)))
        self.assert_succeeded(result)
        path, data = self.saved_file()
        self.assert_image(data, (300, 300), BLUE)
        self.assertEqual(self.session.clipboard(), data)
        self.assert_saved_notification(path)

    def test_last_region_takes_the_dragged_rectangle_again(self):
        result = self.session.run(["region", "-o", self.shots], self.drag((100, 200), (399, 499)))
        self.assert_succeeded(result)
        _, first = self.saved_file()
        again = self.session.path("shots", "last-region-again")
        result = self.session.run(["region", "--last-region", "-o", again])
        self.assert_succeeded(result)
        names = os.listdir(again)
        self.assertEqual(len(names), 1, names)
        with open(os.path.join(again, names[0]), "rb") as f:
            self.assertEqual(png.rgb(f.read()), png.rgb(first))
        self.assertEqual(png.size(first), (300, 300))

    def test_ocr_copies_the_line_on_screen(self):
        line = "Lumencrop reads this line"
        self.window = self.session.open_window(WHITE, text=(line, BLACK))
        x, y, w, h = WINDOW_RECT
        result = self.session.run(["region", "--geometry", f"{x},{y} {w}x{h}", "--ocr"])
        self.assert_succeeded(result)
        self.assertEqual(self.session.clipboard_text(), line)
        self.assertEqual([(n["summary"], n["body"]) for n in self.session.notifications()],
                         [("Text copied", line)])

    def test_qr_copies_the_code_on_screen(self):
        s = self.session
        payload = "https://example.org/lumencrop?shot=1&size=2"
        code = s.path("work", "code.png")
        s.tool("qrencode", "-s", "8", "-m", "4", "-o", code, payload)
        s.swaymsg("output", "HEADLESS-1", "bg", code, "center", "#ffffff")
        try:
            s.wait_until("the code on HEADLESS-1", lambda: s.pixel(5, 5) == WHITE, 10)
            result = s.run(["region", "--geometry", "660,240 600x600", "--qr", "--raw"])
            self.assertEqual((result.status, result.out, result.err), (0, payload + "\n", ""))
            self.assertEqual(s.notifications(), [])
        finally:
            s.swaymsg("output", "HEADLESS-1", "bg", "#%02x%02x%02x" % BLUE, "solid_color")
            s.wait_until("HEADLESS-1's colour back", lambda: s.pixel(5, 5) == BLUE, 10)

    def test_qr_code_that_reads_as_an_option_is_the_text_and_the_body(self):
        # "--version" given to notify-send before its options would have
        # printed notify-send's version instead of showing a notification.
        s = self.session
        payload = "--version"
        code = s.path("work", "option-code.png")
        s.tool("qrencode", "-s", "8", "-m", "4", "-o", code, "--", payload)
        s.swaymsg("output", "HEADLESS-1", "bg", code, "center", "#ffffff")
        try:
            s.wait_until("the code on HEADLESS-1", lambda: s.pixel(5, 5) == WHITE, 10)
            result = s.run(["region", "--geometry", "660,240 600x600", "--qr"])
            self.assertEqual((result.status, result.out, result.err), (0, "", ""))
            self.assertEqual(s.clipboard_text(), payload)
            self.assertEqual([(n["summary"], n["body"]) for n in s.notifications()],
                             [("Code copied", payload)])
        finally:
            s.swaymsg("output", "HEADLESS-1", "bg", "#%02x%02x%02x" % BLUE, "solid_color")
            s.wait_until("HEADLESS-1's colour back", lambda: s.pixel(5, 5) == BLUE, 10)

    def test_clipboard_only_region_writes_nothing_under_home_or_the_working_folder(self):
        s = self.session

        def listing():
            seen = {}
            for top in (s.path("home"), s.path("work")):
                for folder, dirs, files in os.walk(top):
                    for name in dirs + files:
                        path = os.path.join(folder, name)
                        info = os.lstat(path)
                        seen[path] = (info.st_size, info.st_mtime_ns)
            return seen

        before = listing()
        result = s.run(["region", "-c", "-s"], self.drag((100, 200), (399, 499)))
        self.assert_succeeded(result)
        self.assert_image(s.clipboard(), (300, 300), BLUE)
        self.assertEqual(listing(), before)
        # The rectangle is kept, in the session's runtime folder.
        with open(os.path.join(s.runtime_dir, "lumencrop", "last-region")) as f:
            self.assertEqual(f.read(), "100,200 300x300\n")

    def test_output_click_captures_the_scaled_output_in_pixels(self):
        result = self.session.run(["output", "-o", self.shots], self.click(2000, 100))
        self.assert_succeeded(result)
        _, data = self.saved_file()
        self.assert_image(data, (1280, 720), RED)

    def test_window_click_captures_that_window(self):
        self.window = self.session.open_window(GREEN)
        x, y, w, h = WINDOW_RECT
        result = self.session.run(["window", "-o", self.shots],
                                  self.click(x + w // 2, y + h // 2))
        self.assert_succeeded(result)
        _, data = self.saved_file()
        self.assert_image(data, (w, h), GREEN)
        self.assertEqual(self.hyprctl_calls(), [["-j", "monitors"], ["-j", "clients"],
                                                ["-j", "monitors"]])

    def test_window_chosen_from_a_menu_captures_that_window(self):
        """Two windows; a menu (a stand-in that records what it is offered
        and picks the second line) chooses one of them by its title."""
        s = self.session
        menu = s.path("bin", "fuzzel")
        with open(menu, "w") as f:
            f.write('#!/bin/sh\nr="$LUMENCROP_STAND_IN_RECORDS"\n'
                    'printf "%s\\n" "$@" > "$r/menu.args"\n'
                    'cat > "$r/menu.in"\nsed -n 2p "$r/menu.in"\n')
        os.chmod(menu, 0o755)
        self.addCleanup(os.remove, menu)
        # The first window moved out of the second's place.
        first = s.open_window(WHITE, title="first window")
        self.addCleanup(s.close_window, first)
        s.swaymsg(f'[title="first window"]', "move", "absolute", "position", "50", "50")
        self.window = s.open_window(GREEN, title="second window")

        result = s.run(["window", "--menu", "-o", self.shots])
        self.assert_succeeded(result)
        with open(s.path("records", "menu.args")) as f:
            self.assertEqual(f.read(), "--dmenu\n--prompt\nWindow\n")
        with open(s.path("records", "menu.in"), encoding="utf-8") as f:
            offered = f.read().splitlines()
        self.assertEqual(sorted(offered), [f"{t} \u2014 {WINDOW_APP_ID} [1]"
                                           for t in ("first window", "second window")])
        colour = WHITE if offered[1].startswith("first") else GREEN
        _, data = self.saved_file()
        self.assert_image(data, WINDOW_RECT[2:], colour)

    def test_active_window_captures_the_focused_window_while_frozen(self):
        self.window = self.session.open_window(GREEN)
        self.session.swaymsg("focus", "output", "HEADLESS-2")
        self.session.swaymsg(f"[app_id={WINDOW_APP_ID}]", "focus")
        result = self.session.run(["active-window", "--freeze", "-o", self.shots])
        self.assert_succeeded(result)
        path, data = self.saved_file()
        self.assert_image(data, WINDOW_RECT[2:], GREEN)
        self.assert_saved_notification(path)
        self.assert_freeze_ended()

    def test_active_output_follows_focus_scale_and_rotation(self):
        cases = [("HEADLESS-1", "normal", (1920, 1080), BLUE),
                 ("HEADLESS-2", "normal", (1280, 720), RED),
                 ("HEADLESS-2", "90", (720, 1280), RED)]
        for name, transform, size, colour in cases:
            with self.subTest(output=name, transform=transform):
                self.session.swaymsg("output", name, "transform", transform)
                self.session.swaymsg("focus", "output", name)
                shots = os.path.join(self.shots, f"{name}-{transform}")
                result = self.session.run(["active-output", "-o", shots, "-f", "shot.png"])
                self.assert_succeeded(result)
                with open(os.path.join(shots, "shot.png"), "rb") as f:
                    self.assert_image(f.read(), size, colour)

    def test_all_outputs_captures_both_outputs_in_one_image(self):
        # At one scale for both outputs grim copies pixels unscaled, so every
        # colour is exact (scaling up blends the edges): 1920x1080 and
        # 1280x720 side by side. Below the smaller output no output shows
        # anything, and the image is transparent there.
        self.session.swaymsg("output", "HEADLESS-2", "scale", "1")
        self.session.wait_for_background()
        result = self.session.run(["all-outputs", "-o", self.shots])
        self.assert_succeeded(result)
        path, data = self.saved_file()
        (w1, h1), _, _, _ = OUTPUTS["HEADLESS-1"]
        (w2, h2), _, _, _ = OUTPUTS["HEADLESS-2"]
        self.assertEqual(png.size(data), (w1 + w2, h1))
        blue, red, nothing = BLUE + (255,), RED + (255,), (0, 0, 0, 0)

        def row(y):
            return ((blue, w1), (red if y < h2 else nothing, w2))

        wrong = png.first_wrong_row(data, row)
        self.assertIsNone(wrong, f"row {wrong} is not {row(wrong or 0)}")
        self.assertEqual(self.session.clipboard(), data)
        self.assert_saved_notification(path)
        self.assertEqual(self.hyprctl_calls(), [["-j", "monitors"]])

    def test_own_capture_falls_back_to_grim_with_the_same_pixels(self):
        # sway 1.7 lacks ext-image-copy-capture-v1: with --capture lumencrop
        # grim takes each shot, the debug log says why, and the file holds
        # the pixels of grim's own run, at scale 1 and 2. A build without
        # the backend gives the same pixels for its own reason.
        reason = ("this lumencrop was built without its Wayland capture backend"
                  if CAPTURE_BACKEND == "none"
                  else "the compositor does not offer ext-image-copy-capture-v1")
        for name, region in [("scale-1", "100,200 300x300"), ("scale-2", "1930,10 200x100")]:
            with self.subTest(region=region):
                args = ["region", "-g", region, "-f", "shot.png"]
                plain_dir = os.path.join(self.shots, name, "grim")
                own_dir = os.path.join(self.shots, name, "own")
                self.assert_succeeded(self.session.run(args + ["-o", plain_dir]))
                env = self.session.env(LUMENCROP_LOG="lumencrop::capture=debug")
                own = self.session.run(args + ["-o", own_dir, "--capture", "lumencrop"], env=env)
                self.assertEqual((own.status, own.err), (0, ""), own.out)
                self.assertIn(f"grim takes the shot: {reason}\n", own.out)
                with open(os.path.join(plain_dir, "shot.png"), "rb") as f:
                    plain = f.read()
                with open(os.path.join(own_dir, "shot.png"), "rb") as f:
                    data = f.read()
                self.assertEqual(png.size(data), png.size(plain))
                self.assertEqual(png.rgb(data), png.rgb(plain))

    def test_cursor_asks_grim_for_the_pointer(self):
        """Only --cursor gives grim "-c", before the rectangle. The headless
        renderer draws the pointer into every frame, "-c" or not, so no pixel
        here can tell whether grim was asked for it: the check is what grim
        received. The pixels show that the real grim takes the arguments as
        given and that the pointer lands where it is."""
        self.window = self.session.open_window(GREEN, cursor_theme=VISIBLE_CURSOR_THEME)
        x, y, w, h = WINDOW_RECT
        px, py = 100, 80  # the pointer's hotspot, inside the window
        self.session.input.move(x + px, y + py, self.session.layout_extent())
        self.session.wait_until("the pointer over the window",
                                lambda: self.session.pixel(x + px + 1, y + py + 1)
                                == POINTER_COLOUR)
        self.session.swaymsg(f"[app_id={WINDOW_APP_ID}]", "focus")
        geometry = f"{x},{y} {w}x{h}"
        for options, before in (([], []), (["--cursor"], ["-c"])):
            with self.subTest(options=options):
                for path in self.session.records("grim."):
                    os.remove(path)
                shot = os.path.join(self.shots, "shot.png")
                result = self.session.run(["active-window", *options, "-o", self.shots,
                                           "-f", "shot.png"])
                self.assert_succeeded(result)
                self.assertEqual(self.grim_calls(), [before + ["-g", geometry, shot]])
        with open(shot, "rb") as f:
            data = f.read()
        self.assertEqual(png.size(data), (w, h))
        green, pointer = GREEN + (255,), POINTER_COLOUR + (255,)

        def row(n):
            if py <= n < py + POINTER_SIZE:
                return ((green, px), (pointer, POINTER_SIZE), (green, w - px - POINTER_SIZE))
            return ((green, w),)

        wrong = png.first_wrong_row(data, row)
        self.assertIsNone(wrong, f"row {wrong} is not {row(wrong or 0)}: {png.describe(data)}")

    def test_clipboard_only_copies_without_saving(self):
        self.session.swaymsg("focus", "output", "HEADLESS-2")
        result = self.session.run(["active-output", "--clipboard-only", "-o", self.shots])
        self.assert_succeeded(result)
        self.assertFalse(os.path.exists(self.shots))
        self.assert_image(self.session.clipboard(), (1280, 720), RED)
        records = self.session.notifications()
        self.assertEqual([(n["summary"], n["body"], n["app_icon"]) for n in records],
                         [("Screenshot", "Copied to clipboard", "")])

    def test_grim_failing_halfway_leaves_the_clipboard_as_it_was(self):
        """A grim that dies after part of its image: the real wl-copy never
        sees the end of a half image, so wl-paste gives back what was there."""
        s = self.session
        # wl-copy's clipboard server keeps the streams it was given: none of
        # ours to wait on.
        subprocess.run(["wl-copy", "copied before the shot"], env=s.env(), timeout=10,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        half = s.path("half-grim")
        os.makedirs(half, exist_ok=True)
        grim = os.path.join(half, "grim")
        with open(grim, "w") as f:
            f.write('#!/bin/sh\n/usr/bin/grim "$@" | /usr/bin/head -c 1000\nexit 1\n')
        os.chmod(grim, 0o755)
        env = s.env()
        env["PATH"] = half + ":" + env["PATH"]
        result = s.run(["region", "-c", "--geometry", "100,100 200x200"], env=env)
        self.assertEqual((result.status, result.out, result.err),
                         (1, "", "Error: grim exited with exit status: 1\n"))
        self.assertEqual(s.clipboard_text(), "copied before the shot")
        self.assertEqual(s.notifications(), [])

    def test_raw_writes_the_selection_as_png_on_standard_output_only(self):
        result = self.session.run(["region", "--raw"], self.drag((100, 200), (399, 499)),
                                  binary=True)
        self.assertEqual((result.status, result.err), (0, b""))
        self.assert_image(result.out, (300, 300), BLUE)
        self.assertFalse(os.path.exists(self.session.path("home", "Screenshots")))
        pasted = self.session.tool("wl-paste", "--list-types", check=False)
        self.assertNotEqual(pasted.returncode, 0, "the clipboard was not left alone")
        self.assertEqual(self.session.notifications(), [])

    def test_caller_reading_pipes_is_answered_while_the_clipboard_server_runs(self):
        self.session.swaymsg("focus", "output", "HEADLESS-2")
        for args in (["active-output", "-o", self.shots, "-f", "shot.png"],
                     ["active-output", "--clipboard-only"]):
            with self.subTest(args=args):
                self.session.clear_clipboard()
                # The server lives until the clipboard next changes, which
                # nothing here does: pipes still open after 30 s fail the case.
                # The bound below is loose for a loaded machine; the capture
                # itself takes well under a second.
                result, seconds = self.session.run_through_pipes(args, timeout=30)
                self.assertEqual((result.status, result.out, result.err), (0, b"", b""))
                self.assertLess(seconds, 15, "the caller waited for the clipboard server")
                self.assertTrue(self.session.clipboard_servers(), "no clipboard server runs")
                self.assert_image(self.session.clipboard(), (1280, 720), RED)

    def test_escape_while_frozen_cancels_and_ends_the_freeze(self):
        def press_escape(proc):
            self.session.wait_for_overlay(proc)
            self.session.input.key(KEY_ESC)

        result = self.session.run(["region", "--freeze", "-o", self.shots], press_escape)
        self.assertEqual((result.status, result.out, result.err),
                         (1, "", "Error: selection cancelled\n"))
        self.assertFalse(os.path.exists(self.shots))
        self.assertEqual(self.session.notifications(), [])
        self.assert_freeze_ended()

    def test_run_succeeds_without_a_notification_server(self):
        empty_bus = self.session.start_bus()
        result = self.session.run(["active-output", "-o", self.shots],
                                  env=self.session.env(DBUS_SESSION_BUS_ADDRESS=empty_bus))
        # notify-send shares lumencrop's standard error and complains there;
        # lumencrop itself reports nothing.
        self.assertEqual((result.status, result.out), (0, ""), result)
        self.assertNotIn("Error: ", [line[:7] for line in result.err.splitlines()], result)
        _, data = self.saved_file()
        self.assert_image(data, (1920, 1080), BLUE)
        self.assertEqual(self.session.notifications(), [])

    def test_delay_counts_down_in_one_notification_closed_before_the_shot(self):
        started = time.monotonic()
        result = self.session.run(["active-output", "-d", "2", "-c"])
        self.assert_succeeded(result)
        records = self.session.notifications()
        self.assertEqual([(n["summary"], n["app_name"]) for n in records],
                         [("Screenshot in 2 s", "lumencrop"), ("Screenshot in 1 s", "lumencrop"),
                          ("Screenshot", "lumencrop")])
        first, second, shot = records
        # One notification, replaced in place, then closed by its id before
        # the shot was due; the shot's own comes after.
        self.assertEqual((first["replaces_id"], second["replaces_id"], second["id"]),
                         (0, first["id"], first["id"]))
        closes = self.session.notification_closes()
        self.assertEqual([c["id"] for c in closes], [first["id"]])
        self.assertLess(closes[0]["time"], started + 2)
        self.assertGreaterEqual(shot["time"], started + 2)
        self.assertEqual(shot["body"], "Copied to clipboard")

    def test_notification_actions_open_the_file_and_show_it_in_the_file_manager(self):
        """With notification_actions the run ends at once; clicking an action
        on the real notify-send's notification (the server emits
        ActionInvoked) makes lumencrop's watcher open the file with
        xdg-open, or ask the file manager on the bus to show it."""
        config = self.session.path("home", "actions.toml")
        with open(config, "w") as f:
            f.write("notification_actions = true\n")
        manager = self.session.start_file_manager()
        try:
            for action in ("default", "folder"):
                with self.subTest(action=action):
                    self.session.clear_records()
                    name = f"{action} shot,1.png"
                    result, _ = self.session.run_through_pipes(
                        ["active-output", "--config", config, "-o", self.shots, "-f", name],
                        timeout=30)
                    self.assertEqual((result.status, result.out, result.err), (0, b"", b""))
                    path = os.path.join(self.shots, name)
                    shown = self.session.wait_until(
                        "the notification", lambda: self.session.notifications())
                    self.assertEqual(len(shown), 1, shown)
                    self.assertEqual(shown[0]["actions"],
                                     ["default", "Open", "folder", "Show in folder"])
                    self.assertEqual(shown[0]["body"], f"Saved to <i>{path}</i>")
                    self.session.tool(
                        "dbus-send", "--session", "--print-reply",
                        "--dest=org.freedesktop.Notifications",
                        "/org/freedesktop/Notifications", "org.lumencrop.Test.InvokeAction",
                        f"uint32:{shown[0]['id']}", f"string:{action}")
                    if action == "default":
                        opened = self.session.wait_until(
                            "xdg-open", lambda: self.session.records("xdg-open."))
                        with open(opened[0]) as f:
                            self.assertEqual(f.read(), path + "\n")
                    else:
                        calls = self.session.wait_until("ShowItems", self.file_manager_calls)
                        uri = "file://" + urllib.parse.quote(path, safe="/")
                        self.assertEqual(calls, [{"uris": [uri], "startup_id": ""}])
                        self.assertEqual(self.session.records("xdg-open."), [])
                    # The watcher ends once the notification is closed.
                    self.session.wait_until("the watcher's end", self.watchers_ended)
        finally:
            stop(manager, 3)

    def test_recording_of_a_changing_region_stopped_by_stop_plays_its_colours(self):
        s = self.session
        colours = [(0xFF, 0x00, 0x00), GREEN, (0x00, 0x00, 0xFF), WHITE]
        region = (100, 100, 200, 100)

        def show_colours(proc):
            self.wait_for_recorder(proc)
            for colour in colours:
                s.swaymsg("output", "HEADLESS-1", "bg", "#%02x%02x%02x" % colour, "solid_color")
                s.wait_until("the new background", lambda: s.pixel(150, 150) == colour)
                time.sleep(0.5)  # what the recording shows: half a second each
            self.stopped = s.run(["--stop"])

        try:
            result = s.run(["region", "-g", "%d,%d %dx%d" % region, "--record", "-o", self.shots],
                           show_colours)
        finally:
            s.swaymsg("output", "HEADLESS-1", "bg", "#%02x%02x%02x" % BLUE, "solid_color")
            s.wait_for_background()
        self.assert_succeeded(result)
        self.assert_succeeded(self.stopped)
        path, frames = self.recorded_frames((200, 100))
        centres = {self.centre(frame, 200, 100) for frame in frames}
        for colour in colours:
            self.assertTrue(any(self.close(colour, seen) for seen in centres),
                            "#%02x%02x%02x not among the frames' colours %s" % (colour + (centres,)))
        self.assertEqual(s.tool("wl-paste", "--no-newline", "--type", "text/uri-list").stdout,
                         ("file://" + urllib.parse.quote(path) + "\r\n").encode())
        self.assertEqual([n["summary"] for n in s.notifications()], ["Recording", "Recording saved"])

    def test_recording_of_a_still_screen_stopped_by_stop_plays(self):
        s = self.session

        def stop(proc):
            self.wait_for_recorder(proc)
            self.stopped = s.run(["--stop"])

        result = s.run(["active-output", "--record", "-o", self.shots], stop)
        self.assert_succeeded(result)
        self.assert_succeeded(self.stopped)
        _, frames = self.recorded_frames((1920, 1080))
        centres = [self.centre(frame, 1920, 1080) for frame in frames]
        # Debian 12's wf-recorder, stopped on a still screen, now and then
        # ends the file with one black frame after the screen's own.
        if len(centres) > 1 and centres[-1] == BLACK:
            centres.pop()
        self.assertTrue(all(self.close(centre, BLUE) for centre in centres), centres)

    def wait_for_recorder(self, proc):
        """Until the recording has been announced and its file begun."""
        def begun():
            if proc.poll() is not None:
                raise AssertionError(f"lumencrop ended with {proc.returncode} while recording")
            names = os.listdir(self.shots) if os.path.isdir(self.shots) else []
            return (any(n["summary"] == "Recording" for n in self.session.notifications())
                    and any(os.path.getsize(os.path.join(self.shots, n)) > 0 for n in names))
        self.session.wait_until("the recording to begin", begun)

    def recorded_frames(self, size):
        """The one recording's path and its frames as RGB rows, checked to
        be of `size` and to decode."""
        names = os.listdir(self.shots)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"^\d{4}-\d{2}-\d{2}-\d{6}_lumencrop\.mp4$")
        path = os.path.join(self.shots, names[0])
        probe = self.session.tool("ffprobe", "-v", "error", "-select_streams", "v",
                                  "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                  path).stdout.decode().strip()
        self.assertEqual(probe, "%d,%d" % size)
        raw = self.session.tool("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-fps_mode",
                                "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-").stdout
        frame = size[0] * size[1] * 3
        self.assertGreater(len(raw), 0, "no frame decodes")
        self.assertEqual(len(raw) % frame, 0)
        return path, [raw[i:i + frame] for i in range(0, len(raw), frame)]

    @staticmethod
    def centre(frame, width, height):
        at = ((height // 2) * width + width // 2) * 3
        return tuple(frame[at:at + 3])

    @staticmethod
    def close(a, b):
        # The video's YUV takes a unit or two off a colour.
        return all(abs(x - y) <= 6 for x, y in zip(a, b))

    def watchers_ended(self):
        """Whether every notification watcher handed to the session has
        ended (a zombie until the session reaps it); false before one was."""
        watchers = processes_named("lumencrop-watch", [pid for pid, _ in children()])
        return bool(watchers) and all(process_state(pid) == "Z" for pid in watchers)

    def file_manager_calls(self):
        try:
            with open(self.session.path("records", "file_manager.jsonl")) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def grim_calls(self):
        """The argument lists of the grim runs recorded so far."""
        calls = []
        for path in self.session.records("grim."):
            with open(path) as f:
                calls.append(f.read().splitlines())
        return calls

    def hyprctl_calls(self):
        try:
            with open(self.session.path("records", "hyprctl.log")) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []


def _interrupt(signum, frame):
    raise KeyboardInterrupt(f"signal {signum}")


def main():
    global LUMENCROP, CAPTURE_BACKEND
    if len(sys.argv) != 3 or sys.argv[2] not in ("module", "linked", "none"):
        print(__doc__, file=sys.stderr)
        return 2
    LUMENCROP, CAPTURE_BACKEND = sys.argv[1:]
    signal.signal(signal.SIGTERM, _interrupt)
    started = time.monotonic()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(RealSession)
    try:
        result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    finally:
        # An interrupted run skips the class teardown; the session must
        # still end.
        if RealSession.session:
            RealSession.session.stop()
    print(f"\nwayland session: {result.testsRun} cases, {len(result.failures)} failed, "
          f"{len(result.errors)} errors, {time.monotonic() - started:.1f} s")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
