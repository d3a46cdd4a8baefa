#!/usr/bin/env python3
"""A desktop notification service for tests, on the session bus.

  notification-service.py DIR

Owns org.freedesktop.Notifications; each Notify call is appended to
DIR/notifications.jsonl (app name, summary, body, actions) and answered with a
new id. When a file DIR/click appears, the newest notification's default action
is invoked (the ActionInvoked signal), as a click on it does, and the file is
removed. DIR/ready is written once the name is owned.
"""
import json
import os
import sys

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

XML = '''
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
'''
PATH = '/org/freedesktop/Notifications'
IFACE = 'org.freedesktop.Notifications'

folder = sys.argv[1]
state = {'next': 1, 'last': 0, 'bus': None}


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == 'Notify':
        app, replaces, _icon, summary, body, actions, _hints, _timeout = params.unpack()
        nid = replaces or state['next']
        if not replaces:
            state['next'] += 1
        state['last'] = nid
        with open(os.path.join(folder, 'notifications.jsonl'), 'a', encoding='utf-8') as f:
            f.write(json.dumps({'app': app, 'id': nid, 'summary': summary, 'body': body, 'actions': actions},
                               ensure_ascii=False) + '\n')
        invocation.return_value(GLib.Variant('(u)', (nid,)))
    elif method == 'CloseNotification':
        invocation.return_value(None)
    elif method == 'GetCapabilities':
        invocation.return_value(GLib.Variant('(as)', (['actions', 'body'],)))
    else:
        invocation.return_value(GLib.Variant('(ssss)', ('test-notices', 'tests', '1', '1.2')))


def poll_click():
    click = os.path.join(folder, 'click')
    if os.path.exists(click) and state['bus'] is not None and state['last']:
        os.remove(click)
        state['bus'].emit_signal(None, PATH, IFACE, 'ActionInvoked', GLib.Variant('(us)', (state['last'], 'default')))
    return True


def on_bus(conn, name):
    state['bus'] = conn
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object(PATH, info, on_call, None, None)


def on_name(conn, name):
    open(os.path.join(folder, 'ready'), 'w').close()


Gio.bus_own_name(Gio.BusType.SESSION, IFACE, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, lambda *a: sys.exit(1))
GLib.timeout_add(100, poll_click)
GLib.MainLoop().run()
