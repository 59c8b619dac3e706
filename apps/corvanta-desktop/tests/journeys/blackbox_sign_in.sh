#!/usr/bin/env bash
# The built executable as a person starts it: scripts/run.sh (the development cloud, then the
# application) with a fresh HOME, on a virtual display
# with a session bus. It types the development account into the sign-in form with xdotool, takes
# a picture of the screen at each step, and checks that the application ends with status 0.
#
#   blackbox_sign_in.sh APP CLOUD ARTIFACTS [sign-in|message|chat|screen-reader]
#
# "message" goes on through the first-run screens: the name, the recovery code, Demo Mail at the
# connect step (its consent page answered as a browser would, the corvanta:// callback passed to
# a second launch, which hands it to the running one), the channels, the welcome, and a message
# of the inbox; then SIGTERM. "chat" goes on from the inbox with a language model the
# development cloud serves (CORVANTA_CLOUD_MODELS, as scripts/run.sh passes it): the model's
# download and its digest check, its engine, then a question typed into the Assistant's chat and
# its answer. The screens' items are found on the desktop's accessibility bus (blackbox_driver.py)
# and clicked with xdotool.
#
# "screen-reader" is the way of a person who hears the screens instead of seeing them: every
# item is found in the accessibility tree by its name and role and worked by its own action or
# given the keyboard focus (blackbox_driver.py press and focus), and what is typed goes where the
# focus is; no place on the screen and no object name is used. It signs in, goes through the
# first-run screens with Demo Mail, then archives a conversation and takes it back, replies to
# one inline, adds a to-do, and makes an event in the calendar; it ends by Quit Corvanta in the
# menu of the application's icon in a tray (trayer) on the virtual display. It keeps what the tree
# reads on the inbox, in a conversation and in the calendar (tree-*.txt beside the pictures).
#
# The cloud, its relay and its demo provider take ports the kernel chooses (run.sh's
# CORVANTA_CLOUD_PORTS=any), so a development cloud already running on the machine, a
# `./build.sh run` left open, does not stand in the way.
#
# Exit 77 (skipped): a tool or the executable is missing, or the executable is not a development
# build (only those go to a development cloud).
set -euo pipefail
app=$1
cloud=$2
artifacts=$3
mode=${4:-sign-in}
here=$(cd "$(dirname "$0")" && pwd)
run_sh=$here/../../../../scripts/run.sh
driver=$here/blackbox_driver.py
for program in "$app" "$cloud"; do
    if [ ! -x "$program" ]; then
        echo "blackbox: $program was not built (make build-release builds a development build)" >&2
        exit 77
    fi
done

for tool in xvfb-run xdotool dbus-run-session xauth import gnome-keyring-daemon trayer; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "blackbox: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 77
    fi
done
if [ "$mode" = chat ] && [ ! -f "${CORVANTA_CLOUD_MODELS:-}/SHA256SUMS" ]; then
    echo "blackbox: chat needs CORVANTA_CLOUD_MODELS, a folder of models with their digests" \
        "(ctest -R inference_smollm makes build/models/llm when the model hub can be reached)" >&2
    exit 77
fi
if [ "$mode" != sign-in ] && ! /usr/bin/python3 -c 'import dbus' 2>/dev/null; then
    echo "blackbox: the system's python3 has no dbus module (scripts/install-deps.sh installs" \
        "python3-dbus)" >&2
    exit 77
fi
if [ "$mode" = screen-reader ] &&
    ! /usr/bin/python3 -c 'import dbus.mainloop.glib; from gi.repository import GLib' 2>/dev/null
then
    echo "blackbox: the system's python3 has no GLib (scripts/install-deps.sh installs" \
        "python3-gi), which the accessibility events are waited on with" >&2
    exit 77
fi

# A network namespace of its own where the system allows one (only loopback in it): nothing
# else on the machine reaches this run's cloud.
if [ -z "${BLACKBOX_NETNS:-}" ] && command -v unshare >/dev/null 2>&1 &&
    command -v ip >/dev/null 2>&1 && unshare -rn true 2>/dev/null; then
    exec unshare -rn env BLACKBOX_NETNS=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

