#!/usr/bin/env bash
# Starts the application from a release build folder against the development cloud: the
# loopback program corvanta-cloud-dev (the cloud API on 127.0.0.1:8888 with the account
# dev@corvanta.test / corvanta-dev, and the device-sync relay on 127.0.0.1:50051) runs while the
# application runs and is stopped when it exits. The application is pointed at it through the
# "Localhost" environment of its config.json, which only development builds
# (-DCORVANTA_DESKTOP_DEVELOPMENT=ON) honour.
#
# CORVANTA_CLOUD_PORTS=any puts the development cloud, its relay and its demo provider on ports
# the kernel chooses, whatever else holds the fixed ones, and hands their addresses to the
# application (CORVANTA_DEV_API_URL and CORVANTA_DEV_GRPC_URL, which development builds take).
#
# The development cloud's output goes to ${XDG_STATE_HOME:-~/.local/state}/corvanta/cloud-dev.log,
# written anew by each run and kept after it. CORVANTA_CLOUD_MODELS=DIR has it serve model files
# from DIR (its --models option); CORVANTA_DEMO_SEED_MESSAGES=N seeds a fresh demo state with a
# grown mailbox of N messages (its --seed-messages option). CORVANTA_CLOUD=production starts the
# application alone, with the addresses it has.
#
# The application's URL scheme (corvanta://) is registered with the desktop for this build: a
# desktop entry corvanta-desktop-dev.desktop in ${XDG_DATA_HOME:-~/.local/share}/applications
# runs the built program, so a browser's redirect reaches the running application (a second
# start forwards the address to it).
#
# It needs a display: without one it says how to run it headless and exits with status 3 (1 is
# any other failure to start).
set -euo pipefail
build=${1:-build/release}
app="$build/apps/corvanta-desktop/src/app/corvanta-desktop"
cloud="$build/apps/corvanta-cloud-dev/corvanta-cloud-dev"
if [ ! -x "$app" ]; then
    echo "run: $app was not built (configure with -DCORVANTA_BUILD_DESKTOP=ON)" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset); to run without one: xvfb-run -a dbus-run-session $0 $build" >&2
    exit 3
fi

