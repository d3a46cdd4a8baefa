#!/usr/bin/env python3
"""Checks of what atspi-watch.py recorded (one JSON object a line).

  atspi-check.py buttons FILE                  the launcher's controls have their names and roles
  atspi-check.py closed-panel-values FILE      values came only from the bar on screen (the status strip)
  atspi-check.py outcome-focus FILE NAME DESC  the last focus went to the push button NAME, described
                                               by DESC (a description starting with DESC when it ends in a blank)
  atspi-check.py tab-round FILE LAST           every focus stayed in the page, and the one after LAST
                                               was a control of the page
"""
import json
import sys


def rows(path):
    with open(path, encoding='utf-8') as f:
        return [json.loads(line) for line in f if line.strip()]


def low(s):
    return (s or '').casefold()


def in_page(e):
    return 'document web' in e.get('ancestors', [])


def fail(msg, items=()):
    print(msg, file=sys.stderr)
    for i in items:
        print('  ' + json.dumps(i, ensure_ascii=False), file=sys.stderr)
    sys.exit(1)


def buttons(path):
    found = rows(path)
    pushed = [b for b in found if b.get('role') == 'push button' and b.get('showing')]
    unnamed = [b for b in pushed if not b.get('name', '').strip()]
    if unnamed:
        fail('push buttons without a name', unnamed)
    odd = [b for b in pushed if ' ,' in b['name'] or '!.' in b['name'] or '?.' in b['name']]
    if odd:
        fail('names with stray punctuation', odd)
    names = {low(b['name']) for b in pushed if b.get('focusable')}
    want = ['update game', 'full file check', 'details', 'play', 'settings', 'minimize', 'close', 'news', 'updates']
    missing = [w for w in want if w not in names]
    if missing:
        fail('focusable push buttons missing: %s' % missing, pushed)
    bars = [b for b in found if b.get('role') == 'progress bar' and b.get('showing')]
    if [low(b['name']) for b in bars] != ['update']:
        fail('the progress bars on screen are not the status strip alone', bars)


def closed_panel_values(path):
    values = [e for e in rows(path) if 'value' in e.get('type', '') and e.get('role') == 'progress bar']
    if not values:
        fail('the status strip reported no value during a whole update')
    # By name: the engine's "showing" state of an object in the page is not dependable.
    hidden = [e for e in values if low(e.get('name')) != 'update']
    if hidden:
        fail('%d of %d value events came from bars that cannot be seen' % (len(hidden), len(values)), hidden[:10])
    changes = sum(1 for a, b in zip([None] + values, values) if a is None or a.get('value') != b.get('value'))
    print('%d value events (%d changes of the value), all from the status strip' % (len(values), changes))


def outcome_focus(path, name, desc):
    focus = [e for e in rows(path) if e.get('type') == 'object:state-changed:focused' and e.get('detail1') == 1]
    if not focus:
        fail('no focus event')
    last = focus[-1]
    ok = last.get('role') == 'push button' and low(last.get('name')) == low(name) and in_page(last)
    got = last.get('desc', '')
    ok = ok and (got.startswith(desc) if desc.endswith(' ') else got == desc)
    if not ok:
        fail('the last focus is not %r described by %r' % (name, desc), focus[-5:])


def tab_round(path, last_name):
    focus = [e for e in rows(path) if e.get('type') == 'object:state-changed:focused' and e.get('detail1') == 1]
    outside = [e for e in focus if not in_page(e)]
    if outside:
        fail('focus left the page', outside)
    names = [low(e.get('name')) for e in focus]
    after = [i for i, n in enumerate(names) if n == low(last_name) and i + 1 < len(names)]
    if not after:
        fail('Tab did not pass %r' % last_name, focus)
    nxt = focus[after[0] + 1]
    if not nxt.get('name') or nxt.get('role') not in ('push button', 'link'):
        fail('after %r came no control of the page' % last_name, focus)


if __name__ == '__main__':
    cmd, args = sys.argv[1], sys.argv[2:]
    {'buttons': buttons, 'closed-panel-values': closed_panel_values, 'outcome-focus': outcome_focus,
     'tab-round': tab_round}[cmd](*args)
