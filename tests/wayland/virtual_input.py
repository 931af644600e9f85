"""A virtual pointer and keyboard on a Wayland seat, spoken in the raw wire
protocol so the tests need no client library. The headless compositor has no
input devices of its own; one long-lived pair serves a whole session, since
keyboards created and destroyed per press upset later clients."""

import os
import socket
import struct
import time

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


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


class VirtualInput:
    def __init__(self, socket_path, timeout=5.0):
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.settimeout(timeout)
        self._sock.connect(socket_path)
        self._buffer = b""
        self._next_id = 2  # 1 is the display
        self._globals = {}
        registry = self._new_id()
        self._send(1, 1, struct.pack("=I", registry))  # wl_display.get_registry
        self._roundtrip()
        seat = self._bind("wl_seat", 1)
        pointers = self._bind("zwlr_virtual_pointer_manager_v1", 1)
        keyboards = self._bind("zwp_virtual_keyboard_manager_v1", 1)
        self._pointer = self._new_id()
        self._send(pointers, 0, struct.pack("=II", seat, self._pointer))
        self._keyboard = self._new_id()
        self._send(keyboards, 0, struct.pack("=II", seat, self._keyboard))
        self._send_keymap()
        self._roundtrip()

    def close(self):
        self._sock.close()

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
            message = self._message(self._keyboard, 0, struct.pack("=II", 1, len(KEYMAP) + 1))
            self._sock.sendmsg([message], [(socket.SOL_SOCKET, socket.SCM_RIGHTS,
                                            struct.pack("=i", fd))])
        finally:
            os.close(fd)

    def _bind(self, interface, version):
        if interface not in self._globals:
            raise RuntimeError(f"the compositor offers no {interface}")
        new = self._new_id()
        self._send(2, 0, struct.pack("=I", self._globals[interface]) + _string(interface)
                   + struct.pack("=II", version, new))
        return new

    def _new_id(self):
        self._next_id += 1
        return self._next_id - 1

    @staticmethod
    def _now():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    @staticmethod
    def _message(obj, opcode, body):
        return struct.pack("=II", obj, (8 + len(body)) << 16 | opcode) + body

    def _send(self, obj, opcode, body):
        self._sock.sendall(self._message(obj, opcode, body))

    # wl_display.sync, reading events until its callback fires; records the
    # registry's globals and turns protocol errors into exceptions.
    def _roundtrip(self):
        callback = self._new_id()
        self._send(1, 0, struct.pack("=I", callback))
        while True:
            obj, opcode, body = self._read_event()
            if obj == callback:
                return
            if obj == 1 and opcode == 0:  # wl_display.error
                _, code = struct.unpack_from("=II", body)
                length = struct.unpack_from("=I", body, 8)[0]
                message = body[12:12 + length - 1].decode(errors="replace")
                raise RuntimeError(f"Wayland protocol error {code}: {message}")
            if obj == 2 and opcode == 0:  # wl_registry.global
                name, length = struct.unpack_from("=II", body)
                interface = body[8:8 + length - 1].decode()
                self._globals.setdefault(interface, name)

    def _read_event(self):
        while True:
            if len(self._buffer) >= 8:
                obj, size_opcode = struct.unpack_from("=II", self._buffer)
                size = size_opcode >> 16
                if len(self._buffer) >= size:
                    body = self._buffer[8:size]
                    self._buffer = self._buffer[size:]
                    return obj, size_opcode & 0xFFFF, body
            data = self._sock.recv(65536)
            if not data:
                raise RuntimeError("the compositor closed the connection")
            self._buffer += data
