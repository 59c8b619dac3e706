#!/usr/bin/env bash
# The built executable as a person starts it (scripts/run.sh's way): a fresh HOME, the
# development cloud on the Localhost environment's port, a virtual display and a session bus.
# It types the development account into the sign-in form with xdotool, takes a picture of the
# screen at each step, and checks that the application ends with status 0 on SIGTERM.
#
#   blackbox_sign_in.sh APP CLOUD ARTIFACTS [sign-in|message]
#
# "message" is to go on through onboarding's screens to Demo Mail and its first message; its
# steps (the recovery code, the connect step, the consent page answered outside a browser) are
# not written for the executable yet, so that run is skipped, saying so. The first-start journey
# takes those steps through the application object.
#
# Exit 77 (skipped): a tool or the executable is missing, the executable is not a development
# build (only those honour the Localhost environment), or the Localhost port is taken.
set -euo pipefail
app=$1
cloud=$2
artifacts=$3
mode=${4:-sign-in}
if [ "$mode" = message ]; then
    echo "blackbox: skipped: the executable's run through onboarding to a Demo Mail message" \
        "is not written yet (the first-start journey takes it through the application object)" >&2
    exit 77
fi
for program in "$app" "$cloud"; do
    if [ ! -x "$program" ]; then
        echo "blackbox: $program was not built (make build-release builds a development build)" >&2
        exit 77
    fi
done

for tool in xvfb-run xdotool dbus-run-session xauth import gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "blackbox: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 77
    fi
done

# A network namespace of its own where the system allows one (only loopback in it): the Localhost
# environment's fixed port is then this run's alone, whatever else runs on the machine.
if [ -z "${BLACKBOX_NETNS:-}" ] && command -v unshare >/dev/null 2>&1 &&
    command -v ip >/dev/null 2>&1 && unshare -rn true 2>/dev/null; then
    exec unshare -rn env BLACKBOX_NETNS=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

if [ -z "${BLACKBOX_INNER:-}" ]; then
    rm -rf "$artifacts"
    mkdir -p "$artifacts"
    root=$(mktemp -d "${TMPDIR:-/tmp}/cj-blackbox.XXXXXX")
    cloud_pid=
    finish() {
        cp "$root/app.log" "$artifacts/app.log" 2>/dev/null || true
        if [ -n "$cloud_pid" ]; then
            kill -TERM "$cloud_pid" 2>/dev/null || true
            wait "$cloud_pid" 2>/dev/null || true
        fi
        rm -rf "$root"
    }
    trap finish EXIT
    export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data
    export XDG_STATE_HOME=$root/state XDG_CACHE_HOME=$root/cache XDG_RUNTIME_DIR=$root/runtime
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" \
        "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"

    # The Localhost environment, as scripts/run.sh writes it: a development build honours it, at
    # its fixed address (port 8888).
    data="$XDG_DATA_HOME/Corvanta/corvanta-desktop/Data"
    mkdir -p "$data"
    chmod 700 "$data"
    printf '%s' '{"apiURL":"","apiVersion":"","environment":"Localhost","grpcURL":"","lastChangesetVersion":0,"lastExtractedDbVersion":0,"lastSyncTimestamp":0,"routes":{}}' >"$data/config.json"
    chmod 600 "$data/config.json"

    "$cloud" --port 8888 >"$root/cloud.log" 2>&1 &
    cloud_pid=$!
    for _ in $(seq 1 200); do
        grep -q '^corvanta-cloud-dev: serving' "$root/cloud.log" && break
        kill -0 "$cloud_pid" 2>/dev/null || break
        sleep 0.05
    done
    if ! grep -q '^corvanta-cloud-dev: serving' "$root/cloud.log"; then
        if grep -q 'cannot serve on port' "$root/cloud.log"; then
            echo "blackbox: port 8888 is taken by another program; skipped" >&2
            cat "$root/cloud.log" >&2
            exit 77
        fi
        echo "blackbox: the development cloud did not start:" >&2
        cat "$root/cloud.log" >&2
        exit 1
    fi
    echo "blackbox: $(grep -m 1 "^corvanta-cloud-dev: serving" "$root/cloud.log")"
    set +e
    BLACKBOX_INNER=1 ROOT=$root xvfb-run -a -s "-screen 0 1600x1000x24" \
        dbus-run-session -- "$0" "$app" "$cloud" "$artifacts" "$mode"
    status=$?
    set -e
    if [ "$status" -ne 0 ]; then
        echo "blackbox: failed; the application's log:" >&2
        tail -n 60 "$root/app.log" >&2 || true
        echo "blackbox: pictures in $artifacts" >&2
    fi
    exit "$status"
