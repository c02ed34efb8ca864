#!/usr/bin/python3
"""Walks the built programs' windows through the accessibility bus (AT-SPI),
as a screen reader sees them, and fails on:
- an interactive widget without a name,
- a focusable widget that Tab cannot leave,
- a window larger than the screen (or reaching past its edge).

Runs inside a11y_stack.sh (Xvfb, the session bus, the accessibility bus).
What it visits is the table VISITS (the Control Center) and MONITOR_VISITS
(the Lanbay Monitor); each row names the steps that open the window, the
window's title and the button that closes it again.
"""

import os
import subprocess
import sys
import time

import pyatspi

# The screen in the programs' own (device independent) pixels: Qt reports
# extents scaled by QT_SCALE_FACTOR.
_SCALE = float(os.environ.get("QT_SCALE_FACTOR", "1") or "1")
SCREEN_W, SCREEN_H = (int(int(v) / _SCALE) for v in os.environ.get("A11Y_SCREEN", "1280x800").split("x"))
BIN = os.environ["VDAQ_BIN_DIR"]
MONITOR_ADDRESS = os.environ["A11Y_MONITOR_ADDRESS"]
MAIN = "Veltrona Control Center"

# Roles a user works with: each needs a name of its own.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_IMAGE,
}
# Item views: their cells are their own business, and Qt does not report
# their focus state, so a view is checked by where the focus went.
VIEWS = {pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX}
# Parts of other widgets, not widgets of their own.
SKIPPED = {pyatspi.ROLE_SCROLL_BAR}

# The Control Center's windows: (what, steps from the main window, title the
# window starts with, button that closes it (or a list of (window, button)
# when it leaves another window behind; None for the main window),
# names that must be there; "+" before a name: with a description).
# Steps: ("press", name) presses a button or tab of the current window,
# ("in", title) makes that window the current one, ("answer", title) waits
# for the box of that title and presses its OK.
VISITS = [
    ("main window: Information", [("press", "Information")], MAIN, None, ["Devices and their properties"]),
    ("main window: Device Mapping", [("press", "Device Mapping")], MAIN, None, ["Local Devices", "Remote Devices"]),
    ("main window: Support", [("press", "Support")], MAIN, None, ["Log Level", "Log Path"]),
    ("main window: About", [("press", "About / Versions")], MAIN, None, ["Veltrona Control Center icon"]),
    ("Select Device", [("press", "Device Mapping"), ("press", "Enabled"), ("press", "Add Remote Devices ...")],
     "Select Device", "Cancel", ["Remote devices to map"]),
    ("Support Information", [("press", "Support"), ("press", "Support Information")], "Support Information", "Close",
     []),
    ("Add Demo", [("press", "Information"), ("press", "Add Demo Device")], "Add a Veltrona demo card", "Cancel", []),
    ("Add Lanbay manually", [("press", "Add Lanbay manually")], "Add Lanbay manually", "Cancel", []),
    ("speed test set-up", [("press", "Transfer Speed Test")], "Speed Test Setup", "Cancel", []),
    ("memory test", [("press", "Memory Test")], "Memory Test", "Quit", []),
    ("calibration", [("press", "Calibration")], "Calibration", "Quit", []),
    ("monitor with its chart", [("press", "Monitor"), ("in", "Monitor"), ("press", "Chart")], "Monitor", "Quit",
     ["Sensor values", "+Sensor chart"]),
    # The version list is asked for first; nobody answers on this screen.
    ("firmware information", [("press", "Firmware Upgrade"), ("answer", "Error during version check")],
     "Firmware information", "Close", ["Firmware of the card"]),
    # The job opens its table of firmware files at once (an empty folder
    # here); the job's own window may stay behind it.
    ("switch firmware", [("press", "Switch Firmware")], "Switch firmware", [("Switch firmware", "Cancel"),
                                                                            ("Switch Firmware", "Quit")],
     ["Firmware files"]),
]

# The Lanbay Monitor started without an address: its address dialog, then
# its window on an address where nobody answers.
MONITOR_VISITS = [
    ("Lanbay Monitor: address dialog", "IP address of Lanbay"),
    ("Lanbay Monitor: window", MONITOR_ADDRESS),
]

failures = []


def fail(where, text):
    failures.append("%s: %s" % (where, text))
    print("FAIL %s: %s" % (where, text), flush=True)


def wait_for(fn, timeout=20.0):
    end = time.monotonic() + timeout
    while True:
        try:
            value = fn()
        except Exception:  # an object that went away while asked
            value = None
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(0.1)


def state(node):
    return node.getState()


def showing(node):
    return state(node).contains(pyatspi.STATE_SHOWING)


def walk(node, skip_views=True):
    """Every showing node below node (not into item views and combo boxes)."""
    for child in node:
        if child is None or not showing(child):
            continue
        yield child
        role = child.getRole()
        if role in VIEWS or role == pyatspi.ROLE_COMBO_BOX or role in SKIPPED:
            continue
        yield from walk(child)