if [ -z "${BLACKBOX_INNER:-}" ]; then
    rm -rf "$artifacts"
    mkdir -p "$artifacts"
    root=$(mktemp -d "${TMPDIR:-/tmp}/cj-blackbox.XXXXXX")
    finish() {
        cp "$root/app.log" "$artifacts/app.log" 2>/dev/null || true
        cp "$root/state/corvanta/cloud-dev.log" "$artifacts/cloud.log" 2>/dev/null || true
        rm -rf "$root"
    }
    trap finish EXIT
    export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data
    export XDG_STATE_HOME=$root/state XDG_CACHE_HOME=$root/cache XDG_RUNTIME_DIR=$root/runtime
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" \
        "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # scripts/run.sh takes a build folder: one holding these two programs where it looks.
    mkdir -p "$root/build/apps/corvanta-desktop/src/app" "$root/build/apps/corvanta-cloud-dev"
    ln -s "$(readlink -f "$app")" "$root/build/apps/corvanta-desktop/src/app/corvanta-desktop"
    ln -s "$(readlink -f "$cloud")" "$root/build/apps/corvanta-cloud-dev/corvanta-cloud-dev"
    # The search model as a computer holds it after its first download: the build's kept copy
    # (CORVANTA_JOURNEY_SEARCH_MODEL, which the fixture inference_fetch_minilm fetches from the
    # model hub), so that the application downloads nothing for it.
    if [ -n "${CORVANTA_JOURNEY_SEARCH_MODEL:-}" ]; then
        kept=$CORVANTA_JOURNEY_SEARCH_MODEL
        models=$XDG_DATA_HOME/Corvanta/corvanta-desktop/Models/embed/all-MiniLM-L6-v2-v1
        (umask 077 && mkdir -p "$models")
        for file in model.safetensors tokenizer.json config.json; do
            if [ ! -f "$kept/$file" ]; then
                echo "blackbox: the search model's $file is not in $kept:" \
                    "$(cat "$kept/UNREACHABLE" 2>/dev/null ||
                        echo 'ctest -R inference_fetch_minilm fetches it')" >&2
                exit 1
            fi
            ln "$kept/$file" "$models/$file" 2>/dev/null || cp "$kept/$file" "$models/$file"
        done
    fi
    # The search's cross-encoder likewise (CORVANTA_JOURNEY_RERANK_MODEL, which the fixture
    # desktop_fetch_reranker fetches).
    if [ -n "${CORVANTA_JOURNEY_RERANK_MODEL:-}" ]; then
        kept=$CORVANTA_JOURNEY_RERANK_MODEL
        models=$XDG_DATA_HOME/Corvanta/corvanta-desktop/Models/rerank/ms-marco-MiniLM-L6-v2-v1
        (umask 077 && mkdir -p "$models")
        for file in model.safetensors tokenizer.json config.json; do
            if [ ! -f "$kept/$file" ]; then
                echo "blackbox: the reranker's $file is not in $kept:" \
                    "$(cat "$kept/UNREACHABLE" 2>/dev/null ||
                        echo 'ctest -R desktop_fetch_reranker fetches it')" >&2
                exit 1
            fi
            ln "$kept/$file" "$models/$file" 2>/dev/null || cp "$kept/$file" "$models/$file"
        done
    fi
    # The desktop's browser: it keeps the pages the application opens, for the run to answer.
    mkdir -p "$root/bin"
    printf '%s\n' '#!/bin/sh' 'printf "%s\n" "$1" >>"$ROOT/opened-urls"' >"$root/bin/xdg-open"
    chmod +x "$root/bin/xdg-open"
    set +e
    BLACKBOX_INNER=1 ROOT=$root xvfb-run -a -s "-screen 0 1600x1000x24" \
        dbus-run-session -- "$0" "$app" "$cloud" "$artifacts" "$mode"
    status=$?
    set -e
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
        echo "blackbox: failed; the application's log:" >&2
        tail -n 60 "$root/app.log" >&2 || true
        echo "blackbox: pictures in $artifacts" >&2
    fi
    exit "$status"
fi

