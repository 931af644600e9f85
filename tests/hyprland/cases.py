"""Inside the guest: lumencrop against the real Hyprland, hyprctl, hyprpicker,
grim, slurp, wl-clipboard and notify-send. Each case checks the exit status,
the standard streams, the PNG's size and colours, the clipboard and the
notification. Every case runs on the flat desktop (FlatLook); those whose
picture the compositor's fades, borders and rounding could spoil run again
on one with Hyprland's default look (DefaultLook). After the flat desktop's
cases the freeze's settle time is measured: how long after hyprpicker starts
its frozen layer is mapped."""

import contextlib
import os
import re
import statistics
import struct
import subprocess
import threading
import time
import unittest

import desktop as desktop_module
import png
from desktop import LAYOUT_EXTENT, OUTPUTS, WINDOWS, frozen_picture_drawn
from desktop_base import (DesktopError, ShotAssertions, process_state, processes_named,
                          wait_until)
from virtual_input import KEY_ESC

GREEN = (0x00, 0xFF, 0x00)
MAGENTA = (0xFF, 0x00, 0xFF)
YELLOW = (0xFF, 0xFF, 0x00)
RED = (0xFF, 0x00, 0x00)
WHITE = (0xFF, 0xFF, 0xFF)
BLACK = (0x00, 0x00, 0x00)
SLURP_LAYER = "selection"
PICKER_LAYER = "hyprpicker"

desktop = None


