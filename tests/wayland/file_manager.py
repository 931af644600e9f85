"""A file manager for a private session bus: it owns
org.freedesktop.FileManager1 and appends every ShowItems call to a file as
one JSON line. Prints "ready" when it owns the name. Needs the system's
python3 with python3-dbus and python3-gi."""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"


class FileManager(dbus.service.Object):
    def __init__(self, bus, record_path):
        super().__init__(bus, PATH)
        self._record_path = record_path

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        record = {"uris": [str(u) for u in uris], "startup_id": str(startup_id)}
        with open(self._record_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    manager = FileManager(bus, sys.argv[1])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, manager


if __name__ == "__main__":
    main()
