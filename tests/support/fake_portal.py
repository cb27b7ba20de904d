#!/usr/bin/python3
"""org.freedesktop.portal.Desktop on the session bus, recording each call.

Plays the desktop portal's Inhibit, FileChooser and OpenURI interfaces: each
call returns the path of a Request object exported for it, as the portal does.
An inhibition lasts until its Request is closed. A file chooser answers with
the file given by --choose (or as cancelled without one). A program told to use
the portal (GTK_USE_PORTAL=1) also asks it whether the network is up and for
proxies: the answers are a full connection without a proxy, not recorded.

Usage: fake_portal.py LOG READY_FILE [--choose PATH]
"""
import sys

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INHIBIT = "org.freedesktop.portal.Inhibit"
FILE_CHOOSER = "org.freedesktop.portal.FileChooser"
OPEN_URI = "org.freedesktop.portal.OpenURI"
NETWORK_MONITOR = "org.freedesktop.portal.NetworkMonitor"
PROXY_RESOLVER = "org.freedesktop.portal.ProxyResolver"
REQUEST = "org.freedesktop.portal.Request"
PROPERTIES = "org.freedesktop.DBus.Properties"
VERSIONS = {INHIBIT: 3, FILE_CHOOSER: 3, OPEN_URI: 3, NETWORK_MONITOR: 3, PROXY_RESOLVER: 1}
FULL_CONNECTIVITY = 4


def later(call):
    """Runs `call` once the current call's reply is out, as a dialog answers."""
    def run():
        call()
        return False
    GLib.idle_add(run)


class Request(dbus.service.Object):
    def __init__(self, portal, path):
        super().__init__(portal.connection, path)
        self.portal = portal

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.portal.record(f"Close {self.__dbus_object_path__}")
        self.remove_from_connection()

    # Sent to the caller alone, as the portal does: callers listen without a
    # match rule on the bus.
    def respond(self, caller, response, results):
        message = dbus.lowlevel.SignalMessage(self.__dbus_object_path__, REQUEST, "Response")
        message.set_destination(caller)
        message.append(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"), signature="ua{sv}")
        self.portal.connection.send_message(message)


class Portal(dbus.service.Object):
    def __init__(self, bus, log, chosen):
        super().__init__(bus, PATH)
        self.log = log
        self.chosen = chosen
        self.requests = 0

    def record(self, line):
        with open(self.log, "a") as out:
            out.write(line + "\n")

    # The handle is named as the portal names it: after the caller's unique
    # name and the token it offers.
    def request(self, sender, options):
        self.requests += 1
        token = str(options.get("handle_token", f"klv{self.requests}"))
        caller = sender[1:].replace(".", "_")
        return Request(self, f"{PATH}/request/{caller}/{token}")

    @dbus.service.method(INHIBIT, in_signature="sua{sv}", out_signature="o", sender_keyword="sender")
    def Inhibit(self, window, flags, options, sender):
        request = self.request(sender, options)
        path = request.__dbus_object_path__
        self.record(f"Inhibit {window}|{flags}|{options.get('reason', '')} -> {path}")
        return dbus.ObjectPath(path)

    @dbus.service.method(FILE_CHOOSER, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def OpenFile(self, window, title, options, sender):
        request = self.request(sender, options)
        self.record(f"OpenFile {window.split(':')[0]}|{title}")
        if self.chosen:
            answer = (0, {"uris": dbus.Array([GLib.filename_to_uri(self.chosen)], signature="s")})
        else:
            answer = (1, {})
        later(lambda: request.respond(sender, *answer))
        return dbus.ObjectPath(request.__dbus_object_path__)

    @dbus.service.method(OPEN_URI, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def OpenURI(self, window, uri, options, sender):
        request = self.request(sender, options)
        self.record(f"OpenURI {uri}")
        later(lambda: request.respond(sender, 0, {}))
        return dbus.ObjectPath(request.__dbus_object_path__)

    @dbus.service.method(NETWORK_MONITOR, in_signature="", out_signature="b")
    def GetAvailable(self):
        return True

    @dbus.service.method(NETWORK_MONITOR, in_signature="", out_signature="b")
    def GetMetered(self):
        return False

    @dbus.service.method(NETWORK_MONITOR, in_signature="", out_signature="u")
    def GetConnectivity(self):
        return dbus.UInt32(FULL_CONNECTIVITY)

    @dbus.service.method(PROXY_RESOLVER, in_signature="s", out_signature="as")
    def Lookup(self, uri):
        return dbus.Array(["direct://"], signature="s")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name != "version" or interface not in VERSIONS:
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")
        return dbus.UInt32(VERSIONS[interface])

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(VERSIONS[interface])} if interface in VERSIONS else {}


def main():
    log, ready = sys.argv[1], sys.argv[2]
    chosen = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--choose" else None
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    service = Portal(bus, log, chosen)
    open(ready, "w").close()
    GLib.MainLoop().run()
    del name, service


main()
