#!/usr/bin/python3
"""The program as a screen reader sees it.

On a private Xvfb, with a private D-Bus session and the AT-SPI bus of its
own (at-spi2-core), the window (norvex_x11_smoke_app) is started with Qt's
AT-SPI bridge on; the tree it publishes is read through AT-SPI (pyatspi), as
a screen reader reads it.

Signed out: the form's "welcome back" is a heading; the e-mail field is
found by its name and is an editable text entry holding the focus, where the
window drew it; the sign-in button offers a press, and Tab pressed through
the registry is told as the focus moving to the password and then to its
reveal control.

Signed in to the sample account: the dashboard's title is a heading, its
fields and drop-downs are named by their labels (a drop-down's choice is its
text), the sidebar's entries are buttons that press; pressed through AT-SPI
they open the investments overview, whose "brokers" is a link and whose
group chips are check boxes ("all groups" checked, pressing a group's chip
checks it instead), and whose "add transaction" opens the trade
dialog: a modal dialog with its title as a heading, its fields named by their
labels, its buttons, and "buy", "sell" and "dividend" as radio buttons of
which "buy" is checked; while it is open the page behind it (the sidebar's
entries) is out of the reader's reach.

Every wait has a deadline, so a loaded machine makes the check slower, never
endless. Exits 77 (skipped) when the display or the buses cannot start.
"""


import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
STEP_SECONDS = 60
TAB_KEYSYM = 0xFF09


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIP)


def read_line(stream, deadline):
    """The next line of a child's output, or None at the deadline or its end."""
    line = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        byte = os.read(stream.fileno(), 1)
        if not byte:
            break
        if byte == b"\n":
            return line.decode("utf-8", "replace")
        line += byte
    return None


class Children:
    """The processes this check started, ended by their own ids."""

    def __init__(self):
        self.started = []

    def start(self, argv, **kwargs):
        process = subprocess.Popen(argv, **kwargs)
        self.started.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def start_display(children):
    read_end, write_end = os.pipe()
    children.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                   pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end, "rb", buffering=0) as stream:
        number = read_line(stream, time.monotonic() + STEP_SECONDS)
    if not number:
        skip("Xvfb did not start")
    return ":" + number.strip()


def start_session_bus(children, env):
    bus = children.start(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    address = read_line(bus.stdout, time.monotonic() + STEP_SECONDS)
    if not address:
        skip("the D-Bus session bus did not start")
    return address.strip()


def start_accessibility_bus(children, env):
    children.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                 "org.a11y.Bus.GetAddress"], env=env, capture_output=True, timeout=STEP_SECONDS)
        if answer.returncode == 0 and b"unix:" in answer.stdout:
            return
        time.sleep(0.1)
    skip("the AT-SPI bus did not start")


def parse_state(line):
    fields = line.split("\t")[1:]
    return dict(field.split("=", 1) for field in fields if "=" in field)


def wait_for_state(app, wanted, seconds=STEP_SECONDS):
    """The first state the window reports (smoke_app.cpp) for which `wanted`
    holds, or None."""
    deadline = time.monotonic() + seconds
    while True:
        line = read_line(app.stdout, deadline)
        if line is None:
            return None
        if line.startswith("state\t"):
            state = parse_state(line)
            if wanted(state):
                return state


def find(accessible, wanted, depth=0):
    if accessible is None or depth > 60:
        return None
    if wanted(accessible):
        return accessible
    for i in range(accessible.childCount):
        found = find(accessible.getChildAtIndex(i), wanted, depth + 1)
        if found is not None:
            return found
    return None


def frame_of(pyatspi, accessible):
    """The window (frame) that holds `accessible`, or None."""
    while accessible is not None and accessible.getRole() != pyatspi.ROLE_FRAME:
        accessible = accessible.parent
    return accessible


def focus_moves(pyatspi, press_tab, deadline):
    """The names of the elements AT-SPI says gained the focus, in order, from
    two Tab presses on (the e-mail field has it when the window opens)."""
    from gi.repository import GLib  # noqa: E402 (pyatspi's own main loop)

    gained = []

    def on_focus(event):
        if event.detail1 == 1:
            gained.append(event.source.name)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    context = GLib.MainContext.default()
    try:
        for _ in range(2):
            before = len(gained)
            press_tab()
            while time.monotonic() < deadline and len(gained) == before:
                if not context.iteration(False):
                    time.sleep(0.02)
        return gained
    finally:
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")


