#!/usr/bin/python3
"""org.freedesktop.ScreenSaver on the session bus, recording each call.

Usage: fake_screensaver.py LOG READY_FILE
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.ScreenSaver"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.log = log
        self.next_cookie = 41

    def record(self, line):
        with open(self.log, "a") as out:
            out.write(line + "\n")

    @dbus.service.method(NAME, in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        self.next_cookie += 1
        self.record(f"Inhibit {application}|{reason} -> {self.next_cookie}")
        return dbus.UInt32(self.next_cookie)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        self.record(f"UnInhibit {cookie}")


def main():
    log, ready = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    service = ScreenSaver(bus, log)
    open(ready, "w").close()
    GLib.MainLoop().run()
    del name, service


main()