# --- inside the virtual display and the session bus --------------------------------------------
log=$ROOT/app.log
run_pid=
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
# Waits (up to $2 seconds) until a line of the file $3, read from its start and then as lines
# are written (tail follows the file through the kernel's change notices, no polling), makes the
# command $4 (given the line) succeed; $1 says what is awaited. False when the application ends
# first or the time runs out.
wait_for_lines() {
    local what=$1 seconds=$2 file=$3 test=$4 line follower found=
    touch "$file"
    exec {lines}< <(exec timeout "$seconds" tail -n +1 -F --pid="$run_pid" "$file" 2>/dev/null)
    follower=$!
    while IFS= read -r -u "$lines" line; do
        if "$test" "$line"; then
            found=1
            break
        fi
    done
    exec {lines}<&-
    kill "$follower" 2>/dev/null || true
    [ -n "$found" ] && return 0
    if ! kill -0 "$run_pid" 2>/dev/null; then
        echo "blackbox: the application ended while waiting for: $what" >&2
    else
        echo "blackbox: no line matching $what within $seconds s" >&2
    fi
    return 1
}
# The lines wait_for_lines is after, as (extended) regular expressions: one matching
# $wait_pattern; the same after one matching $wait_mark; more than $wait_count of them.
wait_pattern= wait_mark= wait_count=0 wait_seen=
line_matches() { [[ $1 =~ $wait_pattern ]]; }
line_after_mark() {
    if [ -n "$wait_seen" ] && [[ $1 =~ $wait_pattern ]]; then
        return 0
    fi
    [[ $1 =~ $wait_mark ]] && wait_seen=1
    return 1
}
line_beyond_count() {
    [[ $1 =~ $wait_pattern ]] && [ $((wait_count -= 1)) -lt 0 ]
}
# Waits (up to $2 seconds, 30 by default) until the application's log has a line matching $1.
wait_log() {
    wait_pattern=$1
    wait_for_lines "\"$1\"" "${2:-30}" "$log" line_matches
}
# Waits (up to $3 seconds, 30 by default) until a line matching $2 follows one matching $1.
wait_log_after() {
    wait_mark=$1 wait_pattern=$2 wait_seen=
    wait_for_lines "\"$2\" after \"$1\"" "${3:-30}" "$log" line_after_mark
}
# Waits (up to $2 seconds) until the file $3 has more than $4 lines matching $5 (any line when
# empty); $1 says what is awaited.
wait_lines_beyond() {
    wait_count=$4 wait_pattern=${5:-.}
    wait_for_lines "$1" "$2" "$3" line_beyond_count
}
fail() {
    echo "blackbox: $1" >&2
    shot failure || true
    /usr/bin/python3 "$driver" names >"$artifacts/failure-items.txt" 2>&1 || true
    [ -z "$app_pid" ] || kill -KILL "$app_pid" 2>/dev/null || true
    [ -z "$run_pid" ] || wait "$run_pid" 2>/dev/null || true
    exit 1
}
# Clicks the showing item named $1 (waited for up to $2 seconds, 30 by default) at its centre.
click() {
    local at
    at=$(/usr/bin/python3 "$driver" find "$1" "${2:-30}") || return 1
    # shellcheck disable=SC2086 # "X Y"
    xdotool mousemove --sync $at click 1
}
# The accessibility tree's commands (blackbox_driver.py): press, focus, wait, tree.
reader() {
    /usr/bin/python3 "$driver" "$@"
}
# The showing item named $1 worked as the run's person works it: clicked by the pointer, or (the
# screen reader's run) by its own action in the tree. $2: the seconds it is waited for.
activate() {
    if [ "$mode" = screen-reader ]; then
        reader press "$1" -t "${2:-30}"
    else
        click "$1" "${2:-30}"
    fi
}
# A provider of the catalogue, $1, chosen, and its consent page (which the application opens in
# the browser) answered as a person answers it; the desktop hands its corvanta:// callback to a
# second launch, and the new connection's channels are discovered.
connect_provider() {
    local pages discovered page callback
    touch "$ROOT/opened-urls"
    pages=$(grep -c . "$ROOT/opened-urls" || true)
    discovered=$(grep -cE 'Discovered [0-9]+ channels for new' "$log" || true)
    activate "$1" || fail "$1 cannot be chosen"
    wait_lines_beyond "a page opened for $1" 20 "$ROOT/opened-urls" "$pages" ||
        fail "choosing $1 opened no page"
    page=$(tail -n 1 "$ROOT/opened-urls")
    callback=$(/usr/bin/python3 "$driver" consent "$page" Allow) ||
        fail "the consent page of $1 could not be answered"
    case $callback in
        corvanta://*) ;;
        *) fail "allowing $1 leads to $callback, not back to the application" ;;
    esac
    timeout 60 "$app" "$callback" >>"$log" 2>&1 ||
        fail "the second launch with the callback of $1 did not end cleanly"
    # The step is evaluated again as the connection's rows arrive: it says welcome while the
    # connection has no channels yet, and the channels once they are discovered.
    wait_lines_beyond "the channels of $1" 60 "$log" "$discovered" \
        'Discovered [0-9]+ channels for new' ||
        fail "the callback of $1 discovered no channels"
}
# What the tree reads under the showing item named $2 (the windows when empty), kept as $1.txt.
keep_tree() {
    reader tree ${2:+"$2"} >"$artifacts/$1.txt" 2>&1 || true
    echo "blackbox: what is read: $artifacts/$1.txt"
}

