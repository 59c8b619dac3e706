#!/usr/bin/python3
"""What the black-box run sees of the running executable, and the browser's part of a consent.

  blackbox_driver.py find TEXT [SECONDS]   the centre "X Y" on the screen of the first showing
                                           item whose accessible name is TEXT (waits for it)
  blackbox_driver.py which [-p] TEXT... [-t SECONDS]
                                           the first of the TEXTs that a showing item is named
                                           (waits until one shows); with -p the name of the
                                           first showing item that begins with one of them
  blackbox_driver.py field N [SECONDS]     the centre "X Y" of the Nth showing text field (from 1,
                                           in the window's order; waits for it)
  blackbox_driver.py gone TEXT [SECONDS]   waits until no showing item is named TEXT
  blackbox_driver.py names [PREFIX]        the accessible names of the showing items, one a line
  blackbox_driver.py consent URL [BUTTON]  answers the consent page at URL with BUTTON ("Allow")
                                           as a browser would; prints where its redirect leads

What a screen reader's user does, through the tree alone (no places on the screen, no object
names): items are found by their accessible name, optionally with their role ("push button",
"text", "password text", "list item": AT-SPI's role names) given as -r ROLE, and a name ending
in "*" matches every name that begins with the rest.

  blackbox_driver.py press NAME [-r ROLE] [-t SECONDS] [--then NAME]
                                           the item's own action (press, toggle or the first it
                                           has), as a screen reader's activate key does; with
                                           --then, waits for what it shows (a toast that may
                                           go again) and prints its name
  blackbox_driver.py focus NAME [-r ROLE] [-t SECONDS]
                                           moves the keyboard focus to the item (typing then
                                           goes there)
  blackbox_driver.py wait NAME [-r ROLE] [-t SECONDS] [--text TEXT]
                                           waits until such an item shows (with --text: a
                                           field holding TEXT); prints its name
  blackbox_driver.py menu NAME [-k KEY] [-t SECONDS]
                                           in an open popup menu (which the tree does not list
                                           under its application), the KEY ("Down" by default)
                                           pressed until the focus, as a screen reader hears
                                           it, lands on the item named NAME; then its action
  blackbox_driver.py text NAME [-r ROLE] [-t SECONDS]
                                           the text the item holds, as a screen reader reads a
                                           field's contents (waits until such an item shows)
  blackbox_driver.py tree [NAME [-r ROLE]] what a screen reader reads under the showing item
                                           (the windows without one): "role: name [states]",
                                           one a line, indented by depth

Every wait is on the application's own accessibility events (object:*): the tree is read again
after each batch of them, and the SECONDS (30 by default) only end a wait that failed.

The items are read from the desktop's accessibility bus (AT-SPI over the session bus), which
the application joins when QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. Exit status 1: not found.
"""

import html.parser
import ipaddress
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
ACTION = "org.a11y.atspi.Action"
TEXT = "org.a11y.atspi.Text"
PROPERTIES = "org.freedesktop.DBus.Properties"
# AT-SPI's state bits (AtspiStateType): showing and visible.
STATE_EDITABLE = 7
STATE_ENABLED = 8
STATE_SHOWING = 25
STATE_VISIBLE = 30
STATE_CHECKED = 4
STATE_FOCUSED = 12
STATE_SELECTED = 23
STATE_EXPANDED = 10
# AT-SPI's role number of a password field (ATSPI_ROLE_PASSWORD_TEXT).
ROLE_PASSWORD_TEXT = 40
# Enough for the application's windows; a cycle in a broken tree ends here too.
MAX_ITEMS = 20000


def accessibility_bus():
    import dbus  # the system's dbus-python; only the accessibility commands need it

    session = dbus.SessionBus()
    address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
        dbus_interface="org.a11y.Bus")
    return dbus.bus.BusConnection(address)


def role_name(node):
    """The item's role as a screen reader names it. Qt's bridge names the role of every editable
    text "text" when asked for the name, and gives a password field's own role by its number,
    which is what a screen reader reads (libatspi names a role by its number)."""
    role = str(node.GetRoleName(dbus_interface=ACCESSIBLE))
    if role == "text" and int(node.GetRole(dbus_interface=ACCESSIBLE)) == ROLE_PASSWORD_TEXT:
        return "password text"
    return role


