#!/usr/bin/env bash
# Starts the application from a release build folder. It needs a display: without one it says
# how to run it headless and fails.
set -euo pipefail
build=${1:-build/release}
app="$build/apps/corvanta-desktop/src/app/corvanta-desktop"
if [ ! -x "$app" ]; then
    echo "run: $app was not built (configure with -DCORVANTA_BUILD_DESKTOP=ON)" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); headless: xvfb-run -a dbus-run-session $app" >&2
    exit 1
fi
exec "$app"
