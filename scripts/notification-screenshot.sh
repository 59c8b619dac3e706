#!/usr/bin/env bash
# Runs a program on a virtual display (xvfb-run) with a private session bus (dbus-run-session)
# and dunst as the desktop's notification service, so that it can show real notifications and
# take a screenshot of them. Usage: notification-screenshot.sh PROGRAM [ARGS...]
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
    for tool in xvfb-run dbus-run-session dunst; do
        if ! command -v "$tool" >/dev/null; then
            echo "notification-screenshot: $tool is missing (scripts/install-deps.sh installs it)" >&2
            exit 1
        fi
    done
    exec xvfb-run -a -s "-screen 0 1024x640x24" \
        dbus-run-session -- "$0" --inside "$@"
fi
shift

config="$(mktemp)"
trap 'rm -f "$config"; [ -n "${dunst_pid:-}" ] && kill "$dunst_pid" 2>/dev/null || true' EXIT
cat > "$config" <<'CONF'
[global]
    geometry = "420x5-20+20"
    font = DejaVu Sans 11
    frame_width = 2
    frame_color = "#38BAC0"
    padding = 10
    horizontal_padding = 12
    markup = full
    format = "<b>%s</b>\n%b"
    show_indicators = yes
[urgency_normal]
    background = "#202124"
    foreground = "#F1F1F1"
    timeout = 0
[urgency_critical]
    background = "#202124"
    foreground = "#F1F1F1"
    frame_color = "#38BAC0"
    timeout = 0
CONF
dunst -config "$config" >/dev/null 2>&1 &
dunst_pid=$!

# The program waits for dunst to own the service name.
QT_QPA_PLATFORM=xcb "$@"
