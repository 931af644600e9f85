"""Inside the guest: a picture of known colours behind every window, drawn
on each output as a layer-shell background surface. Each output gets four
quarters in colours of its own, so that a shot of the wrong output, or of
the right size in the wrong place, shows other colours than expected.

Usage: python3 backdrop.py JSON   where JSON maps each output's name to
{"colours": [[r, g, b] top left, top right, bottom left, bottom right],
 "split": [fx, fy]}: the quarters meet at those fractions of its size.
Prints "ready" once every output has its picture, then redraws on every
change of an output's size (a rotation) until it is killed."""

import json
import os
import struct
import sys

sys.dont_write_bytecode = True

import wire  # noqa: E402

XRGB8888 = 1
BACKGROUND_LAYER = 0
ANCHOR_ALL = 1 | 2 | 4 | 8


def quarters_picture(width, height, colours, split):
    """XRGB8888 pixels of `width` x `height`, split into four quarters at
    `split`, fractions of the size rounded down."""
    left, top = int(width * split[0]), int(height * split[1])

    def row(a, b):
        return (bytes((a[2], a[1], a[0], 0xFF)) * left
                + bytes((b[2], b[1], b[0], 0xFF)) * (width - left))

    return row(colours[0], colours[1]) * top + row(colours[2], colours[3]) * (height - top)


class Output:
    def __init__(self, conn, name_id):
        self.conn = conn
        self.id = conn.bind("wl_output", 4, name_id)
        self.name = None
        self.scale = 1
        conn.on_event(self.id, self._event)
        self.surface = self.layer = None
        self.size = None  # logical, from the latest configure
        self.drawn = False

    def _event(self, opcode, body):
        if opcode == 3:  # scale
            self.scale = struct.unpack_from("=i", body)[0]
        elif opcode == 4:  # name
            self.name, _ = wire.read_string(body, 0)


class Backdrop:
    def __init__(self, socket_path, colours):
        self.conn = wire.Connection(socket_path, timeout=None)
        self.colours = colours
        self.compositor = self.conn.bind("wl_compositor", 4)
        self.shm = self.conn.bind("wl_shm", 1)
        self.shell = self.conn.bind("zwlr_layer_shell_v1", 1)
        self.outputs = [Output(self.conn, name) for name, _ in self.conn.globals["wl_output"]]
        self.conn.roundtrip()  # each output's name and scale
        for output in self.outputs:
            if output.name in colours:
                self._make_layer(output)
        self.conn.roundtrip()

    def _make_layer(self, output):
        conn = self.conn
        output.surface = conn.new_id()
        conn.send(self.compositor, 0, struct.pack("=I", output.surface))
        region = conn.new_id()  # empty: clicks go through to what is below
        conn.send(self.compositor, 1, struct.pack("=I", region))
        conn.send(output.surface, 5, struct.pack("=I", region))
        output.layer = conn.new_id()
        conn.send(self.shell, 0, struct.pack("=III", output.layer, output.surface, output.id)
                  + struct.pack("=I", BACKGROUND_LAYER) + wire.string("lumencrop-backdrop"))
        conn.send(output.layer, 0, struct.pack("=II", 0, 0))  # the output's size
        conn.send(output.layer, 1, struct.pack("=I", ANCHOR_ALL))
        conn.send(output.layer, 2, struct.pack("=i", -1))  # under any exclusive zone
        conn.on_event(output.layer, lambda opcode, body: self._configure(output, opcode, body))
        conn.send(output.surface, 6, b"")  # commit: asks for the first configure

    def _configure(self, output, opcode, body):
        if opcode == 1:
            raise RuntimeError(f"the compositor closed the backdrop of {output.name}")
        serial, width, height = struct.unpack_from("=III", body)
        self.conn.send(output.layer, 6, struct.pack("=I", serial))  # ack_configure
        if (width, height) != output.size:
            output.size = (width, height)
            self._draw(output)
        self.conn.send(output.surface, 6, b"")

    def _draw(self, output):
        conn, scale = self.conn, output.scale
        width, height = output.size[0] * scale, output.size[1] * scale
        pixels = quarters_picture(width, height, self.colours[output.name]["colours"],
                                  self.colours[output.name]["split"])
        fd = os.memfd_create("backdrop")
        try:
            os.write(fd, pixels)
            pool = conn.new_id()
            conn.send(self.shm, 0, struct.pack("=Ii", pool, len(pixels)), fds=(fd,))
        finally:
            os.close(fd)
        buffer = conn.new_id()
        conn.send(pool, 0, struct.pack("=IiiiiI", buffer, 0, width, height, width * 4, XRGB8888))
        conn.send(pool, 1, b"")  # the buffer keeps the memory
        conn.send(output.surface, 8, struct.pack("=i", scale))
        conn.send(output.surface, 1, struct.pack("=Iii", buffer, 0, 0))
        conn.send(output.surface, 9, struct.pack("=iiii", 0, 0, width, height))
        output.drawn = True

    def run(self):
        while not all(o.drawn for o in self.outputs if o.name in self.colours):
            self.conn.read_one()
        self.conn.roundtrip()
        print("ready", flush=True)
        while True:
            self.conn.read_one()


if __name__ == "__main__":
    socket_path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"])
    Backdrop(socket_path, json.loads(sys.argv[1])).run()
