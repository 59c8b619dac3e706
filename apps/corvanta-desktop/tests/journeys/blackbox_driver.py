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
PROPERTIES = "org.freedesktop.DBus.Properties"
# AT-SPI's state bits (AtspiStateType): showing and visible.
STATE_EDITABLE = 7
STATE_SHOWING = 25
STATE_VISIBLE = 30
# Enough for the application's windows; a cycle in a broken tree ends here too.
MAX_ITEMS = 20000


def accessibility_bus():
    import dbus  # the system's dbus-python; only the accessibility commands need it

    session = dbus.SessionBus()
    address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
        dbus_interface="org.a11y.Bus")
    return dbus.bus.BusConnection(address)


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
    bus = accessibility_bus()
    deadline = time.monotonic() + seconds
    while any(name == text for name, _ in showing_items(bus)):
        if time.monotonic() >= deadline:
            print(f"blackbox: \"{text}\" is still shown", file=sys.stderr)
            return 1
        time.sleep(0.3)
    return 0


def names(prefix):
    for name, _ in showing_items(accessibility_bus()):
        if name and name.startswith(prefix):
            print(name)
    return 0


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
    if len(argv) >= 3 and argv[1] == "consent":
        return consent(argv[2], argv[3] if len(argv) > 3 else "Allow")
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