# A desktop session's keyring, unlocked: the login keyring is made on this first unlock with a
# throwaway password (the release build keeps the session's secrets there and nowhere else).
printf 'corvanta-blackbox' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
    fail "gnome-keyring-daemon could not be started"

# A tray on the desktop's top edge, as a person's panel has one: the application's icon sits in
# it, with the menu it opens. It is up before the application starts, which looks for it once.
if [ "$mode" = screen-reader ]; then
    trayer --edge top --align left --widthtype request --height 24 --SetDockType false \
        >"$ROOT/trayer.log" 2>&1 &
    timeout 10 xdotool search --sync --class trayer >/dev/null || fail "trayer did not start"
fi

# As root (CI's containers) the web engine's sandbox cannot start; the application turns it off
# itself there, and so does this for builds from before that.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# The virtual display has no GPU: Qt draws in software, without GLX (whose set-up in a sanitizer
# build also deadlocks in the GL driver's configuration parser).
export QT_XCB_GL_INTEGRATION=none QT_QUICK_BACKEND=software
# On the virtual display's X server, whatever platform the caller's environment names (a test
# run's offscreen one would show no window to find).
export QT_QPA_PLATFORM=xcb
# The application as scripts/run.sh starts it, its items on the accessibility bus, the pages it
# opens kept by the browser above; no demo mail beyond the seeded.
PATH="$ROOT/bin:$PATH" QT_LOGGING_RULES="app.info=true" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    CORVANTA_DEMO_MAIL_EVERY=0 CORVANTA_CLOUD_PORTS=any "$run_sh" "$ROOT/build" >"$log" 2>&1 &
run_pid=$!
# The application: the child of run.sh that runs the executable.
program=$(readlink -f "$app")
deadline=$((SECONDS + 30))
while [ -z "$app_pid" ]; do
    for child in $(ps -o pid= --ppid "$run_pid" 2>/dev/null); do
        if [ "$(readlink -f "/proc/$child/exe" 2>/dev/null)" = "$program" ]; then
            app_pid=$child
        fi
    done
    if [ -z "$app_pid" ]; then
        if ! kill -0 "$run_pid" 2>/dev/null; then
            echo "blackbox: scripts/run.sh did not start the application:" >&2
            cat "$log" >&2
            exit 1
        fi
        [ "$SECONDS" -lt "$deadline" ] || fail "scripts/run.sh started no application in 30 s"
        sleep 0.1
    fi
done
grep '^run: corvanta-cloud-dev: serving' "$log" | sed 's/^run: /blackbox: /' || true

# The start-up window with the sign-in form.
window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Corvanta$' | head -n 1) ||
    fail "no Corvanta window appeared"
wait_log 'auth level: anonymous|(Localhost environment is|Local cloud addresses are) for development builds' 60 ||
    fail "start-up did not end at the sign-in form"
if grep -qE '(Localhost environment is|Local cloud addresses are) for development builds' "$log"; then
    echo "blackbox: $app is not a development build: it does not reach the development cloud" >&2
    kill -KILL "$app_pid"
    wait "$run_pid" 2>/dev/null || true
    exit 77
