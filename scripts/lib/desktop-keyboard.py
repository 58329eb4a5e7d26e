#!/usr/bin/python3
"""The keyboard of a headless desktop's seat, as a user's desktop has one, and the keys a test types on it.

    desktop-keyboard.py gnome|kde FIFO

GNOME: a remote desktop session of mutter's own on the session bus (it asks nothing); KDE: one of the desktop
portal's (KDE 5.27 asks nothing either). Each makes the seat's keyboard; one key goes at once, since mutter
gives the seat its keyboard only with the first key. Then every line written to FIFO is done in order:
"down:CODE", "up:CODE", "tap:CODE", "sleep:MS" (Linux key codes). Prints "ready" once the seat has a keyboard.
"""
import os
import random
import sys
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
kind, fifo = sys.argv[1], sys.argv[2]
bus = dbus.SessionBus()
loop = GLib.MainLoop()
SHIFT = 42


def mutter_keyboard():
    remote = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop"),
                            "org.gnome.Mutter.RemoteDesktop")
    for attempt in range(100):
        try:
            path = remote.CreateSession()
            break
        except dbus.DBusException as error:
            if attempt == 99:
                raise SystemExit("mutter's remote desktop made no session: %s" % error.get_dbus_message())
            time.sleep(0.1)
    session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                             "org.gnome.Mutter.RemoteDesktop.Session")
    session.Start()
    return lambda code, down: session.NotifyKeyboardKeycode(dbus.UInt32(code), bool(down))


def portal_keyboard():
    portal = dbus.Interface(bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"),
                            "org.freedesktop.portal.RemoteDesktop")
    sender = bus.get_unique_name()[1:].replace(".", "_")

    def request(method, *args, options=None):
        token = "k%d" % random.randint(0, 1 << 30)
        options = dict(options or {})
        options["handle_token"] = token
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender, token)
        answer = {}

        def on_response(code, results):
            answer["r"] = (int(code), results)
            loop.quit()

        def give_up():
            loop.quit()
            return False

        match = bus.add_signal_receiver(on_response, "Response", "org.freedesktop.portal.Request", None, path)
        getattr(portal, method)(*args, options)
        timer = GLib.timeout_add_seconds(60, give_up)
        loop.run()
        match.remove()
        if "r" not in answer:
            raise SystemExit("the portal did not answer %s within 60 s" % method)
        GLib.source_remove(timer)
        if answer["r"][0] != 0:
            raise SystemExit("the portal refused %s (response %d)" % (method, answer["r"][0]))
        return answer["r"][1]

    # The session's start waited until the portal knew KWin's screen, without which it refuses Start.
    created = request("CreateSession", options={"session_handle_token": dbus.String("kb%d" % os.getpid())})
    session = dbus.ObjectPath(created["session_handle"])
    request("SelectDevices", session, options={"types": dbus.UInt32(1)})
    request("Start", session, "")
    return lambda code, down: portal.NotifyKeyboardKeycode(session, {}, dbus.Int32(code), dbus.UInt32(1 if down else 0))


key = mutter_keyboard() if kind == "gnome" else portal_keyboard()
key(SHIFT, True)
time.sleep(0.02)
key(SHIFT, False)
print("ready", flush=True)
while True:
    with open(fifo) as lines:
        for line in lines:
            word = line.strip()
            try:
                if word.startswith("sleep:"):
                    time.sleep(int(word[6:]) / 1000)
                elif word.startswith("down:"):
                    key(int(word[5:]), True)
                elif word.startswith("up:"):
                    key(int(word[3:]), False)
                elif word.startswith("tap:"):
                    key(int(word[4:]), True)
                    time.sleep(0.02)
                    key(int(word[4:]), False)
                print("did", word, flush=True)
            except Exception as error:  # a key the desktop refused is reported, and the next line read
                print("error", word, error, flush=True)