def app_of(proc):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == proc.pid:
            return app
    return None


def window(app, title):
    for w in app:
        if w is not None and w.name.startswith(title) and showing(w):
            return w
    return None


def find(win, role_set, name):
    for node in walk(win):
        if node.getRole() in role_set and node.name == name:
            return node
    return None


BUTTONS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
           pyatspi.ROLE_PAGE_TAB}


GONE = "gone"


def press(win, name, app=None, title=None, may_end=False):
    """Presses the button name of win. With app and title the window is looked
    up afresh on every try: on a busy machine a window may show before its
    buttons, and an object taken that early may not learn of them. A window
    that may_end and closes by itself meanwhile needs no press."""
    def lookup():
        target = window(app, title) if app is not None else win
        if target is None:
            return GONE if may_end else None
        return find(target, BUTTONS, name)
    node = wait_for(lookup)
    if node == GONE:
        return None
    if node is None:
        return "no button \"%s\"" % name
    if not state(node).contains(pyatspi.STATE_ENABLED):
        return "\"%s\" is disabled" % name
    node.queryAction().doAction(0)
    return None


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def activate(win):
    """Makes win the window the keyboard talks to: there is no window manager
    on this screen, so a click into its corner (its margin) does it."""
    def click():
        # On a busy machine a click may come before the window takes it: again.
        x, y, _, _ = win.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(x + 1, y + 1, "abs")
        pyatspi.Registry.generateMouseEvent(x + 1, y + 1, "b1c")
        return wait_for(lambda: state(win).contains(pyatspi.STATE_ACTIVE), 2.0)
    wait_for(click, 20.0)


def focused_in(win):
    for node in walk(win):
        if state(node).contains(pyatspi.STATE_FOCUSED):
            return node
    return None


def check_names(where, win, described):
    for node in walk(win):
        role = node.getRole()
        focusable = state(node).contains(pyatspi.STATE_FOCUSABLE)
        if role in INTERACTIVE or (role == pyatspi.ROLE_LABEL and focusable):
            if not node.name.strip():
                fail(where, "a %s without a name (description \"%s\")" % (node.getRoleName(), node.description))
    for name in described:
        node = next((n for n in walk(win) if n.name == name.lstrip("+")), None)
        if node is None:
            fail(where, "nothing named \"%s\"" % name.lstrip("+"))
        elif name.startswith("+") and not node.description.strip():
            fail(where, "\"%s\" has no description" % name.lstrip("+"))


def check_size(where, win):
    x, y, w, h = win.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if w > SCREEN_W or h > SCREEN_H or x < 0 or y < 0 or x + w > SCREEN_W or y + h > SCREEN_H:
        fail(where, "window %dx%d at %d,%d does not fit the screen %dx%d" % (w, h, x, y, SCREEN_W, SCREEN_H))


def check_tab(where, win):
    """Each focusable widget takes the focus and Tab moves it on; returns
    how many were tried."""
    nodes = [n for n in walk(win)
             if n.getRole() not in SKIPPED and state(n).contains(pyatspi.STATE_ENABLED)
             and (state(n).contains(pyatspi.STATE_FOCUSABLE) or n.getRole() in VIEWS)]
    for node in nodes:
        label = "%s \"%s\"" % (node.getRoleName(), node.name)
        if not node.queryComponent().grabFocus():
            continue
        view = node.getRole() in VIEWS
        # A view's focus shows as no other widget holding it.
        if not view and not wait_for(lambda: state(node).contains(pyatspi.STATE_FOCUSED), 3.0):
            continue
        if view and not wait_for(lambda: focused_in(win) is None, 3.0):
            continue
        key(0xFF09)  # Tab
        if view:
            moved = wait_for(lambda: (lambda f: f is not None and f != node)(focused_in(win)), 3.0)
        else:
            moved = wait_for(lambda: not state(node).contains(pyatspi.STATE_FOCUSED), 3.0)
        if not moved:
            fail(where, "Tab does not leave the %s" % label)
    return len(nodes)


def settled(win, timeout=20.0):
    def look():
        x, y, w, h = win.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (x, y, w, h, sum(1 for _ in walk(win)))
    last = [None]

    def same():
        now = look()
        stable = now == last[0] and now[2] > 0
        last[0] = now
        return stable
    wait_for(same, timeout)


def visit(where, app, title, described):
    win = wait_for(lambda: window(app, title))
    if win is None:
        fail(where, "no window \"%s\" (open: %s)" % (title, [w.name for w in app if w is not None]))
        return None
    # The window has finished its layout once its size and its shown widgets
    # stay the same from one look to the next.
    settled(win)
    check_size(where, win)
    check_names(where, win, described)
    activate(win)
    tried = check_tab(where, win)
    x, y, w, h = win.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print("visited %s: %d x %d at %d,%d, %d widgets shown, %d focusable tried with Tab" %
          (where, w, h, x, y, sum(1 for _ in walk(win)), tried), flush=True)
    return win


