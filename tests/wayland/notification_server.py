"""A desktop notification server for a private session bus that answers at
once and appends every Notify call to a file as one JSON line. Prints
"ready" when it owns the name. Each CloseNotification call is appended to
the same file's name with ".closed" after it. A test plays the user through its method
org.lumencrop.Test.InvokeAction(id, key): the server emits ActionInvoked
and then NotificationClosed (dismissed), as servers do for a click on an
action. Needs the system's python3 with python3-dbus and python3-gi."""

import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
TEST = "org.lumencrop.Test"
CLOSED_BY_USER = 2
CLOSED_BY_CALL = 3


class Server(dbus.service.Object):
    def __init__(self, bus, record_path):
        super().__init__(bus, PATH)
        self._record_path = record_path
        self._next_id = 0
        self._open = set()

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("lumencrop-test", "lumencrop", "1.0", "1.2")

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "body-markup", "icon-static"]

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        # A notification replaced in place keeps its id, as servers do.
        if replaces_id in self._open:
            notification_id = int(replaces_id)
        else:
            self._next_id += 1
            notification_id = self._next_id
        self._open.add(notification_id)
        record = {
            "id": notification_id,
            "time": time.monotonic(),
            "app_name": str(app_name),
            "replaces_id": int(replaces_id),
            "app_icon": str(app_icon),
            "summary": str(summary),
            "body": str(body),
            "actions": [str(a) for a in actions],
            "hints": {str(k): str(v) for k, v in hints.items()},
            "expire_timeout": int(timeout),
        }
        with open(self._record_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")
        return notification_id

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        with open(self._record_path + ".closed", "a", encoding="utf-8") as out:
            out.write(json.dumps({"id": int(notification_id), "time": time.monotonic()}) + "\n")
        self._close(notification_id, CLOSED_BY_CALL)

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.method(TEST, in_signature="us", out_signature="")
    def InvokeAction(self, notification_id, action_key):
        self.ActionInvoked(notification_id, action_key)
        self._close(notification_id, CLOSED_BY_USER)

    def _close(self, notification_id, reason):
        if notification_id in self._open:
            self._open.discard(notification_id)
            self.NotificationClosed(notification_id, reason)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    server = Server(bus, sys.argv[1])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, server


if __name__ == "__main__":
    main()