# The program as one argument of a desktop entry's Exec line. Bare when it holds none of the
# characters the entry format reserves (xdg-open without a desktop environment, xdg-utils 1.1.3,
# splits Exec at spaces and knows no quotes); else in double quotes with " ` $ and \ escaped by a
# backslash. The value's own escapes then double every backslash once more.
exec_argument() {
    local arg=$1
    if [ "$arg" = "$(printf '%s' "$arg" | tr -d ' \t"'\''\\<>~|&;$*?#()`')" ]; then
        printf '%s' "$arg"
        return
    fi
    arg=${arg//\\/\\\\}
    arg=${arg//\"/\\\"}
    arg=${arg//\`/\\\`}
    arg=${arg//\$/\\\$}
    arg="\"$arg\""
    printf '%s' "${arg//\\/\\\\}"
}

# The URL scheme's handler: this build's program, by its absolute path.
register_scheme() {
    local program applications entry template exec line
    program="$(cd "$(dirname "$app")" && pwd)/$(basename "$app")"
    case "$program" in
        # A % would have to be doubled, which launchers do not undo in the program's name.
        *[[:cntrl:]%]*)
            echo "run: not registering corvanta:// (the build path has a % or control characters)" >&2
            return 0
            ;;
    esac
    exec=$(exec_argument "$program")
    if [ "${exec:0:1}" = '"' ]; then
        echo "run: the build path needs quoting in the corvanta:// handler's entry, which" \
            "xdg-open without a desktop environment cannot start; a path without spaces or" \
            "shell characters avoids that" >&2
    fi
    applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
    entry="$applications/corvanta-desktop-dev.desktop"
    template="$(dirname "$0")/../apps/corvanta-desktop/share/corvanta-desktop.desktop"
    mkdir -p "$applications"
    if [ -r "$template" ]; then
        # The installed entry, with this program and a name that tells the two apart.
        while IFS= read -r line || [ -n "$line" ]; do
            case "$line" in
                Exec=corvanta-desktop*) line="Exec=$exec${line#Exec=corvanta-desktop}" ;;
                Name=Corvanta) line='Name=Corvanta (development build)' ;;
            esac
            printf '%s\n' "$line"
        done <"$template" >"$entry.tmp"
    else
        printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Corvanta (development build)' \
            "Exec=$exec %u" 'Terminal=false' 'MimeType=x-scheme-handler/corvanta;' >"$entry.tmp"
    fi
    mv "$entry.tmp" "$entry"
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database "$applications" >/dev/null 2>&1 || true
    fi
    if command -v xdg-mime >/dev/null 2>&1; then
        xdg-mime default corvanta-desktop-dev.desktop x-scheme-handler/corvanta >/dev/null 2>&1 ||
            true
    fi
}
register_scheme

if [ "${CORVANTA_CLOUD:-dev}" = production ]; then
    exec "$app"
fi
if [ ! -x "$cloud" ]; then
    echo "run: $cloud was not built" >&2
    exit 1
fi

# The application's configuration: the Localhost environment, the rest kept.
data="${XDG_DATA_HOME:-$HOME/.local/share}/Corvanta/corvanta-desktop/Data"
config="$data/config.json"
mkdir -p "$data"
chmod 700 "$data"
if [ -s "$config" ] && grep -q '"environment":"[^"]*"' "$config"; then
    sed -i -E 's/"environment":"[^"]*"/"environment":"Localhost"/' "$config"
else
    printf '%s' '{"apiURL":"","apiVersion":"","environment":"Localhost","grpcURL":"","lastChangesetVersion":0,"lastExtractedDbVersion":0,"lastSyncTimestamp":0,"routes":{}}' >"$config"
    chmod 600 "$config"
fi

state="${XDG_STATE_HOME:-$HOME/.local/state}/corvanta"
mkdir -p "$state"
chmod 700 "$state"
log="$state/cloud-dev.log"
# New demo mail every three minutes (CORVANTA_DEMO_MAIL_EVERY seconds; 0: none).
cloud_args=(--new-mail-every "${CORVANTA_DEMO_MAIL_EVERY:-180}")
if [ "${CORVANTA_CLOUD_PORTS:-fixed}" = any ]; then
    cloud_args+=(--port 0 --relay-port 0 --demo-port 0)
fi
# A grown demo mailbox of N messages for a fresh demo state (CORVANTA_DEMO_SEED_MESSAGES=N).
if [ -n "${CORVANTA_DEMO_SEED_MESSAGES:-}" ]; then
    cloud_args+=(--seed-messages "$CORVANTA_DEMO_SEED_MESSAGES")
fi
if [ -n "${CORVANTA_CLOUD_MODELS:-}" ]; then
    cloud_args+=(--models "$CORVANTA_CLOUD_MODELS")
fi
"$cloud" "${cloud_args[@]}" >"$log" 2>&1 &
cloud_pid=$!
stop_cloud() {
    kill -TERM "$cloud_pid" 2>/dev/null || true
    wait "$cloud_pid" 2>/dev/null || true
}
trap stop_cloud EXIT
# Waits until the cloud's log has a line starting with "corvanta-cloud-dev: $1", however long
# its start takes (seeding a large demo mailbox takes a while); fails with the log when the cloud
# exits first.
wait_for_cloud() {
    local since=$SECONDS told= status
    until grep -q "^corvanta-cloud-dev: $1" "$log"; do
        if ! kill -0 "$cloud_pid" 2>/dev/null; then
            # Its last words may have landed after the look above.
            grep -q "^corvanta-cloud-dev: $1" "$log" && return 0
            wait "$cloud_pid" 2>/dev/null && status=0 || status=$?
            echo "run: the development cloud exited (status $status) before it was $2 (its log: $log):" >&2
            cat "$log" >&2
            exit 1
        fi
        # Told once, after ten seconds of the clock (not of turns: on a loaded machine a turn
        # takes longer than its sleep).
        if [ -z "$told" ] && [ $((SECONDS - since)) -ge 10 ]; then
            echo "run: still waiting for the development cloud to be $2 (its log: $log)" >&2
            told=1
        fi
        sleep 0.1
    done
}
wait_for_cloud serving serving
# The relay's line follows once its server is up: seconds on a loaded machine.
wait_for_cloud relay "serving the relay"
grep -E '^corvanta-cloud-dev: (serving|relay) ' "$log" | sed 's/^/run: /' >&2
echo "run: the development cloud's log: $log" >&2
if [ "${CORVANTA_CLOUD_PORTS:-fixed}" = any ]; then
    CORVANTA_DEV_API_URL=$(sed -n 's/^corvanta-cloud-dev: serving \([^ ]*\) .*/\1/p' "$log" | head -n 1)
    CORVANTA_DEV_GRPC_URL=$(sed -n 's/^corvanta-cloud-dev: relay \([^ ]*\)$/\1/p' "$log" | head -n 1)
    if [ -z "$CORVANTA_DEV_API_URL" ] || [ -z "$CORVANTA_DEV_GRPC_URL" ]; then
        echo "run: the development cloud named no address and relay (its log: $log)" >&2
        exit 1
    fi
    export CORVANTA_DEV_API_URL CORVANTA_DEV_GRPC_URL
fi
"$app"