def unexpected_alerts(app, where):
    for w in app:
        if w is not None and w.getRole() == pyatspi.ROLE_ALERT and showing(w):
            texts = [n.name for n in walk(w) if n.getRole() == pyatspi.ROLE_LABEL]
            fail(where, "a box nobody expected: \"%s\" %s" % (w.name, texts))
            return True
    return False


def run_control_center():
    proc = subprocess.Popen([os.path.join(BIN, "vdaqcontrol")])
    try:
        app = wait_for(lambda: app_of(proc), 30.0)
        if app is None:
            fail("Control Center", "not on the accessibility bus")
            return
        # The first start asks about the version check: answered No.
        question = wait_for(lambda: window(app, "New version check"), 20.0)
        if question is not None:
            press(question, "No")
        main = wait_for(lambda: window(app, MAIN))
        if main is None:
            fail("Control Center", "no main window")
            return
        for where, steps, title, closer, described in VISITS:
            current = window(app, MAIN)
            problem = None
            for step, name in steps:
                if step == "in":
                    current = wait_for(lambda: window(app, name))
                    problem = None if current else "no window \"%s\"" % name
                elif step == "answer":
                    box = wait_for(lambda: window(app, name))
                    problem = press(box, "OK") if box else "no box \"%s\"" % name
                else:
                    problem = press(current, name)
                if problem:
                    break
                time.sleep(0.3)
            if problem:
                fail(where, problem)
                continue
            win = visit(where, app, title, described)
            if unexpected_alerts(app, where):
                return
            if win is not None and closer:
                for i, (close_title, button) in enumerate(closer if isinstance(closer, list) else [(title, closer)]):
                    # A window left behind may also have ended with the first one.
                    target = wait_for(lambda: window(app, close_title), 20.0 if i == 0 else 2.0)
                    if target is None and i > 0:
                        continue
                    problem = (press(target, button, app, close_title, may_end=i > 0) if target else
                               "no window \"%s\"" % close_title)
                    if problem or not wait_for(lambda: window(app, close_title) is None, 10.0):
                        fail(where, problem or "\"%s\" did not close \"%s\"" % (button, close_title))
                        return

        # Escape in the tree leaves the main window open; Ctrl+Q ends the program.
        main = window(app, MAIN)
        press(main, "Information")
        activate(main)
        if not state(main).contains(pyatspi.STATE_ACTIVE):
            fail("main window", "does not become active: %s" % [
                (w.name, w.getRoleName(), showing(w), state(w).contains(pyatspi.STATE_ACTIVE),
                 w.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)) for w in app if w is not None])
        tree = find(main, VIEWS, "Devices and their properties")
        tree.queryComponent().grabFocus()
        key(0xFF1B)  # Escape
        time.sleep(1.0)
        if window(app, MAIN) is None or proc.poll() is not None:
            fail("main window", "Escape closed the main window")
            return
        # Ctrl+Q by key codes (Control_L 37, q 24 on the server's keyboard map).
        pyatspi.Registry.generateKeyboardEvent(37, None, pyatspi.KEY_PRESS)
        pyatspi.Registry.generateKeyboardEvent(24, None, pyatspi.KEY_PRESSRELEASE)
        pyatspi.Registry.generateKeyboardEvent(37, None, pyatspi.KEY_RELEASE)
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            fail("main window", "Ctrl+Q did not end the program")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def run_monitor():
    proc = subprocess.Popen([os.path.join(BIN, "LanbayMonitor")])
    try:
        app = wait_for(lambda: app_of(proc), 30.0)
        if app is None:
            fail("Lanbay Monitor", "not on the accessibility bus")
            return
        where, title = MONITOR_VISITS[0]
        dialog = visit(where, app, title, [])
        if dialog is None:
            return
        press(dialog, "Enter IP manually")
        field = wait_for(lambda: find(dialog, {pyatspi.ROLE_TEXT}, "IP address to monitor"), 5.0)
        if field is None:
            fail(where, "no field \"IP address to monitor\"")
            return
        field.queryEditableText().setTextContents(MONITOR_ADDRESS)
        press(dialog, "OK")
        where, title = MONITOR_VISITS[1]
        win = visit(where, app, title, [])
        if win is None:
            return
        # Its state in words, not by colour alone.
        said = wait_for(lambda: next((n.name for n in walk(win) if n.name.endswith(": no answer")), None), 20.0)
        if not said:
            fail(where, "the state is not told in words: %s" % [n.name for n in walk(win)])
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def main():
    run_control_center()
    run_monitor()
    if failures:
        print("%d problem(s) found" % len(failures))
        return 1
    print("every window visited: names, Tab and sizes in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