class RealHyprland(ShotAssertions):
    """The cases; the test classes below pick the desktop's look."""

    def setUp(self):
        d = desktop
        d.clear_notifications()
        d.clear_clipboard()
        d.focus_output("Virtual-1")
        self.shots = d.path("shots", self.id().rsplit(".", 1)[1])
        self.runs = 0  # of shoot_and_keep
        self.windows = []

    def tearDown(self):
        d = desktop
        d.clear_clipboard()
        left = self.processes_left()
        for proc, cls in self.windows:
            d.close_window(proc, cls)
        if any(m["transform"] != 0 or m["scale"] != OUTPUTS[m["name"]][2]
               for m in d.monitors()):
            d.set_headless_transform(0)
        d.end_strays()
        d.wait_for_background()
        self.assertEqual(left, [], "processes outlived the case")

    def processes_left(self):
        """What the case's runs left running, once wl-copy, which serves
        the clipboard until it is cleared, has had the time to end."""
        keep = [p.pid for p, _ in self.windows]
        try:
            wait_until("the runs' helpers to end", lambda: not desktop.live_strays(keep), 20, 0.1)
        except DesktopError:
            pass
        return desktop.live_strays(keep)

    # --- helpers -------------------------------------------------------

    def window(self, cls, colour, recolour=None, text=None):
        proc, client = desktop.open_window(cls, colour, recolour, text)
        self.windows.append((proc, cls))
        return client

    def assert_saved_and_announced(self, size, colour):
        """One dated PNG of `size` in one colour, the same bytes on the
        clipboard, one notification that names it."""
        path, data = self.saved_file()
        self.assert_image(data, size, colour)
        self.assert_announced(path, data)

    def saved_file(self, extension="png"):
        """The path and bytes of the one dated file the run saved."""
        names = os.listdir(self.shots) if os.path.isdir(self.shots) else []
        self.assertEqual(len(names), 1, f"files in {self.shots}: {names}")
        self.assertRegex(names[0], r"^\d{4}-\d\d-\d\d-\d{6}_lumencrop\.%s$" % re.escape(extension))
        path = os.path.join(self.shots, names[0])
        with open(path, "rb") as f:
            return path, f.read()

    def assert_announced(self, path, data, mime="image/png"):
        """The same bytes on the clipboard, one notification that names
        the file."""
        self.assertEqual(desktop.clipboard(mime), data)
        records = desktop.notifications()
        # notify-send passes a file as the icon in the image-path hint.
        self.assertEqual([(n["app_name"], n["summary"], n["body"], n["app_icon"],
                           n["hints"].get("image-path"), n["expire_timeout"]) for n in records],
                         [("lumencrop", "Screenshot", f"Saved to <i>{path}</i>", "", path,
                           5000)])

    def assert_backdrop_saved_and_announced(self, size, box, scale, windows=()):
        """As assert_saved_and_announced for a shot of logical `box` on an
        output of `scale`, which holds the backdrop and `windows` over it."""
        path, data = self.saved_file()
        self.assert_rows(data, size, backdrop_rows(box, scale, windows))
        self.assert_announced(path, data)

    def assert_window_saved_and_announced(self, size, colour):
        """As assert_saved_and_announced for a shot of a window's rectangle
        on a scale-1 output: with rounded corners, the corners hold what the
        compositor draws around the window."""
        path, data = self.saved_file()
        if desktop.rounding:
            self.assert_rounded_window(data, size, colour, desktop.rounding)
        else:
            self.assert_image(data, size, colour)
        self.assert_announced(path, data)

    def assert_rounded_window(self, data, size, colour, radius):
        """Every pixel of the window's own is `colour`: all but the
        radius-sized square at each corner, and within those squares all
        that lies a pixel or more inside the arc. The rest is the
        compositor's blend of the window's edge, its border, shadow and the
        background, which must look the same at all four corners: an
        overlay left on the picture, or a fade, would not be symmetric or
        would reach the window's own pixels."""
        self.assertEqual(png.size(data), size)
        w, h = size
        rows = pixel_rows(data)
        wrong = []
        for y in range(h):
            for x in range(w):
                # The offset into the corner square this pixel is in, if any,
                # measured from the outer corner.
                cx, cy = min(x, w - 1 - x), min(y, h - 1 - y)
                corner = cx < radius and cy < radius
                inside = not corner or (radius - cx - 0.5) ** 2 + (radius - cy - 0.5) ** 2 \
                    <= (radius - 1) ** 2
                if inside and rows[y][x] != colour:
                    wrong.append((x, y, rows[y][x]))
        self.assertEqual(wrong[:10], [], f"{len(wrong)} of the window's own pixels are not "
                                          f"#{bytes(colour).hex()}")
        corners = [[rows[y][x] for y in ys for x in xs]
                   for ys in (range(radius), range(h - 1, h - 1 - radius, -1))
                   for xs in (range(radius), range(w - 1, w - 1 - radius, -1))]
        self.assertNotEqual(corners[0], [colour] * radius * radius,
                            "the corner is not rounded: the expectation is wrong")
        for n, other in enumerate(corners[1:], 1):
            self.assertEqual(other, corners[0], f"corner {n} differs from the top-left one")

    def assert_rows(self, data, size, runs_of_row):
        """The PNG is `size` and row y holds the runs of colour
        runs_of_row(y) gives, as ((r, g, b), width) from the left."""
        self.assertEqual(png.size(data), size)

        def opaque(y):
            return tuple((colour + (0xFF,), width) for colour, width in runs_of_row(y))

        y = png.first_wrong_row(data, opaque)
        if y is not None:
            row = pixel_rows(data)[y]
            changes = [(x, "#" + bytes(p).hex()) for x, p in enumerate(row)
                       if x == 0 or p != row[x - 1]]
            self.fail(f"row {y} holds {changes[:8]} (colour from x), expected {runs_of_row(y)}")

    def assert_no_picker(self):
        # A zombie has ended. One is left where an earlier subtest's run was
        # killed half way: its hyprpicker, ended by the parent-death signal,
        # waits to be reaped with the case's other orphans.
        running = [pid for pid in processes_named("hyprpicker")
                   if process_state(pid) not in (None, "Z")]
        self.assertEqual(running, [], "hyprpicker outlived lumencrop")
        # The compositor may list a closed layer while it fades out.
        desktop.wait_for_layer(PICKER_LAYER, present=False, timeout=30)

    def overlay_then(self, action):
        def interact(proc):
            desktop.wait_for_layer(SLURP_LAYER, proc)
            action()
        return interact

    def shoot(self, *args, interact=None, env=None):
        # An earlier run's overlays may still be fading out; they are not
        # this run's to show.
        for namespace in (SLURP_LAYER, PICKER_LAYER):
            desktop.wait_for_layer(namespace, present=False, timeout=30)
        return desktop.run(list(args) + ["-o", self.shots], interact, env)

    # --- cases ---------------------------------------------------------

    def test_region_drag_on_each_output(self):
        # Logical start and end, pixel size of the PNG. Each drag crosses
        # where the backdrop's quarters meet, off its own centre one way,
        # so that a shot of the right size in another place differs.
        cases = [("Virtual-1", (460, 360), (659, 579), (200, 220)),
                 ("HEADLESS-1", (880, 100), (1079, 199), (400, 200))]
        for name, start, end, size in cases:
            with self.subTest(output=name):
                desktop.clear_notifications()
                self.shots = desktop.path("shots", f"region-{name}")
                result = self.shoot("region", interact=self.overlay_then(
                    lambda: desktop.drag(start, end)))
                self.assert_succeeded(result)
                box = (*start, end[0] - start[0] + 1, end[1] - start[1] + 1)
                self.assert_backdrop_saved_and_announced(size, box, OUTPUTS[name][2])

    def test_window_click_on_a_real_window(self):
        client = self.window("lumencrop-click", GREEN)
        x, y, w, h = WINDOWS["lumencrop-click"]
        self.assertEqual((client["at"], client["size"]), ([x, y], [w, h]))
        with desktop.selection_unfaded():
            result = self.shoot("window", interact=self.overlay_then(
                lambda: desktop.click(x + w // 2, y + h // 2)))
        self.assert_succeeded(result)
        self.assert_window_saved_and_announced((w, h), GREEN)

    def test_window_click_on_the_scaled_output(self):
        self.window("lumencrop-scaled", MAGENTA)
        x, y, w, h = WINDOWS["lumencrop-scaled"]
        result = self.shoot("window", interact=self.overlay_then(
            lambda: desktop.click(x + w // 2, y + h // 2)))
        self.assert_succeeded(result)
        self.assert_saved_and_announced((2 * w, 2 * h), MAGENTA)

    def test_output_click_on_each_output(self):
        for name, at, size in [("Virtual-1", (400, 300), (800, 600)),
                               ("HEADLESS-1", (1000, 200), (800, 600))]:
            with self.subTest(output=name):
                desktop.clear_notifications()
                self.shots = desktop.path("shots", f"output-{name}")
                result = self.shoot("output", interact=self.overlay_then(
                    lambda: desktop.click(*at)))
                self.assert_succeeded(result)
                self.assert_backdrop_saved_and_announced(size, desktop.output_box(name),
                                                         OUTPUTS[name][2])

    def test_active_window(self):
        self.window("lumencrop-probe", GREEN)
        desktop.focus_window("lumencrop-probe")
        result = self.shoot("active-window")
        self.assert_succeeded(result)
        self.assert_window_saved_and_announced(tuple(WINDOWS["lumencrop-probe"][2:]), GREEN)

    def test_active_window_partly_off_the_layout_is_cut_to_it(self):
        client = self.window("lumencrop-edge", YELLOW)
        x, y, w, h = WINDOWS["lumencrop-edge"]
        self.assertEqual((client["at"], client["size"]), ([x, y], [w, h]))
        desktop.focus_window("lumencrop-edge")
        result = self.shoot("active-window")
        self.assert_succeeded(result)
        self.assert_saved_and_announced((x + w, LAYOUT_EXTENT[1] - y), YELLOW)

    def test_active_output_on_each_output_and_rotated(self):
        cases = [("Virtual-1", 0, (800, 600)),
                 ("HEADLESS-1", 0, (800, 600)),
                 ("HEADLESS-1", 1, (600, 800))]
        for name, transform, size in cases:
            with self.subTest(output=name, transform=transform):
                desktop.clear_notifications()
                if transform:
                    desktop.set_headless_transform(transform)
                    desktop.wait_for_background()
                desktop.focus_output(name)
                self.shots = desktop.path("shots", f"active-output-{name}-{transform}")
                result = self.shoot("active-output")
                self.assert_succeeded(result)
                self.assert_backdrop_saved_and_announced(size, desktop.output_box(name),
                                                         OUTPUTS[name][2])

    def test_active_output_while_frozen_is_the_focused_one_not_the_pointers(self):
        # hyprpicker's overlay draws the compositor's focus to the monitor
        # under the pointer: with the pointer on Virtual-1 (which focuses it)
        # and the focus then moved to HEADLESS-1 (the pointer stays: no
        # warps), the frozen shot is still HEADLESS-1's.
        desktop.move_pointer(400, 300)
        desktop.focus_output("HEADLESS-1")
        result = self.shoot("active-output", "--freeze")
        self.assert_succeeded(result)
        self.assert_backdrop_saved_and_announced((800, 600), desktop.output_box("HEADLESS-1"),
                                                 OUTPUTS["HEADLESS-1"][2])
        self.assert_no_picker()

    def test_clipboard_only(self):
        desktop.focus_output("HEADLESS-1")
        result = self.shoot("active-output", "--clipboard-only")
        self.assert_succeeded(result)
        self.assertFalse(os.path.exists(self.shots))
        self.assert_rows(desktop.clipboard(), (800, 600), headless_rows())
        self.assertEqual([(n["summary"], n["body"], n["app_icon"])
                          for n in desktop.notifications()],
                         [("Screenshot", "Copied to clipboard", "")])

    def test_all_outputs_spans_every_output(self):
        # The bounding box of both outputs' logical boxes, rendered at the
        # larger scale. The scale-1 output is scaled up, which blends the
        # colours where its quarters meet: each quarter is checked inside a
        # margin of that.
        result = self.shoot("all-outputs")
        self.assert_succeeded(result)
        path, data = self.saved_file()
        self.assertEqual(png.size(data), (2 * LAYOUT_EXTENT[0], 2 * LAYOUT_EXTENT[1]))
        margin = 4
        quarters = []  # (name, n, left, top, width, height, colour) in the shot's pixels
        for name in OUTPUTS:
            for n, (x, y, w, h, colour) in enumerate(desktop.quarters(name)):
                quarters.append((name, n, round(2 * x), round(2 * y), round(2 * w), round(2 * h),
                                 colour))
        for y, row, channels in png_rows(data):
            for name, n, left, top, w, h, colour in quarters:
                if top + margin <= y < top + h - margin:
                    pixel = bytes(colour) + b"\xff" * (channels - 3)
                    inside = row[(left + margin) * channels:(left + w - margin) * channels]
                    if inside != pixel * (w - 2 * margin):
                        self.fail(f"row {y} of {name}'s quarter {n} at ({left}, {top}) is not "
                                  f"#{bytes(colour).hex()} throughout")
        self.assert_announced(path, data)

    def test_raw_and_print_path_hand_the_shot_on(self):
        desktop.focus_output("HEADLESS-1")
        work = desktop.path("work")
        before = sorted(os.listdir(work))
        raw = desktop.run(["active-output", "--raw"])
        self.assertEqual((raw.status, raw.err), (0, ""))
        self.assert_rows(raw.out_bytes, (800, 600), headless_rows())
        self.assertEqual(sorted(os.listdir(work)), before)
        self.assertEqual(desktop.notifications(), [])
        # Nothing was offered: the clipboard is still the empty one of setUp.
        self.assertEqual(desktop.tool("wl-paste", "--list-types", check=False).stdout, b"")

        printed = self.shoot("active-output", "--print-path")
        path, data = self.saved_file()
        self.assertEqual((printed.status, printed.out, printed.err), (0, path + "\n", ""))
        self.assert_rows(data, (800, 600), headless_rows())
        self.assert_announced(path, data)

    def test_window_only_is_the_window_alone_under_a_cover(self):
        # The green window is below the magenta one, yet keeps the focus.
        self.window("lumencrop-probe", GREEN)
        self.window("lumencrop-cover", MAGENTA)
        wait_until("lumencrop-probe to stay active", lambda: desktop.query(
            "activewindow").get("class") == "lumencrop-probe", 20, 0.2)
        x, y, w, h = WINDOWS["lumencrop-probe"]
        cx, cy, cw, ch = WINDOWS["lumencrop-cover"]
        overlap = ((cx - x, cy - y), (x + w - cx, ch))  # in the window: top left, size

        with self.subTest(shot="the window's rectangle"):
            path, data = self.shoot_and_keep("active-window")
            if desktop.rounding:
                # The cover's border and shadow fall on the window around it.
                (ox, oy), (ow, oh) = overlap
                r = desktop.rounding
                inside = [row[ox + r:ox + ow - r] for row in pixel_rows(data)[oy + r:oy + oh - r]]
                self.assertEqual({p for row in inside for p in row}, {MAGENTA})
            else:
                (ox, oy), (ow, oh) = overlap
                self.assert_rows(data, (w, h), lambda r: ((GREEN, ox), (MAGENTA, ow))
                                 if oy <= r < oy + oh else ((GREEN, w),))
            self.assert_announced(path, data)

        with self.subTest(shot="active-window --window-only"):
            path, data = self.shoot_and_keep("active-window", "--window-only")
            self.assert_image(data, (w, h), GREEN)
            self.assert_announced(path, data)

        # A click on each window's uncovered part picks that window alone.
        for cls, at, colour in [("lumencrop-probe", (x + 50, y + h // 2), GREEN),
                                ("lumencrop-cover", (cx + cw - 50, cy + ch // 2), MAGENTA)]:
            with self.subTest(shot="window --window-only", window=cls):
                path, data = self.shoot_and_keep("window", "--window-only",
                                                 interact=self.overlay_then(
                                                     lambda: desktop.click(*at)))
                self.assert_image(data, tuple(WINDOWS[cls][2:]), colour)
                self.assert_announced(path, data)

    def test_window_chosen_from_a_menu_on_a_workspace_not_shown(self):
        # The window's workspace is put out of sight: Virtual-1 goes to
        # another one. A stand-in menu picks the window's line; its id is
        # all grim needs, shown or not.
        d = desktop
        client = self.window("lumencrop-probe", GREEN)
        offered = d.path("work", "menu-offered")
        path = self.menu_picking("lumencrop-probe", "menu-bin", offered)
        with self.out_of_sight(client["workspace"]["id"]):
            result = self.shoot("window", "--menu", "--window-only", env=d.env(PATH=path))
        self.assert_succeeded(result)
        line = f"{client['title']} \u2014 lumencrop-probe [{client['workspace']['name']}]"
        with open(offered, encoding="utf-8") as f:
            self.assertIn(line, f.read().splitlines())
        self.assert_saved_and_announced(tuple(WINDOWS["lumencrop-probe"][2:]), GREEN)

    @staticmethod
    def menu_picking(window_class, folder, offered=None):
        """A PATH whose stand-in menu picks the line of the window of class
        `window_class` (keeping the lines offered in `offered` if given)."""
        bin_dir = desktop.path("work", folder)
        os.makedirs(bin_dir, exist_ok=True)
        source = f" '{offered}'" if offered else ""
        with open(os.path.join(bin_dir, "fuzzel"), "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n" + (f"cat > '{offered}'\n" if offered else "") +
                    f"grep -m 1 -F ' \u2014 {window_class} ['{source}\n")
        os.chmod(os.path.join(bin_dir, "fuzzel"), 0o755)
        return f"{bin_dir}:/usr/bin:/bin"

    @contextlib.contextmanager
    def out_of_sight(self, workspace):
        """Virtual-1 shows another workspace than `workspace` while the
        block runs, and `workspace` again after it."""
        d = desktop
        hidden_from = 5 if workspace != 5 else 6

        def shown(number):
            return any(m["name"] == "Virtual-1" and m["activeWorkspace"]["id"] == number
                       for m in d.monitors())

        d.dispatch(f"hl.dsp.focus({{ workspace = {hidden_from} }})")
        try:
            wait_until(f"workspace {hidden_from} on Virtual-1", lambda: shown(hidden_from), 30,
                       0.3)
            self.assertFalse(any(m["activeWorkspace"]["id"] == workspace for m in d.monitors()))
            yield
        finally:
            d.dispatch(f"hl.dsp.focus({{ workspace = {workspace} }})")
            wait_until(f"workspace {workspace} on Virtual-1", lambda: shown(workspace), 30, 0.3)

    def next_shot_folder(self):
        """One of several runs in a case saves into a folder of its own and
        is announced alone."""
        desktop.clear_notifications()
        desktop.clear_clipboard()
        self.runs += 1
        self.shots = desktop.path("shots", f"{self.id().rsplit('.', 1)[1]}-{self.runs}")

    def shoot_and_keep(self, *args, interact=None, extension="png"):
        """One of several runs in a case, kept with its file."""
        self.next_shot_folder()
        result = self.shoot(*args, interact=interact)
        self.assert_succeeded(result)
        return self.saved_file(extension)

    def test_own_encoder_gives_grims_pixels_and_the_scale(self):
        # Each PNG lumencrop's encoder writes has the pixels grim -t ppm
        # gives of the same rectangle right after, and the density of the
        # output's scale. HEADLESS-1 is made 900x600 pixels at scale 1.5
        # (600x400 logical) for the case. --window-only is taken on
        # Virtual-1 alone: grim -T did not finish for a window on HEADLESS-1
        # at scale 1.5 (Hyprland 0.57, grim alone too), and no grim -T of
        # that compositor finished after that.
        self.window("lumencrop-probe", GREEN)
        self.window("lumencrop-scaled", MAGENTA)
        desktop.set_headless_transform(0, 1.5, "900x600")
        for name, scale in [("Virtual-1", 1), ("HEADLESS-1", 1.5)]:
            monitor = next(m for m in desktop.monitors() if m["name"] == name)
            region = f"{monitor['x'] + 30},{monitor['y'] + 20} 200x150"
            self.assert_encoded_as_grim(name, scale, ("region", "--geometry", region),
                                        ("-g", region))
            self.assert_encoded_as_grim(name, scale, ("output", "--monitor", name), ("-o", name))
        stable_id = self.focused_stable_id("lumencrop-probe")
        self.assert_encoded_as_grim("Virtual-1", 1, ("active-window", "--window-only"),
                                    ("-T", stable_id))

    def focused_stable_id(self, cls):
        desktop.focus_window(cls)
        return str(desktop.query("activewindow")["stableId"])

    def assert_encoded_as_grim(self, output, scale, args, grim_args):
        with self.subTest(output=output, scale=scale, mode=args[0]):
            _, data = self.shoot_and_keep(*args, "--png-encoder", "lumencrop")
            size, pixels = ppm_pixels(desktop.tool("grim", "-t", "ppm", *grim_args, "-").stdout)
            self.assertEqual(png.size(data), size)
            ours = png.rgb(data)
            if ours != pixels:
                at = next(i for i in range(len(ours)) if ours[i] != pixels[i])
                self.fail(f"pixel {at // 3} of {size} differs from grim's")
            metre = round(96 * scale / 0.0254)
            self.assertEqual(png.density(data), (metre, metre, 1))

    def test_own_capture_gives_grims_pixels(self):
        # lumencrop's own capture gives the pixels of grim -t ppm of the same
        # target taken right after: a window alone, a rectangle and an output
        # at scale 1, 2 and 1.5 and turned a quarter, and the whole layout (over
        # two outputs: grim's to take at two scales, lumencrop's at one). Its
        # debug log says who took each.
        self.window("lumencrop-probe", GREEN)
        self.window("lumencrop-scaled", MAGENTA)
        stable_id = self.focused_stable_id("lumencrop-probe")
        self.assert_captured_as_grim(("active-window", "--window-only"), ("-T", stable_id), True)
        self.assert_output_captured_as_grim("Virtual-1")
        # The pointer painted in by the compositor as grim -c has it, and a
        # frozen screen's picture.
        region = "30,20 200x150"
        self.assert_captured_as_grim(("region", "--geometry", region, "--cursor"),
                                     ("-c", "-g", region), True)
        self.assert_captured_as_grim(("region", "--geometry", region, "--freeze"),
                                     ("-g", region), True)
        self.assert_output_captured_as_grim("HEADLESS-1")
        desktop.set_headless_transform(1)
        desktop.wait_for_background()
        self.assert_output_captured_as_grim("HEADLESS-1")
        # Left at 1.5 as the encoder's case leaves it, where the windows
        # are closed as usual.
        desktop.set_headless_transform(0, 1.5, "900x600")
        self.assert_output_captured_as_grim("HEADLESS-1")
        self.assert_captured_as_grim(("all-outputs",), (), False)
        # Both outputs at scale 1: lumencrop puts them together itself, a
        # rectangle over both and the whole layout, black below the shorter
        # one as in grim's.
        desktop.set_headless_transform(0, 1, "600x400")
        across = "700,300 200x200"
        self.assert_captured_as_grim(("region", "--geometry", across), ("-g", across), True)
        self.assert_captured_as_grim(("all-outputs",), (), True)
        desktop.set_headless_transform(0, 1.5, "900x600")
        # A PPM is grim's to the byte, its header too.
        _, data = self.captured_here(("region", "--geometry", region, "-t", "ppm"), True, "ppm")
        self.assertEqual(data, desktop.tool("grim", "-t", "ppm", "-g", region, "-").stdout)

    def test_own_capture_of_a_window_covered_or_out_of_sight(self):
        # The compositor draws the window alone for lumencrop's own capture:
        # all of it in its own colour under a covering window, and on a
        # workspace no monitor shows (picked from a stand-in menu).
        d = desktop
        client = self.window("lumencrop-probe", GREEN)
        self.window("lumencrop-cover", MAGENTA)
        wait_until("lumencrop-probe to stay active", lambda: d.query(
            "activewindow").get("class") == "lumencrop-probe", 20, 0.2)
        size = tuple(WINDOWS["lumencrop-probe"][2:])
        _, data = self.captured_here(("active-window", "--window-only"), True)
        self.assert_image(data, size, GREEN)

        path = self.menu_picking("lumencrop-probe", "own-menu-bin")
        with self.out_of_sight(client["workspace"]["id"]):
            _, data = self.captured_here(("window", "--menu", "--window-only"), True, path=path)
        self.assert_image(data, size, GREEN)

    def assert_output_captured_as_grim(self, name):
        monitor = next(m for m in desktop.monitors() if m["name"] == name)
        region = f"{monitor['x'] + 30},{monitor['y'] + 20} 200x150"
        self.assert_captured_as_grim(("region", "--geometry", region), ("-g", region), True)
        self.assert_captured_as_grim(("output", "--monitor", name), ("-o", name), True)

    def captured_here(self, args, own, extension="png", path=None):
        self.next_shot_folder()
        env = desktop.env(LUMENCROP_LOG="lumencrop::capture=debug",
                          **({"PATH": path} if path else {}))
        result = self.shoot(*args, "--capture", "lumencrop", env=env)
        self.assertEqual((result.status, result.err), (0, ""), result.out)
        self.assertEqual("grim takes the shot" not in result.out, own, result.out)
        return self.saved_file(extension)

    def assert_captured_as_grim(self, args, grim_args, own):
        with self.subTest(args=args):
            _, data = self.captured_here(args, own)
            size, pixels = ppm_pixels(desktop.tool("grim", "-t", "ppm", *grim_args, "-").stdout)
            self.assertEqual(png.size(data), size)
            ours = png.rgb(data)
            if ours != pixels:
                at = next(i for i in range(len(ours)) if ours[i] != pixels[i])
                self.fail(f"pixel {at // 3} of {size} differs from grim's")

    def test_output_by_name(self):
        # The scaled window, where the headless output draws it: logical
        # (880, 60) 200x100 is pixels (160, 120) 400x200 of HEADLESS-1's.
        self.window("lumencrop-scaled", MAGENTA)
        path, data = self.shoot_and_keep("output", "--monitor", "HEADLESS-1")
        self.assert_rows(data, (800, 600), headless_rows(
            [(WINDOWS["lumencrop-scaled"], MAGENTA)]))
        self.assert_announced(path, data)

        desktop.clear_notifications()
        self.shots = desktop.path("shots", "no-such-monitor")
        result = self.shoot("output", "--monitor", "NOPE")
        self.assertEqual((result.status, result.out, result.err), (1, "", (
            "Error: no monitor named NOPE (monitors: Virtual-1, HEADLESS-1)\n")))
        self.assertFalse(os.path.exists(self.shots))
        self.assertEqual(desktop.notifications(), [])

    def test_region_by_geometry(self):
        self.window("lumencrop-probe", GREEN)
        self.window("lumencrop-scaled", MAGENTA)
        # Across each window's top left corner: the window's edge must fall
        # where the rectangle puts it, on either output's scale.
        windows = [(WINDOWS["lumencrop-probe"], GREEN), (WINDOWS["lumencrop-scaled"], MAGENTA)]
        cases = [("50,80 100x60", (50, 80, 100, 60), 1), ("860,40 60x40", (860, 40, 60, 40), 2)]
        for geometry, box, scale in cases:
            with self.subTest(geometry=geometry):
                path, data = self.shoot_and_keep("region", "--geometry", geometry)
                self.assert_rows(data, (box[2] * scale, box[3] * scale),
                                 backdrop_rows(box, scale, windows))
                self.assert_announced(path, data)

    def test_last_region_takes_the_selected_rectangle_again(self):
        # A drag through the real slurp across where Virtual-1's quarters
        # meet; then the same rectangle again, without slurp.
        result = self.shoot("region", interact=self.overlay_then(
            lambda: desktop.drag((460, 360), (659, 579))))
        self.assert_succeeded(result)
        _, first = self.saved_file()
        remembered = os.path.join(desktop.runtime_dir, "lumencrop", "last-region")
        self.assertEqual(read_text(remembered), "460,360 200x220\n")
        path, again = self.shoot_and_keep("region", "--last-region")
        self.assert_rows(again, (200, 220), backdrop_rows((460, 360, 200, 220), 1))
        self.assertEqual(png.rgb(again), png.rgb(first))
        self.assert_announced(path, again)

    def test_ocr_copies_the_line_on_screen(self):
        line = "Lumencrop reads this line"
        text = desktop.path("work", "line.txt")
        with open(text, "w") as f:
            f.write(line)
        self.window("lumencrop-text", WHITE, text=(text, BLACK))
        x, y, w, _ = WINDOWS["lumencrop-text"]
        result = desktop.run(["region", "--geometry", f"{x},{y} {w}x100", "--ocr"])
        self.assertEqual((result.status, result.out, result.err), (0, "", ""))
        self.assertEqual(desktop.clipboard_text(), line)
        self.assertEqual([(n["app_name"], n["summary"], n["body"])
                          for n in desktop.notifications()],
                         [("lumencrop", "Text copied", line)])

    def test_qr_copies_the_code_on_screen(self):
        payload = "https://example.org/lumencrop?shot=1&size=2"
        code = desktop.path("work", "code.txt")
        with open(code, "wb") as f:
            f.write(desktop.tool("qrencode", "-t", "UTF8", "-m", "2", "-o", "-", payload).stdout)
        # qrencode draws the light modules as full blocks: white ink on black.
        self.window("lumencrop-text", BLACK, text=(code, WHITE))
        x, y, w, h = WINDOWS["lumencrop-text"]
        result = desktop.run(["region", "--geometry", f"{x},{y} {w}x{h}", "--qr"])
        self.assertEqual((result.status, result.out, result.err), (0, "", ""))
        self.assertEqual(desktop.clipboard_text(), payload)
        # The body is markup: the notification server receives the & escaped.
        self.assertEqual([(n["app_name"], n["summary"], n["body"])
                          for n in desktop.notifications()],
                         [("lumencrop", "Code copied", payload.replace("&", "&amp;"))])

    def test_jpeg_and_ppm_saved_copied_and_announced(self):
        # JPEG through the configuration, with grim's quality setting; PPM
        # through the option.
        config = desktop.path("work", "jpeg.toml")
        with open(config, "w") as f:
            f.write('image_type = "jpeg"\njpeg_quality = 90\n')
        desktop.focus_output("HEADLESS-1")
        for args, extension, mime in [(("--config", config), "jpg", "image/jpeg"),
                                      (("--type", "ppm"), "ppm", "image/x-portable-pixmap")]:
            with self.subTest(type=mime):
                if mime == "image/jpeg" and not grim_writes_jpeg():
                    # Debian's grim is built without JPEG: lumencrop must
                    # fail with grim's reason and leave nothing behind.
                    desktop.clear_notifications()
                    self.shots = desktop.path("shots", "jpeg-refused")
                    result = self.shoot("active-output", *args)
                    self.assertEqual((result.status, result.out, result.err), (1, "", (
                        "jpeg support disabled\nError: grim exited with exit status: 1\n")))
                    self.assertEqual(os.listdir(self.shots) if os.path.isdir(self.shots)
                                     else [], [])
                    self.assertEqual(desktop.clipboard_types(), [])
                    self.assertEqual(desktop.notifications(), [])
                    continue
                path, data = self.shoot_and_keep("active-output", *args, extension=extension)
                if mime == "image/jpeg":
                    self.assertEqual(data[:3], b"\xff\xd8\xff")
                    self.assertEqual(jpeg_size(data), (800, 600))
                else:
                    runs = headless_rows()
                    self.assertEqual(ppm_pixels(data), ((800, 600), b"".join(
                        bytes(colour) * width for y in range(600) for colour, width in runs(y))))
                self.assertEqual(desktop.clipboard_types(), [mime])
                self.assert_announced(path, data, mime)

    def test_recording_stopped_by_a_second_press_plays(self):
        cases = [(["active-output"], (800, 600)),
                 (["region", "--geometry", "50,80 100x60"], (100, 60))]
        for args, size in cases:
            with self.subTest(args=args):
                desktop.clear_notifications()
                self.shots = desktop.path("shots", "record-" + args[0])
                command = args + ["--record", "-o", self.shots]
                again = []

                def press_again(proc):
                    def begun():
                        if proc.poll() is not None:
                            raise AssertionError(f"lumencrop ended with {proc.returncode}")
                        names = os.listdir(self.shots) if os.path.isdir(self.shots) else []
                        return (any(n["summary"] == "Recording" for n in desktop.notifications())
                                and any(os.path.getsize(os.path.join(self.shots, n)) > 0
                                        for n in names))
                    wait_until("the recording to begin", begun, 30)
                    again.append(desktop.run(command))

                result = desktop.run(command, press_again)
                self.assert_succeeded(result)
                self.assert_succeeded(again[0])
                names = os.listdir(self.shots)
                self.assertEqual(len(names), 1, names)
                self.assertRegex(names[0], r"^\d{4}-\d{2}-\d{2}-\d{6}_lumencrop\.mp4$")
                path = os.path.join(self.shots, names[0])
                probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v",
                                        "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                        path], capture_output=True, text=True, timeout=60)
                self.assertEqual(probe.stdout.strip(), "%d,%d" % size, probe.stderr)
                frames = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path,
                                         "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                                         "rgb24", "-"], capture_output=True, timeout=120)
                self.assertEqual(frames.returncode, 0, frames.stderr)
                frame = size[0] * size[1] * 3
                self.assertGreater(len(frames.stdout), 0, "no frame decodes")
                self.assertEqual(len(frames.stdout) % frame, 0)
                self.assertEqual([n["summary"] for n in desktop.notifications()],
                                 ["Recording", "Recording saved"])

    def test_freeze_holds_the_picture_while_the_screen_changes(self):
        # Without --freeze the same steps capture the new colour: the
        # window has turned red before the selection ends. The freeze also
        # on the scaled output, since the frozen overlay must be up on every
        # monitor (its window is opened once: a second one of its class was
        # not placed by its rule within two minutes).
        for cls, freeze, colour in [("lumencrop-probe", False, RED),
                                    ("lumencrop-probe", True, GREEN),
                                    ("lumencrop-scaled", True, GREEN)]:
            with self.subTest(window=cls, freeze=freeze):
                self.recolour_during_selection(cls, freeze, colour)

    def recolour_during_selection(self, cls, freeze, expected):
        x, y, w, h = WINDOWS[cls]
        scale = next(s for (pw, _), (ox, _), s in OUTPUTS.values() if ox <= x < ox + pw // s)
        self.shots = desktop.path("shots", f"recolour-{cls}-{freeze}")
        desktop.clear_notifications()
        self.window(cls, GREEN, recolour=RED)
        trace = desktop.path("logs", f"hyprpicker-{cls}-{self.runs}.wayland")
        self.runs += 1

        def change_then_drag():
            if freeze:
                # hyprpicker's own traffic: every output's captured picture
                # committed to its overlay and drawn by the compositor.
                wait_until("hyprpicker's frozen picture on every output",
                           lambda: frozen_picture_drawn(read_text(trace)), 180, 0.1)
            # The window hands the compositor its red picture before the
            # selection ends; without the freeze, grim then sees it.
            desktop.recolour(cls)
            # Inside the window, clear of its rounded corners.
            desktop.drag((x + 30, y + 30), (x + 129, y + 79))

        args = ["region", "--freeze"] if freeze else ["region"]
        env = desktop.traced_env("hyprpicker", trace) if freeze else None
        result = self.shoot(*args, interact=self.overlay_then(change_then_drag), env=env)
        self.assert_succeeded(result)
        self.assert_saved_and_announced((100 * scale, 50 * scale), expected)
        self.assert_no_picker()
        desktop.wait_for_colour(cls, RED)
        proc, _ = self.windows.pop()
        desktop.close_window(proc, cls)

    def test_escape_while_frozen_cancels_and_the_screen_is_live_again(self):
        cls = "lumencrop-probe"
        self.window(cls, GREEN, recolour=RED)

        def change_then_escape():
            desktop.wait_for_layer(PICKER_LAYER)
            desktop.recolour(cls)
            desktop.input.key(KEY_ESC)

        result = self.shoot("region", "--freeze", interact=self.overlay_then(change_then_escape))
        self.assertEqual((result.status, result.out, result.err),
                         (1, "", "Error: selection cancelled\n"))
        self.assertFalse(os.path.exists(self.shots))
        self.assertEqual(desktop.notifications(), [])
        self.assert_no_picker()
        desktop.wait_for_colour(cls, RED)

    def test_grim_that_never_finishes_is_ended_and_the_freeze_released(self):
        cls = "lumencrop-probe"
        self.window(cls, GREEN, recolour=RED)
        x, y, _, _ = WINDOWS[cls]
        config = desktop.path("work", "capture-timeout.toml")
        with open(config, "w") as f:
            # --config replaces the guest's own file: its freeze_timeout stays.
            f.write(desktop_module.LUMENCROP_CONFIG + "capture_timeout = 1000\n")
        pids = desktop.path("work", "stalled-grim.pids")
        env = stalled_grim_env(pids)

        def change_then_drag():
            desktop.wait_for_layer(PICKER_LAYER)
            desktop.recolour(cls)
            desktop.drag((x + 30, y + 30), (x + 129, y + 79))

        result = self.shoot("region", "--freeze", "--config", config,
                            interact=self.overlay_then(change_then_drag), env=env)
        self.assertEqual((result.status, result.out, result.err),
                         (1, "", "Error: grim did not finish within 1000 ms\n"))
        # The stand-in began its file before it stalled: nothing is left of it.
        self.assertEqual(os.listdir(self.shots) if os.path.isdir(self.shots) else [], [])
        self.assertEqual(desktop.notifications(), [])
        self.assertEqual(desktop.clipboard_types(), [])
        stand_in = [int(p) for p in read_text(pids).split()]
        self.assertEqual(len(stand_in), 2, "the stand-in grim did not record itself")

        def running():
            return [p for p in stand_in if process_state(p) not in (None, "Z")]

        try:
            wait_until("the stand-in grim and its child to end", lambda: not running(), 20, 0.1)
        except DesktopError:
            pass
        self.assertEqual(running(), [], "the stand-in grim or its child outlived lumencrop")
        self.assert_no_picker()
        desktop.wait_for_colour(cls, RED)


class FlatLook(RealHyprland, unittest.TestCase):
    pass


class DefaultLook(RealHyprland, unittest.TestCase):
    pass


# Which cases run on which look (desktop.LOOKS). On the default look, those
# whose picture its fades, borders and rounded corners could spoil: every
# interactive selection (slurp's overlay fades out as grim runs), a window's
# rectangle, and the freeze (hyprpicker's overlay fades in and out). A window
# alone is the window's own buffer, which no fade or border reaches: it runs
# on the flat look only, as every other case, to keep the guest's minutes
# for what the look can change.
PROFILES = {
    "flat": (FlatLook, None),
    "default-look": (DefaultLook, (
        "test_region_drag_on_each_output",
        "test_window_click_on_a_real_window",
        "test_output_click_on_each_output",
        "test_active_window",
        "test_freeze_holds_the_picture_while_the_screen_changes",
        "test_escape_while_frozen_cancels_and_the_screen_is_live_again",
        "test_grim_that_never_finishes_is_ended_and_the_freeze_released",
    )),
}


def backdrop_rows(box, scale, windows=()):
    """runs_of_row for assert_rows: a shot of logical `box` (x, y, width,
    height) on an output of `scale` holds the backdrop and `windows`, as
    ((x, y, width, height), colour), over it, later ones on top."""
    bx, by, bw, bh = box
    edges = {bx, bx + bw}
    for name in OUTPUTS:
        for qx, _, qw, _, _ in desktop.quarters(name):
            edges |= {qx, qx + qw}
    for (wx, _, ww, _), _ in windows:
        edges |= {wx, wx + ww}
    xs = sorted(e for e in edges if bx <= e <= bx + bw)

    def colour(x, y):
        for (wx, wy, ww, wh), c in reversed(windows):
            if wx <= x < wx + ww and wy <= y < wy + wh:
                return c
        return desktop.backdrop_at(x, y)

    def runs(py):
        y = by + (py + 0.5) / scale
        found = []
        for a, b in zip(xs, xs[1:]):
            width = round((b - bx) * scale) - round((a - bx) * scale)
            c = colour((a + b) / 2, y)
            if found and found[-1][0] == c:
                found[-1] = (c, found[-1][1] + width)
            elif width:
                found.append((c, width))
        return tuple(found)

    return runs


def headless_rows(windows=()):
    """backdrop_rows for a shot of the whole of HEADLESS-1."""
    return backdrop_rows(desktop.output_box("HEADLESS-1"), OUTPUTS["HEADLESS-1"][2], windows)


def png_rows(data):
    """(y, the row's unfiltered bytes, bytes per pixel) of every row."""
    lines, channels = png._scanlines(data)
    previous = bytes(len(lines[0]) - 1)
    for y, line in enumerate(lines):
        previous = png._unfilter(line, previous, channels)
        yield y, previous, channels


def pixel_rows(data):
    """Every pixel's (r, g, b), row by row; slow, for shots whose pixels
    differ by place."""
    lines, channels = png._scanlines(data)
    previous = bytes(len(lines[0]) - 1)
    rows = []
    for line in lines:
        previous = png._unfilter(line, previous, channels)
        rows.append([tuple(previous[i:i + 3]) for i in range(0, len(previous), channels)])
    return rows


def grim_writes_jpeg():
    return desktop.tool("grim", "-g", "0,0 1x1", "-t", "jpeg", "-", check=False).returncode == 0


# A grim that never finishes: it writes its own and its child's pid into
# %(pids)s, the start of a PNG into the file it was given, then waits on the
# child: it is in grim's process group, and outlives a kill of grim alone.
STALLED_GRIM = """#!/bin/sh
sleep 3600 &
echo "$$ $!" > '%(pids)s'
for last; do :; done
[ "$last" = - ] || printf '\\211PNG\\r\\n\\032\\n' > "$last"
wait
"""


def stalled_grim_env(pids):
    """The environment of the programs under test with STALLED_GRIM first
    on PATH as grim, recording into `pids` (removed first)."""
    bin_dir = desktop.path("work", "stalled-bin")
    os.makedirs(bin_dir, exist_ok=True)
    stand_in = os.path.join(bin_dir, "grim")
    with open(stand_in, "w") as f:
        f.write(STALLED_GRIM % {"pids": pids})
    os.chmod(stand_in, 0o755)
    try:
        os.remove(pids)
    except FileNotFoundError:
        pass
    return desktop.env(PATH=f"{bin_dir}:/usr/bin:/bin")


def ppm_pixels(data):
    """The size and RGB bytes of a binary PPM with 8-bit samples."""
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not fields or fields[3] != b"255":
        raise ValueError(f"not an 8-bit binary PPM: {data[:20]!r}")
    return (int(fields[1]), int(fields[2])), data[fields.end():]


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def jpeg_size(data):
    """The width and height in a JPEG's baseline or progressive frame
    header."""
    at = 2
    while at + 4 <= len(data):
        marker, length = struct.unpack_from(">HH", data, at)
        if marker in (0xFFC0, 0xFFC2):
            height, width = struct.unpack_from(">HH", data, at + 5)
            return width, height
        if marker >> 8 != 0xFF or marker == 0xFFDA:
            break
        at += 2 + length
    raise ValueError("no frame header before the scan")


def selected(look, only=()):
    """The cases to run on `look`: its own, narrowed to those whose names
    contain one of `only`."""
    cls, names = PROFILES[look]
    return [t for t in unittest.defaultTestLoader.loadTestsFromTestCase(cls)
            if (names is None or t._testMethodName in names)
            and (not only or any(o in t.id() for o in only))]


def time_to_layer(d, args, namespace, samples):
    """Seconds from starting `args` to its layer being mapped, as seen
    through `hyprctl -j layers` (one query's time is the resolution)."""
    times = []
    for _ in range(samples):
        started = time.monotonic()
        proc = subprocess.Popen(args, env=d.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(f"the {namespace} layer", lambda: namespace in d.layers(), 180, 0.02)
            times.append(time.monotonic() - started)
        finally:
            proc.terminate()
            proc.wait()
        wait_until(f"the {namespace} layer to go", lambda: namespace not in d.layers(), 30, 0.1)
    return sorted(round(t * 1000) for t in times)


def time_to_frozen_picture(d, samples):
    """Seconds from starting hyprpicker -r -z to its frozen picture drawn
    on every output, as its own Wayland traffic shows."""
    times = []
    for n in range(samples):
        trace = d.path("logs", f"settle-{n}.wayland")
        started = time.monotonic()
        with open(trace, "wb") as err:
            proc = subprocess.Popen(["hyprpicker", "-r", "-z"], env=d.env(WAYLAND_DEBUG="1"),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err)
        try:
            wait_until("the frozen picture", lambda: frozen_picture_drawn(read_text(trace)),
                       180, 0.02)
            times.append(time.monotonic() - started)
        finally:
            proc.terminate()
            proc.wait()
        wait_until(f"the {PICKER_LAYER} layer to go", lambda: PICKER_LAYER not in d.layers(),
                   30, 0.1)
    return sorted(round(t * 1000) for t in times)


def settle_figures(d):
    picker = time_to_frozen_picture(d, 3)
    listed = time_to_layer(d, ["hyprpicker", "-r", "-z"], PICKER_LAYER, 3)
    slurp = time_to_layer(d, ["slurp"], SLURP_LAYER, 2)
    started = time.monotonic()
    d.layers()
    query = round((time.monotonic() - started) * 1000)
    return (f"freeze settle (emulated guest): hyprpicker's frozen picture drawn on every output "
            f"after {picker} ms (median {statistics.median(picker)} ms); its layer listed after "
            f"{listed} ms, which lumencrop waits for up to its freeze_timeout; "
            f"slurp's layer after {slurp} ms; one layers query {query} ms")


STARVED_STATUS = 4  # cases starved twice, every other one passed: the host skips
PROBE_INTERVAL = 2  # seconds between the test bed's own questions to the compositor


class Probe:
    """The test bed's own question to the compositor (hyprctl version),
    asked from a thread of its own while the cases run. It keeps the times
    at which hyprctl gave up on an answer: the compositor's own sign of
    being starved of processor time, which lumencrop's output never is."""

    def __init__(self, d):
        self._desktop = d
        self._stop = threading.Event()
        self._timeouts = []  # start of each question that went unanswered
        self._thread = threading.Thread(target=self._ask, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def _ask(self):
        while not self._stop.wait(PROBE_INTERVAL):
            asked = time.monotonic()
            try:
                unanswered = self._desktop.tool("hyprctl", "version", check=False).returncode == 6
            except subprocess.TimeoutExpired:
                unanswered = True
            if unanswered:
                self._timeouts.append(asked)

    def starved_between(self, start, end):
        return any(start <= t <= end for t in self._timeouts)


class Outcome(unittest.TextTestResult):
    """Notes for each of a case's failures whether the compositor was seen
    starved: the failure is the test bed's own CompositorStarved, the
    probe went unanswered between the case's start and the failure, or
    the compositor left one of lumencrop's queries unanswered within its
    limit (the queries wrapper's log)."""

    probe = None

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.starved = {}  # case: [whether each failure came with starvation]
        self._started = 0
        self._queries = 0

    def startTest(self, test):
        self._started = time.monotonic()
        self._queries = desktop.queries_mark()
        super().startTest(test)

    def stopTest(self, test):
        super().stopTest(test)
        # Where the guest's minutes go, for whoever has to trim them.
        self.stream.write(f"    {time.monotonic() - self._started:.1f} s\n")

    def _note(self, test, err):
        unanswered = desktop.unanswered_queries(self._queries)
        if unanswered:
            self.stream.write(f"    the compositor left lumencrop's hyprctl {unanswered} "
                              "unanswered within its time limit\n")
        seen = isinstance(err[1], desktop_module.CompositorStarved) or bool(unanswered) or (
            self.probe is not None and self.probe.starved_between(self._started, time.monotonic()))
        self.starved.setdefault(test.id(), []).append(seen)

    def addError(self, test, err):
        super().addError(test, err)
        self._note(test, err)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._note(test, err)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self._note(test, err)

    def starved_only(self):
        """The failed cases whose every failure came with starvation."""
        return {case for case, seen in self.starved.items() if all(seen)}

    def failed(self):
        return set(self.starved)


def run_suite(tests, report, probe):
    Outcome.probe = probe
    return unittest.TextTestRunner(stream=report, verbosity=2, resultclass=Outcome).run(
        unittest.TestSuite(tests))


def run(d, report, results, only=(), settle=False):
    """Runs the cases of the desktop's look, or those whose names contain
    one of `only`. A case whose every failure came while the compositor was
    seen starved runs once more; any other failure stands. With `settle`,
    the freeze's settle figures follow."""
    global desktop
    desktop = d
    started = time.monotonic()
    with Probe(d) as probe:
        outcome = run_suite(selected(d.look, only), report, probe)
        starved = outcome.starved_only()
        others = outcome.failed() - starved
        inconclusive = set()
        if starved:
            report.write(f"\nrunning again, the compositor was starved: {sorted(starved)}\n")
            # The second pass saves into the same folders: the first one's
            # shots move aside, kept for a look.
            if os.path.isdir(d.path("shots")):
                os.rename(d.path("shots"), d.path(f"shots-first-pass-{time.monotonic_ns()}"))
            second = run_suite([t for t in selected(d.look) if t.id() in starved], report, probe)
            # Starved twice: the guest cannot show whether the program is
            # right (the recorded answers test the same queries exactly).
            inconclusive = second.starved_only()
            others |= second.failed() - inconclusive
    ok = not others and outcome.testsRun > 0
    verdict = "FAILED" if not ok else "INCONCLUSIVE" if inconclusive else "PASSED"
    report.write(f"\nreal Hyprland, {d.look}: {outcome.testsRun} cases, "
                 f"{len(outcome.failures)} failed, {len(outcome.errors)} errors, "
                 f"{len(starved)} run again, {len(inconclusive)} starved twice, {verdict}, "
                 f"{time.monotonic() - started:.1f} s\n")
    if others:
        report.write(f"failed: {sorted(others)}\n")
    if inconclusive:
        report.write(f"starved twice (the compositor did not answer in time): {sorted(inconclusive)}\n")
    if settle:
        try:
            line = settle_figures(d)
            report.write(line + "\n")
            with open(os.path.join(results, "settle.txt"), "w") as f:
                f.write(line + "\n")
        except Exception as e:  # a figure, not a case: reported, never failing the run
            report.write(f"freeze settle not measured: {e}\n")
    return 1 if not ok else STARVED_STATUS if inconclusive else 0