fi
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
shot 1-sign-in-form

# The address, Return; the password once the form asks for it, Return. A screen reader's user
# finds the field by its name first and leaves by the form's arrow, read as what it does.
if [ "$mode" = screen-reader ]; then
    keep_tree tree-sign-in
    reader focus "Enter your email address" -r text || fail "the sign-in form has no address field"
fi
xdotool type --delay 20 "dev@corvanta.test"
if [ "$mode" = screen-reader ]; then
    reader press Continue -r "push button" || fail "the address cannot be sent on"
else
    xdotool key Return
fi
wait_log 'Connect response: passwordRequired' 15 || fail "the address was not taken"
shot 2-password-asked
if [ "$mode" = screen-reader ]; then
    reader focus Password -r "password text" || fail "the sign-in form asks for no password"
fi
xdotool type --delay 20 "corvanta-dev"
if [ "$mode" = screen-reader ]; then
    # What is typed is heard as the field shows it: one mask character for each.
    reader wait Password -r "password text" --text "$(printf '\u25cf%.0s' $(seq 12))" \
        >/dev/null || fail "the password field reads back more than its mask"
    keep_tree tree-password "Password"
    reader press "Sign in" -r "push button" || fail "the password cannot be sent on"
else
    xdotool key Return
fi
wait_log 'Connect response: authenticated' 15 || fail "the password was not taken"
wait_log 'Device registered successfully' 30 ||
    fail "the device was not registered after signing in"
wait_log 'Onboarding step: setupProfile' 30 || fail "signing in did not lead to the name form"
shot 3-name-form

if [ "$mode" != sign-in ]; then
    # The name: both fields, then Continue.
    for n in 1 2; do
        if [ "$mode" = screen-reader ]; then
            reader focus "$([ "$n" = 1 ] && echo "First name" || echo "Last name")" -r text ||
                fail "the name form has no field $n by its name"
        else
            at=$(/usr/bin/python3 "$driver" field "$n") || fail "the name form has no field $n"
            # shellcheck disable=SC2086 # "X Y"
            xdotool mousemove --sync $at click 1
        fi
        xdotool type --delay 20 "$([ "$n" = 1 ] && echo Noor || echo Lindqvist)"
    done
    activate "Continue" || fail "the name form has no Continue"
    wait_log 'EncryptionBootstrap.evaluate' 30 || fail "the name was not taken"

    # The new recovery code (its screen offers to copy it), Continue.
    /usr/bin/python3 "$driver" which "Copy code" -t 30 >/dev/null ||
        fail "no recovery code screen after the name"
    shot 4-recovery-code
    # The code itself is read, not only drawn.
    if [ "$mode" = screen-reader ]; then
        reader wait "Recovery code: *" >/dev/null || fail "the recovery code is not read out"
    fi
    activate "Continue" || fail "the recovery code screen has no Continue"
    wait_log 'Account key ready|Onboarding step: addConnection' 30 ||
        fail "the recovery code did not lead on"

    # The connect step: Demo Mail opens its consent page for the browser, which is answered as a
    # person answers it; the desktop hands its corvanta:// callback to a second launch.
    /usr/bin/python3 "$driver" which "Demo Mail" -t 30 >/dev/null ||
        fail "the connect step offers no Demo Mail"
    shot 5-connect-step
    connect_provider "Demo Mail"
    wait_log_after 'Discovered [0-9]+ channels for new' 'Onboarding step: (pickChannels|welcome)' 60 ||
        fail "the connection's callback did not lead on from the connect step"

    # The channels as offered (when there is a choice), then the welcome.
    shown=$(/usr/bin/python3 "$driver" which "Skip for now" "Go to inbox" "Take me in" -t 30) ||
        fail "neither the channels nor the welcome follow the consent"
    if [ "$shown" = "Skip for now" ]; then
        shot 6-channels
        activate "Continue" || fail "the channel step has no Continue"
        /usr/bin/python3 "$driver" gone "Skip for now" 30 || fail "the channel step stays"
    fi
    welcome=$(/usr/bin/python3 "$driver" which "Go to inbox" "Take me in" -t 30) ||
        fail "no welcome after the channels"
    shot 7-welcome
    activate "$welcome" || fail "the welcome's button cannot be clicked"
    /usr/bin/python3 "$driver" which "Workspace" -t 30 >/dev/null ||
        fail "the main window does not open after the welcome"

    # The main window: the new connection's channels first (Done), then the workspace's inbox.
    if /usr/bin/python3 "$driver" which "Done" -t 15 >/dev/null; then
        activate "Done" || fail "the connection's channels have no Done"
    fi
    activate "Workspace" || fail "the main window has no Workspace"
    /usr/bin/python3 "$driver" which "Select message" -t 90 >/dev/null ||
        fail "the inbox shows no message of Demo Mail"
    shot 8-inbox
    echo "blackbox: the inbox shows Demo Mail's messages"
    # As a person would, the first sync of the mailbox is let finish before quitting (quitting
    # waits for a batch under way).
    wait_log 'capability=email .*has_more=false' 120 || true
    # BLACKBOX_IDLE_SECONDS=N: the processor time the application takes while nothing happens,
    # synced and then with the cloud gone (sync reconnecting), each over N seconds.
    if [ -n "${BLACKBOX_IDLE_SECONDS:-}" ]; then
        idle_cores() {
            local before after
            before=$(awk '{ print $14 + $15 }' "/proc/$app_pid/stat")
            sleep "$BLACKBOX_IDLE_SECONDS"
            after=$(awk '{ print $14 + $15 }' "/proc/$app_pid/stat")
            awk -v b="$before" -v a="$after" -v s="$BLACKBOX_IDLE_SECONDS" \
                -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.3f", (a - b) / hz / s }'
        }
        sleep 5
        echo "blackbox: idle, synced: $(idle_cores) cores busy over $BLACKBOX_IDLE_SECONDS s"
        shot 9-idle-synced
        cloud_program=$(readlink -f "$cloud")
        for child in $(ps -o pid= --ppid "$run_pid" 2>/dev/null); do
            if [ "$(readlink -f "/proc/$child/exe" 2>/dev/null)" = "$cloud_program" ]; then
                kill -TERM "$child"
            fi
        done
        sleep 10
        echo "blackbox: idle, cloud gone: $(idle_cores) cores busy over $BLACKBOX_IDLE_SECONDS s"
        shot 10-idle-reconnecting
    fi