fi

# --- inside the virtual display and the session bus --------------------------------------------
log=$ROOT/app.log
app_pid=
# A picture of the screen once it holds still (two captures alike, up to 5 s): the screens fade
# in after the step they show is logged.
shot() {
    local picture="$artifacts/$1.png" previous="$ROOT/previous.png"
    import -window root "$picture"
    for _ in $(seq 1 25); do
        sleep 0.2
        mv "$picture" "$previous"
        import -window root "$picture"
        cmp -s "$picture" "$previous" && break
    done
    echo "blackbox: picture $picture"
}
# Waits (up to $2 seconds, 30 by default) until the application's log has a line matching $1.
wait_log() {
    local deadline=$((SECONDS + ${2:-30}))
    until grep -qE "$1" "$log"; do
        if ! kill -0 "$app_pid" 2>/dev/null; then
            echo "blackbox: the application ended while waiting for: $1" >&2
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "blackbox: no log line matching \"$1\" within ${2:-30} s" >&2
            return 1
        fi
        sleep 0.1
    done
}
fail() {
    echo "blackbox: $1" >&2
    shot failure || true
    [ -z "$app_pid" ] || kill -KILL "$app_pid" 2>/dev/null || true
    exit 1
}

# A desktop session's keyring, unlocked: the login keyring is made on this first unlock with a
# throwaway password (the release build keeps the session's secrets there and nowhere else).
printf 'corvanta-blackbox' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
    fail "gnome-keyring-daemon could not be started"

# As root (CI's containers) the web engine's sandbox cannot start; the application turns it off
# itself there, and so does this for builds from before that.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
QT_LOGGING_RULES="app.info=true" "$app" >"$log" 2>&1 &
app_pid=$!

# The start-up window with the sign-in form.
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Corvanta$' | head -n 1) ||
    fail "no Corvanta window appeared"
wait_log 'auth level: anonymous|Localhost environment is for development builds' 60 ||
    fail "start-up did not end at the sign-in form"
if grep -q 'Localhost environment is for development builds' "$log"; then
    echo "blackbox: $app is not a development build: it does not reach the development cloud" >&2
    kill -KILL "$app_pid"
    exit 77
fi
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
shot 1-sign-in-form

# The address, Return; the password once the form asks for it, Return.
xdotool type --delay 20 "dev@corvanta.test"
xdotool key Return
wait_log 'Connect response: passwordRequired' 15 || fail "the address was not taken"
shot 2-password-asked
xdotool type --delay 20 "corvanta-dev"
xdotool key Return
wait_log 'Connect response: authenticated' 15 || fail "the password was not taken"
wait_log 'Device registered successfully' 30 ||
    fail "the device was not registered after signing in"
wait_log 'Onboarding step: setupProfile' 30 || fail "signing in did not lead to the name form"
shot 3-name-form

# SIGTERM: the application ends cleanly with status 0.
kill -TERM "$app_pid"
deadline=$((SECONDS + 30))
while kill -0 "$app_pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        fail "the application did not end within 30 s of SIGTERM"
    fi
    sleep 0.1
done
set +e
wait "$app_pid"
status=$?
set -e
if [ "$status" -ne 0 ]; then
    echo "blackbox: the application ended with status $status on SIGTERM" >&2
    exit 1
fi
echo "blackbox: signed in; ended with status 0 on SIGTERM"