def has_state(states, bit):
    return bool(int(states[bit // 32]) & (1 << (bit % 32)))


def showing_items(bus, editable=False):
    """(name, node) of every showing item under the applications on the bus, depth first;
    `editable`: (whether it is editable, node) instead."""
    import dbus

    registry = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
    pending = list(registry.GetChildren(dbus_interface=ACCESSIBLE))
    seen = 0
    while pending and seen < MAX_ITEMS:
        owner, path = pending.pop(0)
        seen += 1
        try:
            node = bus.get_object(owner, path, introspect=False)
            states = node.GetState(dbus_interface=ACCESSIBLE)
            name = str(node.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES))
            children = list(node.GetChildren(dbus_interface=ACCESSIBLE))
        except dbus.exceptions.DBusException:
            continue  # gone while being read
        # A container need not be showing for its children to be.
        pending[0:0] = children
        if has_state(states, STATE_SHOWING) and has_state(states, STATE_VISIBLE):
            yield (name, node) if not editable else (has_state(states, STATE_EDITABLE), node)


def centre(node):
    x, y, width, height = node.GetExtents(0, dbus_interface=COMPONENT)  # 0: screen coordinates
    return int(x) + int(width) // 2, int(y) + int(height) // 2


def find(text, seconds):
    bus = accessibility_bus()
    deadline = time.monotonic() + seconds
    while True:
        for name, node in showing_items(bus):
            if name == text:
                x, y = centre(node)
                if x > 0 and y > 0:
                    print(x, y)
                    return 0
        if time.monotonic() >= deadline:
            print(f"blackbox: nothing showing is named \"{text}\"", file=sys.stderr)
            return 1
        time.sleep(0.3)


def which(texts, seconds, prefixes):
    bus = accessibility_bus()
    deadline = time.monotonic() + seconds
    while True:
        shown = [name for name, _ in showing_items(bus)]
        for text in texts:
            found = [name for name in shown if name.startswith(text)] if prefixes else (
                [text] if text in shown else [])
            if found:
                print(found[0])
                return 0
        if time.monotonic() >= deadline:
            print("blackbox: none of these shows: " + " | ".join(texts), file=sys.stderr)
            return 1
        time.sleep(0.3)


def field(n, seconds):
    bus = accessibility_bus()
    deadline = time.monotonic() + seconds
    while True:
        fields = [node for is_field, node in showing_items(bus, editable=True) if is_field]
        if len(fields) >= n:
            x, y = centre(fields[n - 1])
            print(x, y)
            return 0
        if time.monotonic() >= deadline:
            print(f"blackbox: fewer than {n} text fields show", file=sys.stderr)
            return 1
        time.sleep(0.3)


def gone(text, seconds):
    """Waits on the application's accessibility events until nothing showing is named TEXT."""
    tree = Tree()
    left = tree.until(lambda: None if tree.find(text) is not None else True, seconds,
                      f"\"{text}\" is still shown")
    return 0 if left else 1


def names(prefix):
    for name, _ in showing_items(accessibility_bus()):
        if name and name.startswith(prefix):
            print(name)
    return 0


class Tree:
    """The applications' tree on the accessibility bus, read again as their events arrive."""

    def __init__(self):
        import dbus
        import dbus.mainloop.glib
        from gi.repository import GLib

        self._glib = GLib
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        self.bus = accessibility_bus()
        self._changed = True
        # The last item that said it took the focus: (sender, path).
        self.focused = None
        self.bus.add_signal_receiver(self._on_event, bus_name=None, path=None,
                                     dbus_interface=None, signal_name=None)
        self.bus.add_signal_receiver(self._on_state, signal_name="StateChanged",
                                     dbus_interface="org.a11y.atspi.Event.Object",
                                     sender_keyword="sender", path_keyword="path")
        # An application sends its object events only while someone listens for them.
        registry = self.bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/registry")
        for event in ("object:", "window:", "focus:"):
            registry.RegisterEvent(event, dbus.Array([], signature="s"), "",
                                   dbus_interface="org.a11y.atspi.Registry")

    def _on_event(self, *args, **kwargs):
        self._changed = True

    def _on_state(self, kind, detail1, *args, sender=None, path=None):
        if str(kind) == "focused" and int(detail1) == 1:
            self.focused = (sender, path)

    def until(self, look, seconds, what):
        """The first answer of look() that is not None, read after each batch of events;
        None when `seconds` pass first (with `what` on standard error)."""
        GLib = self._glib
        deadline = time.monotonic() + seconds
        context = GLib.MainContext.default()
        self._changed = True  # read once before any event
        while True:
            while context.pending():  # the batch of events so far
                context.iteration(False)
            if self._changed:
                self._changed = False
                found = look()
                if found is not None:
                    return found
            left = deadline - time.monotonic()
            if left <= 0:
                print(f"blackbox: {what}", file=sys.stderr)
                return None
            # Asleep until the next event, or the end of the time given.
            timer = GLib.timeout_add(int(left * 1000) + 1, lambda: False)
            context.iteration(True)
            if context.find_source_by_id(timer) is not None:
                GLib.source_remove(timer)

    def items(self):
        """(depth, name, role, states, node) of every showing item, depth first."""
        import dbus

        registry = self.bus.get_object("org.a11y.atspi.Registry",
                                       "/org/a11y/atspi/accessible/root")
        pending = [(0, child) for child in registry.GetChildren(dbus_interface=ACCESSIBLE)]
        seen = 0
        while pending and seen < MAX_ITEMS:
            depth, (owner, path) = pending.pop(0)
            seen += 1
            try:
                node = self.bus.get_object(owner, path, introspect=False)
                states = node.GetState(dbus_interface=ACCESSIBLE)
                name = str(node.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES))
                role = role_name(node)
                children = list(node.GetChildren(dbus_interface=ACCESSIBLE))
            except dbus.exceptions.DBusException:
                continue  # gone while being read
            # A container need not be showing for its children to be.
            pending[0:0] = [(depth + 1, child) for child in children]
            if has_state(states, STATE_SHOWING) and has_state(states, STATE_VISIBLE):
                yield depth, name, role, states, node

    def find(self, name, role=None, text=None):
        """The first showing item with that name (a trailing "*": that beginning) and role,
        and (`text`) holding that text, as a screen reader reads a field's contents after its
        name."""
        for _, named, role_named, _, node in self.items():
            if role is not None and role_named != role:
                continue
            if named == name or (name.endswith("*") and named.startswith(name[:-1])):
                if text is not None and contents(node) != text:
                    continue
                return named, node
        return None


def contents(node):
    """The text an editable item holds (None where it has no text)."""
    import dbus

    try:
        return str(node.GetText(0, -1, dbus_interface=TEXT))
    except dbus.exceptions.DBusException:
        return None


def role_text(name, role):
    return f"{role} \"{name}\"" if role else f"\"{name}\""


def press(name, role, seconds, then=None):
    import dbus

    # Listening before the press: what it shows is heard even when it soon goes again.
    tree = Tree()
    found = tree.until(lambda: tree.find(name, role), seconds,
                       f"nothing showing is {role_text(name, role)}")
    if found is None:
        return 1
    # A dimmed control is read as such and does nothing: pressed once it is enabled.
    if not tree.until(lambda: True if has_state(
            found[1].GetState(dbus_interface=ACCESSIBLE), STATE_ENABLED) else None,
            seconds, f"{role_text(name, role)} stays disabled"):
        return 1
    node = found[1]
    actions = [str(action[0]) for action in node.GetActions(dbus_interface=ACTION)]
    for wanted in ("Press", "Toggle"):
        if wanted in actions:
            index = actions.index(wanted)
            break
    else:
        if not actions:
            print(f"blackbox: {role_text(name, role)} has no action", file=sys.stderr)
            return 1
        index = 0
    try:
        done = node.DoAction(index, dbus_interface=ACTION)
    except dbus.exceptions.DBusException as error:
        print(f"blackbox: {role_text(name, role)}: {error}", file=sys.stderr)
        return 1
    if not done:
        print(f"blackbox: {role_text(name, role)} refused {actions[index]}", file=sys.stderr)
        return 1
    if then is not None:
        shown = tree.until(lambda: tree.find(then), seconds,
                           f"nothing showing is \"{then}\" after {role_text(name, role)}")
        if shown is None:
            return 1
        print(shown[0])
    return 0


def menu(name, key, seconds):
    import subprocess

    tree = Tree()
    for _ in range(40):  # longer menus than any of the application's
        tree.focused = None
        subprocess.run(["xdotool", "key", key], check=True)
        landed = tree.until(lambda: tree.focused, seconds,
                            f"pressing {key} moves the focus nowhere a screen reader hears")
        if landed is None:
            return 1
        node = tree.bus.get_object(landed[0], landed[1], introspect=False)
        if str(node.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES)) != name:
            continue
        actions = [str(action[0]) for action in node.GetActions(dbus_interface=ACTION)]
        if not actions or not node.DoAction(0, dbus_interface=ACTION):
            print(f"blackbox: the menu's \"{name}\" has no action that works", file=sys.stderr)
            return 1
        return 0
    print(f"blackbox: the menu has no \"{name}\"", file=sys.stderr)
    return 1


