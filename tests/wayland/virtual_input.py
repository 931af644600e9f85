"""A virtual pointer and keyboard on a Wayland seat, spoken in the raw wire
protocol so the tests need no client library. The headless compositor has no
input devices of its own; one long-lived pair serves a whole session, since
keyboards created and destroyed per press upset later clients."""

import os
import struct
import time

import wire

BTN_LEFT = 0x110
BTN_RIGHT = 0x111
KEY_ESC = 1

# Resolved against the system's XKB data by the compositor, which hands the
# expanded map on to its clients.
KEYMAP = b"""xkb_keymap {
  xkb_keycodes { include "evdev+aliases(qwerty)" };
  xkb_types { include "complete" };
  xkb_compat { include "complete" };
  xkb_symbols { include "pc+us+inet(evdev)" };
};
"""


class VirtualInput:
    def __init__(self, socket_path, timeout=5.0):
        self._wire = wire.Connection(socket_path, timeout)
        seat = self._wire.bind("wl_seat", 1)
        pointers = self._wire.bind("zwlr_virtual_pointer_manager_v1", 1)
        keyboards = self._wire.bind("zwp_virtual_keyboard_manager_v1", 1)
        self._pointer = self._wire.new_id()
        self._send(pointers, 0, struct.pack("=II", seat, self._pointer))
        self._keyboard = self._wire.new_id()
        self._send(keyboards, 0, struct.pack("=II", seat, self._keyboard))
        self._send_keymap()
        self._roundtrip()

    def close(self):
        self._wire.close()

    # Moves to logical position (x, y) of a layout whose bounding box spans
    # extent = (width, height) from its top-left corner.
    def move(self, x, y, extent):
        self._send(self._pointer, 1, struct.pack("=IIIII", self._now(), x, y, *extent))
        self._frame()

    def button(self, button, pressed):
        self._send(self._pointer, 2, struct.pack("=III", self._now(), button, int(pressed)))
        self._frame()

    def click(self, x, y, extent, button=BTN_LEFT):
        self.move(x, y, extent)
        self.button(button, True)
        self.button(button, False)
        self._roundtrip()

    def drag(self, start, end, extent):
        self.move(*start, extent)
        self.button(BTN_LEFT, True)
        self._roundtrip()
        self.move(*end, extent)
        self._roundtrip()
        self.button(BTN_LEFT, False)
        self._roundtrip()

    def key(self, key):
        for state in (1, 0):
            self._send(self._keyboard, 1, struct.pack("=III", self._now(), key, state))
        self._roundtrip()

    def _frame(self):
        self._send(self._pointer, 4, b"")

    def _send_keymap(self):
        fd = os.memfd_create("keymap")
        try:
            os.write(fd, KEYMAP + b"\0")
            self._send(self._keyboard, 0, struct.pack("=II", 1, len(KEYMAP) + 1), fds=(fd,))
        finally:
            os.close(fd)

    @staticmethod
    def _now():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def _send(self, obj, opcode, body, fds=()):
        self._wire.send(obj, opcode, body, fds)

    def _roundtrip(self):
        self._wire.roundtrip()