fi

if [ "$mode" = screen-reader ]; then
    # The inbox as it is read: the sections, the list's rows by sender, subject and time.
    keep_tree tree-inbox
    # A conversation, opened by its row's own action: its title, toolbar and messages.
    reader press "Noah Marsh, Re: Team lunch*" -r "list item" ||
        fail "the inbox's row cannot be opened from the tree"
    reader wait "Mark Done" -r "push button" >/dev/null || fail "the conversation does not open"
    keep_tree tree-conversation
    inbox=$(reader wait "Inbox, *" -r "push button") || fail "the sidebar does not read the inbox"
    # Archive (Mark Done), and take it back by the toast's Undo.
    undo=$(reader press "Mark Done" -r "push button" --then "Archived *") ||
        fail "archiving says nothing a screen reader reads"
    # At once: the toast goes after a few seconds (the picture comes after the undo).
    reader press "$undo" -r "push button" || fail "the archive cannot be undone from its toast"
    shot 9-archived-and-undone
    reader wait "$inbox" -r "push button" >/dev/null ||
        fail "undoing did not put the conversation back ($inbox)"
    # An inline reply: Reply, the message typed where the focus is, Send.
    reader press Reply -r "push button" || fail "the conversation has no Reply"
    reader focus Message -r text || fail "the inline reply has no message field"
    xdotool type --delay 20 "Thanks, Friday works for me."
    reader press Send -r "push button" --then "Sending message*" >/dev/null ||
        fail "sending the inline reply is not announced"
    shot 10-reply-sent
    # A to-do: New activity, its title where the focus goes, Return; then the sidebar's rows,
    # where a new to-do without a date is among the further ones.
    reader press "New activity" -r "push button" || fail "the sidebar has no New activity"
    reader focus "Activity title" -r text || fail "the new activity has no title field"
    xdotool type --delay 20 "Book the team lunch"
    xdotool key Return
    reader wait "Activity title" -r text --text "Book the team lunch" >/dev/null ||
        fail "the new activity's title does not read what was typed"
    keep_tree tree-new-activity
    reader press "See the rest*" -r "push button" || fail "the sidebar's further to-dos are not read"
    reader wait "Book the team lunch*" -r "list item" >/dev/null ||
        fail "the new to-do is not a row of the sidebar"
    shot 11-todo
    # A calendar to plan in: Demo Calendar added from Connections, its channels taken as
    # offered.
    reader press Connections -r "push button" || fail "the window has no Connections"
    reader press "Add Connection" -r "push button" || fail "Connections has no Add Connection"
    connect_provider "Demo Calendar"
    # The new connection is announced; its channels, where they are offered, are taken as they
    # are (Done).
    reader wait "Connection successful!" -r "alert message" >/dev/null ||
        fail "the new calendar connection is not announced"
    if reader wait Done -r "push button" -t 0 >/dev/null 2>&1; then
        reader press Done -r "push button" || fail "the calendar's channels have no Done"
    fi
    keep_tree tree-connections
    # The calendar, and an event made in its New Event sheet.
    reader press Calendar -r "push button" || fail "the sidebar has no Calendar"
    reader wait "New Event" -r "push button" >/dev/null || fail "the calendar does not open"
    reader press "New Event" -r "push button" || fail "New Event cannot be pressed"
    reader focus "Event title" -r text || fail "the New Event sheet has no title field"
    xdotool type --delay 20 "Team lunch"
    reader press Create -r "push button" || fail "the New Event sheet cannot create"
    reader gone Create 30 >/dev/null || fail "the New Event sheet stays open"
    reader wait "Team lunch, *" -r "push button" >/dev/null ||
        fail "the new event is not read in the calendar"
    keep_tree tree-calendar
    shot 12-event
    # An event of the agenda, opened by its row's own action.
    reader press "Team stand-up, *" -r "push button" || fail "the agenda's rows cannot be opened"
    reader wait "Delete Event" -r "push button" >/dev/null ||
        fail "the agenda's row does not open its event"
    # A rule: New rule, the condition's field picker opened and "Sender domain" chosen, each by
    # its own action; the row made anew for the field is read, then the editor is cancelled.
    reader press Settings -r "push button" || fail "the window has no Settings"
    reader press Automations || fail "the settings have no Automations"
    reader press "New rule" -r "push button" || fail "New rule cannot be pressed"
    reader wait "Rule name" -r text >/dev/null || fail "New rule opens no editor"
    reader press Sender -r "combo box" || fail "the condition's field picker cannot be opened"
    if ! reader press "Sender domain" || ! kill -0 "$app_pid" 2>/dev/null; then
        kill -0 "$app_pid" 2>/dev/null || fail "the application ended as Sender domain was chosen"
        fail "the field picker does not offer Sender domain"
    fi
    reader wait "Sender domain" -r "combo box" >/dev/null ||
        fail "the condition's field does not read Sender domain"
    keep_tree tree-rule
    shot 13-rule
    reader press Cancel -r "push button" || fail "the rule editor cannot be cancelled"
    echo "blackbox: signed in, triaged, replied, planned, made a rule through the accessibility" \
        "tree alone"
    # The tray's menu, opened on the icon (the pointer stands in for the panel's own keys, which
    # this tray lacks). A popup menu is not listed under its application in the tree: a screen
    # reader hears its items as the keys move the focus through them, and works the one it is on.
    # Quit Corvanta, from the bottom of the menu, ends the application.
    xdotool mousemove 12 12 click 3
    shot 14-tray-menu
    reader menu "Quit Corvanta" -k Up || fail "the tray's menu cannot be worked from the tree"
