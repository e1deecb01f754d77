#!/usr/bin/python3
"""The program as a screen reader sees it.

On a private Xvfb, with a private D-Bus session and the AT-SPI bus of its
own (at-spi2-core), the sign-in window (norvex_x11_smoke_app) is started with
Qt's AT-SPI bridge on; the tree it publishes is read through AT-SPI
(pyatspi), as a screen reader reads it: the e-mail field is found by its
name and is an editable text entry holding the focus, the sign-in button
offers a press, and Tab pressed through the registry is told as the focus
moving to the password and then to its reveal control.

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


def wait_until_drawn(app):
    """Until the window reports its sign-in form drawn (smoke_app.cpp)."""
    deadline = time.monotonic() + STEP_SECONDS
    while True:
        line = read_line(app.stdout, deadline)
        if line is None:
            return False
        if line.startswith("state\t") and "\tfield=none" not in line:
            return True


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

        # Qt's bridge is on whatever the bus says of screen readers, and the
        # window draws on the display (not offscreen).
        app_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        for name in ("UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                app_env[name] = os.environ[name]
        # As in the X11 smoke test: the keyboard library under xcb trips the
        # strict string checks.
        app_env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":strict_string_checks=0"
        app = children.start([app_path], env=app_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if not wait_until_drawn(app):
            print("FAILED: the window never drew its sign-in form")
            return 1

        # The reader's side of the buses.
        os.environ.update(env)
        import pyatspi  # noqa: E402 (needs the session bus above)

        email = button = None
        deadline = time.monotonic() + STEP_SECONDS
        while time.monotonic() < deadline and (email is None or button is None):
            desktop = pyatspi.Registry.getDesktop(0)
            window = find(desktop, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == "Norvex")
            if window is not None:
                email = find(window, lambda a: a.name == "email" and a.getRole() != pyatspi.ROLE_LABEL)
                button = find(window, lambda a: a.name == "log in" and a.getRole() == pyatspi.ROLE_PUSH_BUTTON)
            if email is None or button is None:
                time.sleep(0.2)
        failures = []
        if email is None:
            failures.append("no element named 'email' in the window's tree")
        else:
            role = email.getRole()
            if role not in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT):
                failures.append(f"the e-mail field's role is {email.getRoleName()}")
            if not email.getState().contains(pyatspi.STATE_EDITABLE):
                failures.append("the e-mail field is not editable")
            print(f"e-mail field: role {email.getRoleName()}")
        if button is None:
            failures.append("no push button named 'log in'")
        else:
            action = button.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            if "Press" not in names:
                failures.append(f"the sign-in button's actions are {names}")
            print(f"sign-in button: actions {names}")
        # The focus as it moves: the e-mail field holds it when the window
        # opens, and each Tab is told to the reader (the password, then its
        # reveal control), as the keys reach the window through the registry.
        if email is not None:
            if not email.getState().contains(pyatspi.STATE_FOCUSED):
                failures.append("the e-mail field does not hold the focus when the window opens")

            def press_tab():
                pyatspi.Registry.generateKeyboardEvent(TAB_KEYSYM, None, pyatspi.KEY_SYM)

            moves = focus_moves(pyatspi, press_tab, time.monotonic() + STEP_SECONDS)
            print(f"focus moved to: {moves}")
            if moves[:2] != ["password", "show"]:
                failures.append(f"the focus was told moving to {moves}, not to the password and its reveal control")
        for failure in failures:
            print(f"FAILED: {failure}")
        print(f"{0 if failures else 1} passed, {len(failures)} failed")
        return 1 if failures else 0
    finally:
        children.stop_all()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
