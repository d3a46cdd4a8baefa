#!/usr/bin/env python3
"""What a screen reader hears from the launcher, over AT-SPI.

  atspi-watch.py events FILE    records, one JSON line each, the events a screen
                                reader acts on (focus, values, dialogs, text) until killed
  atspi-watch.py buttons NAME   prints, one JSON line each, the role and name of every
                                push button and progress bar of the application NAME
                                (its web content included); exit 1 when it is not found
"""
import json
import sys
import time

import pyatspi

EVENTS = [
    'object:state-changed:focused',
    'object:property-change:accessible-value',
    'object:property-change:accessible-name',
    'object:property-change:accessible-description',
    'object:value-changed',
    'object:state-changed:showing',
    'object:text-changed:insert',
    'object:announcement',
    'window:activate',
]


def describe(obj):
    d = {}
    try:
        d['role'] = obj.getRoleName()
        d['name'] = obj.name or ''
        d['desc'] = obj.description or ''
        d['showing'] = obj.getState().contains(pyatspi.STATE_SHOWING)
    except Exception as e:  # an object that went away while it was asked
        d['error'] = str(e)
    return d


def ancestors(obj):
    roles = []
    try:
        p = obj.parent
        while p is not None and len(roles) < 40:
            roles.append(p.getRoleName())
            p = p.parent
    except Exception:
        pass
    return roles


def watch(path):
    out = open(path, 'a', buffering=1)

    def on_event(ev):
        d = describe(ev.source)
        d.update({'type': ev.type, 'detail1': ev.detail1, 't': time.time(), 'ancestors': ancestors(ev.source)})
        if 'value' in ev.type:
            try:
                d['value'] = ev.source.queryValue().currentValue
            except Exception:
                pass
        out.write(json.dumps(d) + '\n')

    for t in EVENTS:
        pyatspi.Registry.registerEventListener(on_event, t)
    out.write(json.dumps({'type': 'ready', 't': time.time()}) + '\n')
    pyatspi.Registry.start()


def walk(obj, depth, found):
    if obj is None or depth > 60:
        return
    try:
        role = obj.getRole()
        if role in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_PROGRESS_BAR):
            d = describe(obj)
            d['focusable'] = obj.getState().contains(pyatspi.STATE_FOCUSABLE)
            found.append(d)
        for i in range(obj.childCount):
            walk(obj.getChildAtIndex(i), depth + 1, found)
    except Exception:
        pass


def buttons(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            found = []
            walk(app, 0, found)
            for d in found:
                print(json.dumps(d, ensure_ascii=False))
            return 0
    print('no application named %r among %r' % (name, [a.name for a in desktop if a is not None]), file=sys.stderr)
    return 1


if __name__ == '__main__':
    if sys.argv[1] == 'events':
        watch(sys.argv[2])
    else:
        sys.exit(buttons(sys.argv[2]))