fi
if [ "$mode" = chat ]; then
    # The catalogue's model arrives from the development cloud, checked against its digest, and
    # its engine is set up.
    wait_log '\[AIService\] SHA256 verified for ' 300 || fail "no model download was verified"
    wait_log '\[AIService\] Downloaded model: ' 60 || fail "the verified model was not placed"
    grep -E '\[AIService\] (SHA256 verified|Downloaded model)' "$log" | sed 's/^/blackbox: /'
    wait_log '\[AIService\] Engine configured for ' 60 || fail "no engine was set up for the model"
    click "Assistant" || fail "the main window has no Assistant"
    shot 11-assistant
    # A question the demo mail answers, in words of its subject, so the chat's retrieval finds
    # it by its words whatever the index holds of the mail's meaning yet. (An answer that finds
    # nothing cites nothing, so its sources' actions would not show.)
    question=${BLACKBOX_CHAT_QUESTION:-What score did the web app get for accessibility?}
    click "Ask Corvanta about your local data" || fail "the Assistant shows no chat field"
    xdotool type --delay 20 "$question"
    xdotool key Return
    # The answer streams while the send button offers to stop; a quick one may end before the
    # first look. An answer from the mail ends with its sources' actions under it. (The answer's
    # own text is not on the accessibility bus: the picture shows it.)
    /usr/bin/python3 "$driver" which "Stop generating" -t 10 >/dev/null && shot 12-chat-answering
    /usr/bin/python3 "$driver" gone "Stop generating" 300 || fail "the chat's answer did not end"
    /usr/bin/python3 "$driver" which "Review draft reply" -t 60 >/dev/null ||
        fail "the chat's answer cites no conversation of the mail"
    shot 13-chat-answer
    echo "blackbox: the chat answered"
