"""What a screen reader sees of the running plug-in, through the accessibility bus (pyatspi).

    atspi_probe.py walk                 the applications on the desktop and, under the one named
                                        APP, every slider: one JSON object on standard output
    atspi_probe.py set NAME VALUE       sets the slider NAME's value as a screen reader does
    atspi_probe.py focus SECONDS        prints "ready", then every accessible that takes focus
                                        within SECONDS, as JSON lines {role, name}

A walk starts at the desktop: an accessible that cannot be reached from there is not found.
Exit status 0 when the request could be made, 2 when the application or slider is not there.
"""
import json
import sys

import pyatspi
from gi.repository import GLib

APP = 'Velvik Delay'


def children(o):
    try:
        count = o.childCount
    except Exception:
        return
    for i in range(min(count, 400)):
        try:
            c = o.getChildAtIndex(i)
        except Exception:
            c = None
        if c is not None:
            yield c


def sliders(o, depth=0):
    if depth > 40:
        return
    try:
        role = o.getRole()
    except Exception:
        return
    if role == pyatspi.ROLE_SLIDER:
        yield o
        return
    for c in children(o):
        yield from sliders(c, depth + 1)


def describe(s):
    v = s.queryValue()
    attributes = dict(a.split(':', 1) for a in s.getAttributes() if ':' in a)
    return {
        'name': s.name, 'value': v.currentValue, 'min': v.minimumValue, 'max': v.maximumValue,
        'step': v.minimumIncrement, 'text': attributes.get('valuetext', ''),
    }


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    apps = list(children(desktop))
    names = [a.name for a in apps]
    ours = [a for a in apps if a.name == APP]
    return names, ours


def walk():
    names, ours = application()
    found = [describe(s) for a in ours for s in sliders(a)]
    print(json.dumps({'applications': names, 'sliders': found}))
    return 0 if ours else 2


def set_value(name, value):
    _, ours = application()
    for a in ours:
        for s in sliders(a):
            if s.name == name:
                s.queryValue().currentValue = float(value)
                return 0
    return 2


def focus(seconds):
    def seen(event):
        if event.detail1 != 1:
            return
        try:
            print(json.dumps({'role': event.source.getRoleName(), 'name': event.source.name}), flush=True)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(seen, 'object:state-changed:focused')
    GLib.timeout_add(200, lambda: print('ready', flush=True) and False)
    GLib.timeout_add(int(float(seconds) * 1000), lambda: pyatspi.Registry.stop() and False)
    pyatspi.Registry.start()
    return 0


if __name__ == '__main__':
    command = sys.argv[1] if len(sys.argv) > 1 else ''
    if command == 'walk':
        sys.exit(walk())
    if command == 'set' and len(sys.argv) == 4:
        sys.exit(set_value(sys.argv[2], sys.argv[3]))
    if command == 'focus' and len(sys.argv) == 3:
        sys.exit(focus(sys.argv[2]))
    print(__doc__, file=sys.stderr)
    sys.exit(64)