def focus(name, role, seconds):
    tree = Tree()
    found = tree.until(lambda: tree.find(name, role), seconds,
                       f"nothing showing is {role_text(name, role)}")
    if found is None:
        return 1
    if not found[1].GrabFocus(dbus_interface=COMPONENT):
        print(f"blackbox: {role_text(name, role)} does not take the focus", file=sys.stderr)
        return 1
    # Typing goes where the focus is once the application says it is there.
    focused = tree.until(
        lambda: True if has_state(found[1].GetState(dbus_interface=ACCESSIBLE), STATE_FOCUSED)
        else None, seconds, f"{role_text(name, role)} took no focus")
    return 0 if focused else 1


def wait(name, role, seconds, text=None):
    tree = Tree()
    holding = f" holding \"{text}\"" if text is not None else ""
    found = tree.until(lambda: tree.find(name, role, text), seconds,
                       f"nothing showing is {role_text(name, role)}{holding}")
    if found is None:
        return 1
    print(found[0])
    return 0


def text_of(name, role, seconds):
    tree = Tree()
    found = tree.until(lambda: tree.find(name, role), seconds,
                       f"nothing showing is {role_text(name, role)}")
    if found is None:
        return 1
    print(contents(found[1]) or "")
    return 0


def spoken(states):
    marks = [label for bit, label in ((STATE_CHECKED, "checked"), (STATE_SELECTED, "selected"),
                                      (STATE_EXPANDED, "expanded"), (STATE_FOCUSED, "focused"))
             if has_state(states, bit)]
    return f" [{', '.join(marks)}]" if marks else ""