def find_in(pyatspi, pid, wanted):
    """The first element of the window of process `pid` for which `wanted`
    holds, looked for again until the deadline (the tree follows the frames)."""
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        window = find(desktop, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == "Norvex"
                      and a.get_process_id() == pid)
        found = find(window, wanted) if window is not None else None
        if found is not None:
            return found
        time.sleep(0.2)
    return None


def start_window(children, env, arguments, ready, seconds=STEP_SECONDS, scale="1"):
    """The window started with `arguments` (and Qt's scale factor `scale`),
    once it reports a state `ready` holds for; (process, state), the state
    None when it never came."""
    # Qt's bridge is on whatever the bus says of screen readers, and the
    # window draws on the display (not offscreen).
    app_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_SCALE_FACTOR=scale)
    for name in ("UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            app_env[name] = os.environ[name]
    # As in the X11 smoke test: the keyboard library under xcb trips the
    # strict string checks.
    app_env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":strict_string_checks=0"
    app = children.start(arguments, env=app_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return app, wait_for_state(app, ready, seconds)


def stop(app):
    app.terminate()
    try:
        app.wait(timeout=30)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()


def named(pyatspi, name, *roles):
    return lambda a: a.name == name and a.getRole() in roles


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def check_field(pyatspi, failures, pid, name):
    field = find_in(pyatspi, pid, named(pyatspi, name, pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT,
                                        pyatspi.ROLE_PASSWORD_TEXT))
    if field is None:
        failures.append(f"no text field named {name!r}")
    elif not field.getState().contains(pyatspi.STATE_EDITABLE):
        failures.append(f"the field {name!r} is not editable")
    return field


def check_pressable(pyatspi, failures, pid, name, role, what):
    """The `what` (a role's name) named `name`, which offers a press."""
    control = find_in(pyatspi, pid, named(pyatspi, name, role))
    if control is None:
        failures.append(f"no {what} named {name!r}")
        return None
    action = control.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        failures.append(f"the {what} {name!r} offers {names}, no press")
    return control


def check_button(pyatspi, failures, pid, name):
    return check_pressable(pyatspi, failures, pid, name, pyatspi.ROLE_PUSH_BUTTON, "push button")


def check_link(pyatspi, failures, pid, name):
    """A control drawn as a link is told as one."""
    return check_pressable(pyatspi, failures, pid, name, pyatspi.ROLE_LINK, "link")


def check_heading(pyatspi, failures, pid, name):
    heading = find_in(pyatspi, pid, named(pyatspi, name, pyatspi.ROLE_HEADING))
    if heading is None:
        failures.append(f"no heading {name!r}")
    return heading


def press(button):
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            action.doAction(i)
            return


def check_extents(pyatspi, failures, email, state):
    """The e-mail field's extents where the window drew it (its centre, in
    window pixels times the window's scale), on the screen and in the
    window. Qt's bridge computes a size in window coordinates wrongly for a
    window away from the screen's corner, so only the place is compared."""
    scale = float(state["scale"])
    cx, cy = (float(v) * scale for v in state["field"].split(","))
    window = frame_of(pyatspi, email)
    origin = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    box = email.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print(f"e-mail field at scale {scale}: on screen {tuple(box)}, window at {tuple(origin)}")
    if abs(box.x + box.width / 2 - (origin.x + cx)) > scale or abs(box.y + box.height / 2 - (origin.y + cy)) > scale:
        failures.append(f"at scale {scale} the e-mail field is told at {tuple(box)} on the screen, "
                        f"drawn centred at {cx},{cy} in the window at {origin.x},{origin.y}")
    width = float(state["field_width"]) * scale
    if abs(box.width - width) > scale:
        failures.append(f"at scale {scale} the e-mail field is told {box.width} wide, drawn {width}")
    inside = email.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    if abs(inside.x + box.width / 2 - cx) > scale or abs(inside.y + box.height / 2 - cy) > scale:
        failures.append(f"at scale {scale} the e-mail field is told at {tuple(inside)} in the window, "
                        f"drawn centred at {cx},{cy}")


def read_login(pyatspi, failures, app, state):
    """The sign-in form, as the window opens signed out."""
    pid = app.pid
    check_heading(pyatspi, failures, pid, "welcome back")
    email = check_field(pyatspi, failures, pid, "email")
    button = check_button(pyatspi, failures, pid, "log in")
    if email is None or button is None:
        return
    check_extents(pyatspi, failures, email, state)
    # The focus as it moves: the e-mail field holds it when the window
    # opens, and each Tab is told to the reader (the password, then its
    # reveal control), as the keys reach the window through the registry.
    if not email.getState().contains(pyatspi.STATE_FOCUSED):
        failures.append("the e-mail field does not hold the focus when the window opens")

    def press_tab():
        pyatspi.Registry.generateKeyboardEvent(TAB_KEYSYM, None, pyatspi.KEY_SYM)

    moves = focus_moves(pyatspi, press_tab, time.monotonic() + STEP_SECONDS)
    print(f"focus moved to: {moves}")
    if moves[:2] != ["password", "show"]:
        failures.append(f"the focus was told moving to {moves}, not to the password and its reveal control")


def read_dashboard_and_trade_dialog(pyatspi, failures, app):
    """The sample account's dashboard, then the trade dialog opened by
    presses a reader makes."""
    pid = app.pid
    check_heading(pyatspi, failures, pid, "dashboard")
    check_heading(pyatspi, failures, pid, "how long your money lasts")
    for name in ("monthly cash burning rate", "active income per month", "passive income per month"):
        check_field(pyatspi, failures, pid, name)
    currency = find_in(pyatspi, pid, named(pyatspi, "show in", pyatspi.ROLE_COMBO_BOX))
    if currency is None:
        failures.append("no drop-down named 'show in'")
    elif text_of(currency) != "€":
        failures.append(f"the 'show in' drop-down reads {text_of(currency)!r}, not its choice '€'")
    check_button(pyatspi, failures, pid, "dashboard")
    investments = check_button(pyatspi, failures, pid, "investments")
    if investments is None:
        return
    print("dashboard: read")

    press(investments)
    overview = check_button(pyatspi, failures, pid, "overview")
    if overview is None:
        return
    press(overview)
    check_heading(pyatspi, failures, pid, "investment portfolio")
    check_link(pyatspi, failures, pid, "brokers")
    check_group_chips(pyatspi, failures, pid)
    add = check_button(pyatspi, failures, pid, "add transaction")
    if add is None:
        return
    press(add)
    dialog = find_in(pyatspi, pid, named(pyatspi, "record a transaction", pyatspi.ROLE_DIALOG))
    if dialog is None:
        failures.append("no dialog named 'record a transaction' after 'add transaction' was pressed")
        return
    if find(dialog, named(pyatspi, "record a transaction", pyatspi.ROLE_HEADING)) is None:
        failures.append("the trade dialog's title is no heading inside it")
    for name in ("trade date", "units bought", "commission · €"):
        check_field(pyatspi, failures, pid, name)
    if find_in(pyatspi, pid, named(pyatspi, "holding", pyatspi.ROLE_COMBO_BOX)) is None:
        failures.append("no drop-down named 'holding' in the trade dialog")
    for name in ("cancel", "save purchase", "close"):
        check_button(pyatspi, failures, pid, name)
    check_trade_kinds(pyatspi, failures, dialog)
    if not dialog.getState().contains(pyatspi.STATE_MODAL):
        failures.append("the trade dialog is not told as modal")
    window = frame_of(pyatspi, dialog)
    if window is None:
        failures.append("the trade dialog lies in no window")
    elif find(window, named(pyatspi, "investments", pyatspi.ROLE_PUSH_BUTTON)) is not None:
        failures.append("the sidebar's 'investments' is within reach behind the open trade dialog")
    print("trade dialog: read")


def is_checked(pyatspi, accessible):
    return accessible.getState().contains(pyatspi.STATE_CHECKED)


def wait_until(holds):
    """Whether `holds` comes true before the deadline (the tree follows the
    frames)."""
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        if holds():
            return True
        time.sleep(0.1)
    return False


def check_group_chips(pyatspi, failures, pid):
    """The overview's group chips, of which any number may be chosen: check
    boxes of a group named "filter by group", "all groups" checked until a
    group's chip is pressed, which checks that one instead."""
    every = find_in(pyatspi, pid, named(pyatspi, "all groups", pyatspi.ROLE_CHECK_BOX))
    if every is None:
        failures.append("no check box named 'all groups' on the overview")
        return
    if every.parent is None or every.parent.name != "filter by group":
        failures.append("the group chips lie in no group named 'filter by group'")
    if not is_checked(pyatspi, every):
        failures.append("'all groups' is not checked while every group is shown")
    group = find(every.parent, lambda a: a.getRole() == pyatspi.ROLE_CHECK_BOX and a.name != "all groups")
    if group is None:
        failures.append("no group's chip is told as a check box")
        return
    if is_checked(pyatspi, group):
        failures.append(f"the chip {group.name!r} is checked while every group is shown")
    press(group)
    if not wait_until(lambda: is_checked(pyatspi, group) and not is_checked(pyatspi, every)):
        failures.append(f"pressing {group.name!r} was not told as checking it and unchecking 'all groups'")
    press(every)
    if not wait_until(lambda: is_checked(pyatspi, every) and not is_checked(pyatspi, group)):
        failures.append("pressing 'all groups' was not told as checking it again")
    print("group chips: read")


def check_trade_kinds(pyatspi, failures, dialog):
    """The trade dialog's kinds: one choice of three, "buy" the chosen one."""
    for name, chosen in (("buy", True), ("sell", False), ("dividend", False)):
        radio = find(dialog, named(pyatspi, name, pyatspi.ROLE_RADIO_BUTTON))
        if radio is None:
            failures.append(f"no radio button named {name!r} in the trade dialog")
            continue
        if radio.getState().contains(pyatspi.STATE_CHECKED) != chosen:
            failures.append(f"the radio button {name!r} is {'not ' if chosen else ''}checked")


def main():
    app_path = sys.argv[1]
    for tool in ("Xvfb", "dbus-daemon", "dbus-send"):
        if shutil.which(tool) is None:
            skip(f"{tool} is missing")
    if not os.access("/usr/libexec/at-spi-bus-launcher", os.X_OK):
        skip("at-spi2-core is missing")

    home = tempfile.mkdtemp(prefix="norvex-atspi-")
    children = Children()
    try:
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        # In English, so that the names looked for are the tables' keys.
        os.makedirs(os.path.join(home, "config", "Norvex"))
        with open(os.path.join(home, "config", "Norvex", "preferences.json"), "w", encoding="utf-8") as prefs:
            prefs.write('{"locale": "en"}\n')
        env = {"HOME": home, "XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "PATH": "/usr/bin:/bin"}
        env["DISPLAY"] = start_display(children)
        env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(children, env)
        start_accessibility_bus(children, env)

        failures = []
        app, drawn = start_window(children, env, [app_path], lambda s: s.get("field", "none") != "none")
        if drawn is None:
            print("FAILED: the window never drew its sign-in form")
            return 1
        # The reader's side of the buses.
        os.environ.update(env)
        import pyatspi  # noqa: E402 (needs the session bus above)

        read_login(pyatspi, failures, app, drawn)
        stop(app)

        # Scaled twice, the extents are in the screen's own pixels.
        app, drawn = start_window(children, env, [app_path], lambda s: s.get("field", "none") != "none", scale="2")
        email = find_in(pyatspi, app.pid, named(pyatspi, "email", pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT))
        if drawn is None or email is None:
            failures.append("the window scaled twice never told its e-mail field")
        else:
            check_extents(pyatspi, failures, email, drawn)
        stop(app)

        app, unlocked = start_window(
            children, env, [app_path, "--sample=small", "--unlocked"],
            lambda s: s.get("phase") == "3" and s.get("loaded") == "1" and s.get("sidebar") == "1",
            seconds=5 * STEP_SECONDS)
        if unlocked is None:
            failures.append("the sample account's dashboard never drew")
        else:
            read_dashboard_and_trade_dialog(pyatspi, failures, app)
        for failure in failures:
            print(f"FAILED: {failure}")
        print(f"{0 if failures else 1} passed, {len(failures)} failed")
        return 1 if failures else 0
    finally:
        children.stop_all()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
