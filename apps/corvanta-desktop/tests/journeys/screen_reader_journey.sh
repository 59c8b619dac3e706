#!/usr/bin/env bash
# Runs a journey program (its path, $1) as a person with a screen reader uses the application:
# on a virtual display of its own, with a session bus whose accessibility bus the program's
# windows announce every change on (CORVANTA_JOURNEY_SCREEN_READER=1; see runJourneyProgram).
# Exit status 77 (skipped) when the display or the bus cannot be had here.
set -euo pipefail
program=$1
for tool in xvfb-run dbus-run-session dbus-send xauth; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "screen-reader journey: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 77
    fi
done
if [ ! -f /usr/share/dbus-1/services/org.a11y.Bus.service ]; then
    echo "screen-reader journey: no accessibility bus (at-spi2-core is not installed)" >&2
    exit 77
fi
# The accessibility bus's launcher keeps its socket in the session's runtime folder: one of the
# run's own, as a desktop session has.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/cj-reader.XXXXXX")
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
# The accessibility bus is started on the session bus first, as a screen reader's session has
# it: Qt's bridge joins a bus that is there (or comes later), it starts none itself.
XDG_RUNTIME_DIR=$runtime xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- sh -c '
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null || { echo "screen-reader journey: the accessibility bus did not start" >&2; exit 1; }
    exec env CORVANTA_JOURNEY_SCREEN_READER=1 QT_QUICK_BACKEND=software "$0"' "$program"
