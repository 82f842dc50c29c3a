"""A desktop portal's FileChooser on the session bus, for the end-to-end test:
answers every OpenFile with FOLDER, as a user who picks it would, and appends
what each request asked for to REQUESTS_FILE.

Usage: portal_mock.py FOLDER REQUESTS_FILE
The answer (the Request object's Response signal) is sent once the caller has
subscribed to it, seen by monitoring its AddMatch call. Ends by itself after
two minutes.
"""
import sys
import urllib.parse

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

folder, requests_file = sys.argv[1], sys.argv[2]
BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
REQUEST_INTERFACE = "org.freedesktop.portal.Request"

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
pending = {}  # handle path -> results, until the caller listens


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST_INTERFACE, signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST_INTERFACE)
    def Close(self):
        pass


def answer(handle, how):
    results = pending.pop(handle, None)
    if results is not None:
        with open(requests_file, "a", encoding="utf-8") as log:
            log.write(f"answered {how}\n")
        Request(bus, handle).Response(dbus.UInt32(0), results)
    return False


class FileChooser(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent_window, title, options, sender=None):
        token = str(options.get("handle_token", "t"))
        handle = f"{OBJECT_PATH}/request/{sender[1:].replace('.', '_')}/{token}"
        with open(requests_file, "a", encoding="utf-8") as log:
            log.write(f"OpenFile title={title} directory={bool(options.get('directory', False))} "
                      f"multiple={bool(options.get('multiple', False))}\n")
        uri = "file://" + urllib.parse.quote(folder)
        pending[handle] = dbus.Dictionary({"uris": dbus.Array([uri], signature="s")}, signature="sv")
        # Should the subscription go unseen, the answer still comes.
        GLib.timeout_add_seconds(10, answer, handle, "after 10 s")
        return dbus.ObjectPath(handle)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if prop == "version":
            return dbus.UInt32(3)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")


def on_monitored(_connection, message):
    if message.get_member() == "AddMatch":
        rule = str(message.get_args_list()[0])
        for handle in list(pending):
            if f"path='{handle}'" in rule:
                GLib.idle_add(answer, handle, "once subscribed")


monitor = dbus.bus.BusConnection(dbus.bus.BUS_SESSION)
monitor.add_message_filter(on_monitored)
monitor.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                      "BecomeMonitor", "asu", (["type='method_call',member='AddMatch'"], 0))

name = dbus.service.BusName(BUS_NAME, bus)
FileChooser(bus, OBJECT_PATH)
loop = GLib.MainLoop()
GLib.timeout_add_seconds(120, loop.quit)
loop.run()
