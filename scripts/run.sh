#!/usr/bin/env bash
# Starts the application from a release build folder against the development cloud: the
# loopback program corvanta-cloud-dev (the core's fake cloud on 127.0.0.1:8888, with the
# account dev@corvanta.test / corvanta-dev) runs while the application runs and is stopped
# when it exits. The application is pointed at it through the "Localhost" environment of its
# config.json, which only development builds (-DCORVANTA_DESKTOP_DEVELOPMENT=ON) honour.
# CORVANTA_CLOUD=production starts the application alone, with the addresses it has.
# It needs a display: without one it says how to run it headless and fails.
set -euo pipefail
build=${1:-build/release}
app="$build/apps/corvanta-desktop/src/app/corvanta-desktop"
cloud="$build/apps/corvanta-cloud-dev/corvanta-cloud-dev"
if [ ! -x "$app" ]; then
    echo "run: $app was not built (configure with -DCORVANTA_BUILD_DESKTOP=ON)" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); headless: xvfb-run -a dbus-run-session $0 $build" >&2
    exit 1
fi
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

log=$(mktemp "${TMPDIR:-/tmp}/corvanta-cloud-dev.XXXXXX")
"$cloud" >"$log" 2>&1 &
cloud_pid=$!
stop_cloud() {
    kill -TERM "$cloud_pid" 2>/dev/null || true
    wait "$cloud_pid" 2>/dev/null || true
    rm -f "$log"
}
trap stop_cloud EXIT
for _ in $(seq 1 100); do
    if grep -q '^corvanta-cloud-dev: serving' "$log"; then
        break
    fi
    if ! kill -0 "$cloud_pid" 2>/dev/null; then
        echo "run: the development cloud did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q '^corvanta-cloud-dev: serving' "$log"; then
    echo "run: the development cloud did not answer in time" >&2
    exit 1
fi
echo "run: $(head -n 1 "$log")" >&2
"$app"