def tree_dump(name, role):
    tree = Tree()
    top = None
    for depth, named, role_name, states, node in tree.items():
        if top is not None:
            if depth <= top:
                break
        elif name is None or ((named == name or (name.endswith("*") and
                                                 named.startswith(name[:-1])))
                              and (role is None or role_name == role)):
            top = depth
        else:
            continue
        # Panes, fillers and texts without a name are not read.
        if named or role_name not in ("filler", "panel", "unknown", "label", "redundant object"):
            held = contents(node) if has_state(states, STATE_EDITABLE) else None
            value = f" = \"{held}\"" if held else ""
            print("  " * (depth - top) + f"{role_name}: {named}{spoken(states)}{value}")
    if top is None:
        print(f"blackbox: nothing showing is {role_text(name, role)}", file=sys.stderr)
        return 1
    return 0


def named_args(args):
    """NAME [-r ROLE] [-t SECONDS] -> (name, role, seconds)."""
    name, role, seconds = None, None, 30.0
    rest = list(args)
    while rest:
        word = rest.pop(0)
        if word == "--then" and rest:
            named_args.then = rest.pop(0)
        elif word == "--text" and rest:
            named_args.text = rest.pop(0)
        elif word == "-r" and rest:
            role = rest.pop(0)
        elif word == "-t" and rest:
            seconds = float(rest.pop(0))
        elif name is None:
            name = word
    return name, role, seconds


