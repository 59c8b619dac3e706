#!/bin/sh
# Runs a test program on a private session bus with a freshly unlocked gnome-keyring in a
# scratch folder of its own. With --absent first, the keyring runs without any collection. When the bus or the
# keyring cannot be started, the program still runs, with CORVANTA_KEYRING_UNAVAILABLE saying
# why, and skips its keyring cases.
if [ "$1" = "--inside" ]; then
    shift
    absent=false
    if [ "$1" = "--absent" ]; then
        absent=true
        shift
    fi
    keyring_home=$(mktemp -d) || exit 1
    trap 'rm -rf "$keyring_home"' EXIT
    # The daemon's control socket goes under XDG_RUNTIME_DIR: a folder of this run's own, so
    # that a later run never finds an earlier run's daemon.
    export XDG_DATA_HOME="$keyring_home/data" XDG_CONFIG_HOME="$keyring_home/config"
    export XDG_RUNTIME_DIR="$keyring_home/runtime" HOME="$keyring_home/home"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    if [ "$absent" = true ]; then
        export CORVANTA_KEYRING_ABSENT=1
        # Started here rather than by the bus, so that it holds none of the caller's output
        # open after the program ends; it has no collection to write to.
        gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
    # The login keyring is created on first unlock with this throwaway password.
    elif ! printf 'corvanta-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
        export CORVANTA_KEYRING_UNAVAILABLE="gnome-keyring-daemon could not be started"
    fi
    "$@"
    exit $?
fi
if ! command -v dbus-run-session >/dev/null 2>&1; then
    CORVANTA_KEYRING_UNAVAILABLE="dbus-run-session is not installed" exec "$@"
fi
if [ "$1" != "--absent" ] && ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    CORVANTA_KEYRING_UNAVAILABLE="gnome-keyring-daemon is not installed" exec "$@"
fi
exec dbus-run-session -- "$0" --inside "$@"