fi
# With BLACKBOX_CHAT_DRAFT set: a reply drafted from the answer's source. The conversation opens
# with the draft streaming into its reply, which must greet the source's sender (its first name,
# BLACKBOX_DRAFT_TO; Felix, who sent the audit the default question asks about) and be signed
# with the name given at sign-up (BLACKBOX_DRAFT_FROM; the demo mailbox's address carries none).
# The first-start journey drafts a reply in every run; this step polls the field, so it is not
# part of the CI run.
if [ "$mode" = chat ] && [ -n "${BLACKBOX_CHAT_DRAFT:-}" ]; then
    click "Review draft reply" || fail "the chat's answer offers no draft reply"
    body=""
    for _ in $(seq 1 90); do
        sleep 2
        now=$(/usr/bin/python3 "$driver" text Message -r text -t 10 2>/dev/null || true)
        if [ -n "$now" ] && [ "$now" = "$body" ]; then
            break
        fi
        body=$now
    done
    shot 14-draft-reply
    [ -n "$body" ] || fail "no reply was drafted"
    printf 'blackbox: the draft: %s\n' "$(printf '%s' "$body" | tr '\n' '|')"
    # The field's text separates its lines with U+2029 (paragraph separator) or line breaks.
    lines=$(printf '%s\n' "$body" | sed 's/\xe2\x80\xa9/\n/g')
    greeting=$(printf '%s\n' "$lines" | sed -n '/[^[:space:]]/{p;q}')
    signature=$(printf '%s\n' "$lines" | sed '/^[[:space:]]*$/d' | tail -n 1)
    printf '%s' "$greeting" | grep -Eq "\b${BLACKBOX_DRAFT_TO:-Felix}\b" ||
        fail "the draft does not greet ${BLACKBOX_DRAFT_TO:-Felix}: \"$greeting\""
    printf '%s' "$signature" | grep -Eq "\b${BLACKBOX_DRAFT_FROM:-Noor}\b" ||
        fail "the draft is not signed ${BLACKBOX_DRAFT_FROM:-Noor}: \"$signature\""
    echo "blackbox: the draft greets ${BLACKBOX_DRAFT_TO:-Felix} and is signed ${BLACKBOX_DRAFT_FROM:-Noor}"
fi

# SIGTERM (the screen reader's run has quit from the tray): the application ends cleanly with
# status 0, and so does scripts/run.sh.
ending=SIGTERM
if [ "$mode" = screen-reader ]; then
    ending="Quit Corvanta"
else
    kill -TERM "$app_pid"
fi
deadline=$((SECONDS + 60))
while kill -0 "$app_pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        fail "the application did not end within 60 s of $ending"
    fi
    sleep 0.1
done
set +e
wait "$run_pid"
status=$?
set -e
if [ "$status" -ne 0 ]; then
    echo "blackbox: the application ended with status $status on $ending" >&2
    exit 1
fi
echo "blackbox: $mode run done; ended with status 0 on $ending"