class ConsentForm(html.parser.HTMLParser):
    """The page's POST form: its action, its hidden fields and its submit buttons."""

    def __init__(self):
        super().__init__()
        self.action = None
        self.fields = []
        self.buttons = {}  # label -> (name, value)
        self._button = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form" and (a.get("method") or "").lower() == "post" and self.action is None:
            self.action = a.get("action")
        elif tag == "input" and a.get("type") == "hidden" and a.get("name"):
            self.fields.append((a["name"], a.get("value") or ""))
        elif tag == "button" and a.get("type") == "submit" and a.get("name"):
            self._button = (a["name"], a.get("value") or "", [])

    def handle_data(self, data):
        if self._button is not None:
            self._button[2].append(data)

    def handle_endtag(self, tag):
        if tag == "button" and self._button is not None:
            name, value, label = self._button
            self.buttons["".join(label).strip()] = (name, value)
            self._button = None


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def is_loopback(url):
    host = urllib.parse.urlsplit(url).hostname or ""
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return host == "localhost"


def consent(url, button):
    if not is_loopback(url):
        print(f"blackbox: the consent page is not on this machine: {url}", file=sys.stderr)
        return 1
    opener = urllib.request.build_opener(NoRedirect)
    with opener.open(url, timeout=10) as page:
        form = ConsentForm()
        form.feed(page.read().decode("utf-8", "replace"))
    if form.action is None or button not in form.buttons:
        print(f"blackbox: the consent page shows no form with \"{button}\"", file=sys.stderr)
        return 1
    target = urllib.parse.urljoin(url, form.action)
    if not is_loopback(target):
        print(f"blackbox: the consent form posts off the machine: {target}", file=sys.stderr)
        return 1
    body = urllib.parse.urlencode(form.fields + [form.buttons[button]]).encode()
    request = urllib.request.Request(
        target, data=body, headers={"Content-Type": "application/x-www-form-urlencoded"})
    try:
        opener.open(request, timeout=10)
    except urllib.error.HTTPError as answer:
        location = answer.headers.get("Location")
        if 300 <= answer.code < 400 and location:
            print(urllib.parse.urljoin(target, location))
            return 0
        print(f"blackbox: the consent form answered {answer.code}", file=sys.stderr)
        return 1
    print("blackbox: the consent form answered without a redirect", file=sys.stderr)
    return 1


def main(argv):
    if len(argv) >= 3 and argv[1] == "find":
        return find(argv[2], float(argv[3]) if len(argv) > 3 else 30)
    if len(argv) >= 3 and argv[1] == "which":
        texts = argv[2:]
        prefixes = texts[0] == "-p"
        texts = texts[1:] if prefixes else texts
        seconds = 30.0
        if len(texts) >= 2 and texts[-2] == "-t":
            seconds = float(texts[-1])
            texts = texts[:-2]
        return which(texts, seconds, prefixes)
    if len(argv) >= 3 and argv[1] == "field":
        return field(int(argv[2]), float(argv[3]) if len(argv) > 3 else 30)
    if len(argv) >= 3 and argv[1] == "gone":
        return gone(argv[2], float(argv[3]) if len(argv) > 3 else 30)
    if len(argv) >= 2 and argv[1] == "names":
        return names(argv[2] if len(argv) > 2 else "")
    if len(argv) >= 3 and argv[1] == "text":
        return text_of(*named_args(argv[2:]))
    if len(argv) >= 3 and argv[1] in ("press", "focus", "wait"):
        name, role, seconds = named_args(argv[2:])
        if argv[1] == "press":
            return press(name, role, seconds, getattr(named_args, "then", None))
        if argv[1] == "wait":
            return wait(name, role, seconds, getattr(named_args, "text", None))
        return focus(name, role, seconds)
    if len(argv) >= 3 and argv[1] == "menu":
        key, seconds, rest = "Down", 30.0, list(argv[3:])
        while len(rest) >= 2:
            flag, value = rest.pop(0), rest.pop(0)
            if flag == "-k":
                key = value
            elif flag == "-t":
                seconds = float(value)
        return menu(argv[2], key, seconds)
    if len(argv) >= 2 and argv[1] == "tree":
        name, role, _ = named_args(argv[2:])
        return tree_dump(name, role)
    if len(argv) >= 3 and argv[1] == "consent":
        return consent(argv[2], argv[3] if len(argv) > 3 else "Allow")
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
