"""The Wayland wire protocol, just enough for the test beds' own clients
(a virtual pointer and keyboard, a backdrop): one connection, requests
packed by hand, events read until a roundtrip's callback fires."""

import socket
import struct


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def read_string(body, at):
    """The string at offset `at` of an event's body and the offset after it."""
    length = struct.unpack_from("=I", body, at)[0]
    text = body[at + 4:at + 4 + length - 1].decode(errors="replace")
    return text, at + 4 + length + (-length % 4)


class Connection:
    """`globals` maps each interface to the (name, version) of every global
    the compositor offers for it. Events for other objects go to the
    handler registered with on_event, or are dropped."""

    def __init__(self, socket_path, timeout=5.0):
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.settimeout(timeout)
        self._sock.connect(socket_path)
        self._buffer = b""
        self._next_id = 2  # 1 is the display
        self._handlers = {}
        self.globals = {}
        self.registry = self.new_id()
        self.send(1, 1, struct.pack("=I", self.registry))  # wl_display.get_registry
        self.roundtrip()

    def close(self):
        self._sock.close()

    def on_event(self, obj, handler):
        """handler(opcode, body) for each event to `obj`."""
        self._handlers[obj] = handler

    def bind(self, interface, version, name=None):
        """A new object bound to the global `name`, by default the first of
        `interface`."""
        if interface not in self.globals:
            raise RuntimeError(f"the compositor offers no {interface}")
        if name is None:
            name = self.globals[interface][0][0]
        new = self.new_id()
        self.send(self.registry, 0, struct.pack("=I", name) + string(interface)
                  + struct.pack("=II", version, new))
        return new

    def new_id(self):
        self._next_id += 1
        return self._next_id - 1

    @staticmethod
    def message(obj, opcode, body):
        return struct.pack("=II", obj, (8 + len(body)) << 16 | opcode) + body

    def send(self, obj, opcode, body, fds=()):
        data = self.message(obj, opcode, body)
        if fds:
            self._sock.sendmsg([data], [(socket.SOL_SOCKET, socket.SCM_RIGHTS,
                                         struct.pack("=%di" % len(fds), *fds))])
        else:
            self._sock.sendall(data)

    def roundtrip(self):
        """wl_display.sync, reading events until its callback fires; records
        the registry's globals and turns protocol errors into exceptions."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("=I", callback))
        while True:
            obj, opcode, body = self._read_event()
            if obj == callback:
                return
            self.dispatch(obj, opcode, body)

    def dispatch(self, obj, opcode, body):
        if obj == 1 and opcode == 0:  # wl_display.error
            _, code = struct.unpack_from("=II", body)
            message, _ = read_string(body, 8)
            raise RuntimeError(f"Wayland protocol error {code}: {message}")
        if obj == self.registry and opcode == 0:  # wl_registry.global
            name = struct.unpack_from("=I", body)[0]
            interface, at = read_string(body, 4)
            version = struct.unpack_from("=I", body, at)[0]
            self.globals.setdefault(interface, []).append((name, version))
        elif obj in self._handlers:
            self._handlers[obj](opcode, body)

    def read_one(self):
        """Waits for the next event and hands it on."""
        self.dispatch(*self._read_event())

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
