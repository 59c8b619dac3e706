#!/usr/bin/env bash
# The corvanta:// handler scripts/run.sh registers, opened the way a browser's redirect opens it:
# xdg-open in its generic mode (no desktop environment detected; the README's headless command and
# plain window managers), and gio, which reads the entry's Exec line by the desktop-entry quoting
# rules. The built program is a stub that writes down the arguments it was started with, in build
# folders whose paths need no quoting and ones that do.
#
#   scheme_handler.sh            (exit 77, skipped: xdg-open or xdg-mime is missing)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
run_sh=$here/../../../../scripts/run.sh
for tool in xdg-open xdg-mime; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "scheme_handler: $tool is missing (the xdg-utils package)" >&2
        exit 77
    fi
done
root=$(mktemp -d "${TMPDIR:-/tmp}/cj-scheme.XXXXXX")
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
    echo "scheme_handler: FAIL: $*" >&2
    failures=$((failures + 1))
}

url='corvanta://oauth/callback?code=4/0Ab-x_y&state=s%2Fq'
# A desktop of its own: no session, no desktop environment, nothing of the caller's.
in_desktop() {
    env -i PATH="$PATH" HOME="$root/home" DISPLAY=:99 XDG_DATA_HOME="$root/data" \
        XDG_CONFIG_HOME="$root/config" XDG_DATA_DIRS="$root/none" XDG_CONFIG_DIRS="$root/none" \
        CORVANTA_CLOUD=production OUT="$root/started-with" "$@"
}

# gio launch returns once it has started the program, not once the program ran: until the
# stub's note is there (it ends at once), or 30 seconds.
started() {
    local turns=0
    until [ -e "$root/started-with" ]; do
        turns=$((turns + 1))
        [ "$turns" -le 600 ] || return 1
        sleep 0.05
    done
}

# The build folders: each with its program, a stub.
check_build() {
    local build=$1 needs_quoting=$2
    local program_dir="$build/apps/corvanta-desktop/src/app"
    mkdir -p "$program_dir" "$root/home"
    # The stub writes its arguments whole or not at all: a launcher may return before it ran.
    printf '%s\n' '#!/bin/sh' \
        '[ "$#" -eq 0 ] || { printf "%s\n" "$@" >"$OUT.part" && mv "$OUT.part" "$OUT"; }' \
        >"$program_dir/corvanta-desktop"
    chmod +x "$program_dir/corvanta-desktop"
    rm -rf "$root/data" "$root/config" "$root/started-with"
    # run.sh registers the handler, then starts the program (which ends at once).
    if ! in_desktop "$run_sh" "$build" >"$root/run.out" 2>&1; then
        fail "run.sh $build: $(cat "$root/run.out")"
        return
    fi
    local entry="$root/data/applications/corvanta-desktop-dev.desktop"
    if [ "$needs_quoting" = refused ]; then
        [ ! -e "$entry" ] || fail "run.sh $build registered a handler for a path it cannot name"
        grep -q 'not registering corvanta://' "$root/run.out" ||
            fail "run.sh $build did not say why it registered no handler: $(cat "$root/run.out")"
        return
    fi
    if [ ! -r "$entry" ]; then
        fail "run.sh $build wrote no desktop entry: $(cat "$root/run.out")"
        return
    fi
    echo "scheme_handler: $build: $(grep '^Exec=' "$entry" | head -n 1)"
    if command -v desktop-file-validate >/dev/null 2>&1 && ! desktop-file-validate "$entry"; then
        fail "$entry does not validate"
    fi
    # gio reads Exec by the quoting rules, for every path.
    if command -v gio >/dev/null 2>&1; then
        rm -f "$root/started-with"
        if ! in_desktop gio launch "$entry" "$url" >"$root/gio.out" 2>&1; then
            fail "gio launch for $build: $(cat "$root/gio.out")"
        elif ! started; then
            fail "gio launch for $build did not start the program"
        elif [ "$(cat "$root/started-with" 2>/dev/null)" != "$url" ]; then
            fail "gio launch for $build started the program with: $(cat "$root/started-with" 2>/dev/null)"
        fi
    fi
    # xdg-open's generic mode splits Exec at spaces and knows no quotes: an entry for a path
    # that needs no quoting must carry none.
    if [ "$needs_quoting" = no ]; then
        rm -f "$root/started-with"
        local status=0
        in_desktop xdg-open "$url" >"$root/xdg.out" 2>&1 || status=$?
        if [ "$status" -ne 0 ]; then
            fail "xdg-open for $build: exit $status: $(cat "$root/xdg.out")"
        elif ! started; then
            fail "xdg-open for $build did not start the program"
        elif [ "$(cat "$root/started-with" 2>/dev/null)" != "$url" ]; then
            fail "xdg-open for $build started the program with: $(cat "$root/started-with" 2>/dev/null)"
        fi
    fi
}

check_build "$root/build" no
check_build "$root/build-2.0_x+y@z,=" no
check_build "$root/my build" yes
check_build "$root/it's (new) #1" yes
check_build "$root/100%" refused
check_build "$root/a \"q\" \$HOME \\b \`x\`" yes

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "scheme_handler: ok"
