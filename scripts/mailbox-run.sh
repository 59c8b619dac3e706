#!/usr/bin/env bash
# Times the built executable with a grown demo mailbox, as a person meets it: scripts/run.sh (the
# development cloud seeding a fresh demo state with MESSAGES messages, then the application) with
# a fresh HOME on a virtual display with a session bus; sign-in, the first-run screens and Demo
# Mail's consent driven as apps/corvanta-desktop/tests/journeys/blackbox_sign_in.sh drives them.
#
#   scripts/mailbox-run.sh [BUILD] [MESSAGES] [ARTIFACTS]
#       BUILD      a development build folder (-DCORVANTA_DESKTOP_DEVELOPMENT=ON), build/release
#       MESSAGES   the demo mailbox's size, 100000
#       ARTIFACTS  where the logs and the figures go, BUILD/mailbox-run
#
# Every moment is taken from a log line: each line of the application's output is stamped with
# the time it arrived. Figures, one a line, in ARTIFACTS/figures.txt and on the output:
#   - the cloud's seeding and, at the second start, its loading of the demo state;
#   - the first sync: from the connection's channels being discovered to the mail channel's last
#     page (has_more=false), with the messages a second and the bytes the application wrote,
#     and those bytes by the thread that wrote them (the sync, the body index, the WAL's copying);
#   - the body index: whether it caught up within MAILBOX_BODY_SECONDS (120) of the first sync;
#   - the processor time with the window open and nothing changing on it, once the body index
#     stopped (MAILBOX_PRESENT_SECONDS);
#   - the second start: from the application's start to "[Startup] ... ready", with the bytes
#     it read by then; over all second starts, their min, median and max;
#   - opening the Workspace: from the click to "[Inbox] rows shown";
#   - an inbox search for "the": from the last key to "[Inbox] search shows";
#   - the resident memory after the first sync, once the body index stopped, after the search;
#   - with MAILBOX_START_FLOOR, the bare window's starts over the same account (below).
# MAILBOX_MODELS=DIR (a build's models folder, e.g. build/models, where the test fixtures fetch
# the model hub's files) puts the search model and its cross-encoder in the fresh account's data
# as a download leaves them, so that the run embeds and reranks as a person's computer does; the
# run's own network reaches only loopback.
# MAILBOX_SECOND_STARTS (1) repeats the second start with its figures that many times, over the
# same synced mailbox.
# MAILBOX_PRESENT_SECONDS (30): once the body index stopped, the processor time the application
# spends in that many seconds with the window open and nothing changing on it, in cores.
# MAILBOX_CHAT_MODELS=DIR (a folder of language models with their digests, build/models/llm)
# has the development cloud offer them at the last second start: the application downloads the
# catalogue's model, then the Assistant's chat is asked MAILBOX_CONVERSATIONS (50) questions,
# each in a new conversation, typed and answered on the screen; the resident memory once the
# first answer ended (the model loaded), after the last one, and once the application freed the
# idle model. It does after 300 s without a generation, checked each minute, and the last
# generation need not be the last answer: the commitment scan takes up to ten sent messages to the
# model once the user has been away for three minutes. The run waits up to MAILBOX_IDLE_SECONDS
# (420) after the later of the last answer and the last generation the engine logged, and gives
# the time of the release after both.
# MAILBOX_START_FLOOR=PROGRAM (build/release/bench/bare_window_start) starts that bare window
# program MAILBOX_SECOND_STARTS times after the second starts, over the same account, given as
# many bytes of the account's files (largest first: the database, the search models) to read as
# the application's read calls took until it was ready (the median of its starts): "start floor"
# is from before its start to its first frame.
#
# MAILBOX_KEEP=DIR keeps the account as the first session closed it (the application's and the
# development cloud's files) in DIR, a folder the run makes. MAILBOX_ACCOUNT=DIR, such a kept
# account, skips the first start: the second starts run over a fresh copy of it, so that builds
# can be timed one after the other over the same synced mailbox.
#
# Exit 77: a tool or program is missing; 1: a step failed (the logs are kept in ARTIFACTS).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/release}" && pwd)
messages=${2:-100000}
artifacts=${3:-$build/mailbox-run}
app=$build/apps/corvanta-desktop/src/app/corvanta-desktop
cloud=$build/apps/corvanta-cloud-dev/corvanta-cloud-dev
driver=$here/../apps/corvanta-desktop/tests/journeys/blackbox_driver.py
run_sh=$here/run.sh
for program in "$app" "$cloud"; do
    if [ ! -x "$program" ]; then
        echo "mailbox-run: $program was not built" >&2
        exit 77
    fi
done
for tool in xvfb-run xdotool dbus-run-session gnome-keyring-daemon perl; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "mailbox-run: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 77
    fi
done
if [ -n "${MAILBOX_CHAT_MODELS:-}" ] && [ ! -f "$MAILBOX_CHAT_MODELS/SHA256SUMS" ]; then
    echo "mailbox-run: MAILBOX_CHAT_MODELS=$MAILBOX_CHAT_MODELS has no SHA256SUMS (a folder of" \
        "models with their digests, as ctest -R inference_smollm makes build/models/llm)" >&2
    exit 77
fi
if ! /usr/bin/python3 -c 'import dbus' 2>/dev/null; then
    echo "mailbox-run: the system's python3 has no dbus module (python3-dbus)" >&2
    exit 77
fi

# Only loopback in a network namespace of its own where the system allows one: the Localhost
# environment's fixed ports are then this run's alone.
if [ -z "${MAILBOX_NETNS:-}" ] && command -v unshare >/dev/null 2>&1 &&
    command -v ip >/dev/null 2>&1 && unshare -rn true 2>/dev/null; then
    exec unshare -rn env MAILBOX_NETNS=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

if [ -z "${MAILBOX_INNER:-}" ]; then
    rm -rf "$artifacts"
    mkdir -p "$artifacts"
    # On disk (not a tmpfs), as a person's database is.
    root=$(mktemp -d "$build/mailbox-run-home.XXXXXX")
    finish() {
        cp "$root/state/corvanta/cloud-dev.log" "$artifacts/cloud-second.log" 2>/dev/null || true
        rm -rf "$root"
    }
    trap finish EXIT
    export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data
    export XDG_STATE_HOME=$root/state XDG_CACHE_HOME=$root/cache XDG_RUNTIME_DIR=$root/runtime
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" \
        "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    if [ -n "${MAILBOX_ACCOUNT:-}" ]; then
        for part in home config data state cache; do
            [ -d "$MAILBOX_ACCOUNT/$part" ] || {
                echo "mailbox-run: MAILBOX_ACCOUNT=$MAILBOX_ACCOUNT is not a kept account" \
                    "(no $part folder)" >&2
                exit 77
            }
            cp -a "$MAILBOX_ACCOUNT/$part/." "$root/$part/"
        done
    fi
    if [ -n "${MAILBOX_MODELS:-}" ] && [ -z "${MAILBOX_ACCOUNT:-}" ]; then
        for model in embed/all-MiniLM-L6-v2-v1:all-MiniLM-L6-v2-8b3219a9 \
            rerank/ms-marco-MiniLM-L6-v2-v1:ms-marco-MiniLM-L6-v2-233902d2; do
            from=$(find "$MAILBOX_MODELS" -maxdepth 1 -type d -name "${model#*:}*" | head -n 1)
            [ -n "$from" ] || { echo "mailbox-run: no ${model#*:}* in $MAILBOX_MODELS" >&2; exit 77; }
            to=$XDG_DATA_HOME/Corvanta/corvanta-desktop/Models/${model%%:*}
            mkdir -p "$to"
            for file in model.safetensors tokenizer.json config.json; do
                ln "$from/$file" "$to/$file" 2>/dev/null || cp "$from/$file" "$to/$file"
            done
        done
    fi
    mkdir -p "$root/build/apps/corvanta-desktop/src/app" "$root/build/apps/corvanta-cloud-dev"
    ln -s "$app" "$root/build/apps/corvanta-desktop/src/app/corvanta-desktop"
    ln -s "$cloud" "$root/build/apps/corvanta-cloud-dev/corvanta-cloud-dev"
    # The desktop's browser keeps the pages the application opens, for the run to answer.
    mkdir -p "$root/bin"
    printf '%s\n' '#!/bin/sh' 'printf "%s\n" "$1" >>"$ROOT/opened-urls"' >"$root/bin/xdg-open"
    chmod +x "$root/bin/xdg-open"
    set +e
    MAILBOX_INNER=1 ROOT=$root ARTIFACTS=$artifacts xvfb-run -a -s "-screen 0 1600x1000x24" \
        dbus-run-session -- "$0" "$build" "$messages" "$artifacts"
    status=$?
    set -e
    [ "$status" -eq 0 ] || echo "mailbox-run: failed; logs in $artifacts" >&2
    exit "$status"
fi

# --- inside the virtual display and the session bus --------------------------------------------
figures=$ARTIFACTS/figures.txt
: >"$figures"
run_pid=
app_pid=
log=
now() { date +%s.%N; }
figure() {
    echo "$*" | tee -a "$figures"
}
# The arrival time of the first line matching $1 after line $2 (0: from the top) of the log.
time_of() {
    awk -v re="$1" -v from="${2:-0}" 'NR > from && substr($0, index($0, " ") + 1) ~ re {
        print $1; exit }' "$log"
}
lines() { wc -l <"$log"; }
# Seconds between two stamps, to the millisecond.
between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# Waits up to $2 seconds for a line matching $1 after line $3 (0: from the top).
wait_log() {
    local deadline=$((SECONDS + $2))
    until [ -n "$(time_of "$1" "${3:-0}")" ]; do
        kill -0 "$run_pid" 2>/dev/null || {
            echo "mailbox-run: the application ended while waiting for \"$1\"" >&2
            return 1
        }
        [ "$SECONDS" -lt "$deadline" ] || {
            echo "mailbox-run: no log line \"$1\" within $2 s" >&2
            return 1
        }
        sleep 0.05
    done
}
fail() {
    echo "mailbox-run: $1" >&2
    /usr/bin/python3 "$driver" names >"$ARTIFACTS/failure-items.txt" 2>&1 || true
    [ -z "$app_pid" ] || kill -KILL "$app_pid" 2>/dev/null || true
    [ -z "$run_pid" ] || wait "$run_pid" 2>/dev/null || true
    exit 1
}
click() {
    local at
    at=$(/usr/bin/python3 "$driver" find "$1" "${2:-30}") || return 1
    # shellcheck disable=SC2086 # "X Y"
    xdotool mousemove --sync $at click 1
}
# Starts scripts/run.sh with every output line stamped into $ARTIFACTS/$1.log; sets app_pid.
start() {
    log=$ARTIFACTS/$1.log
    PATH="$ROOT/bin:$PATH" QT_LOGGING_RULES="app.info=true" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        CORVANTA_DEMO_MAIL_EVERY=0 CORVANTA_DEMO_SEED_MESSAGES=$messages \
        CORVANTA_CLOUD_MODELS=${chat_models:-} "$run_sh" "$ROOT/build" \
        > >(perl -MTime::HiRes=time -ne 'BEGIN { $| = 1 } printf "%.6f %s", time, $_' >"$log") 2>&1 &
    run_pid=$!
    app_pid=
    local program
    program=$(readlink -f "$app")
    # The cloud seeds or loads the demo state first: that takes a while with a grown mailbox.
    local deadline=$((SECONDS + 900))
    while [ -z "$app_pid" ]; do
        for child in $(ps -o pid= --ppid "$run_pid" 2>/dev/null); do
            if [ "$(readlink -f "/proc/$child/exe" 2>/dev/null)" = "$program" ]; then
                app_pid=$child
            fi
        done
        if [ -z "$app_pid" ]; then
            kill -0 "$run_pid" 2>/dev/null || fail "scripts/run.sh did not start the application"
            [ "$SECONDS" -lt "$deadline" ] || fail "no application within 900 s"
            sleep 0.05
        fi
    done
    cp "$XDG_STATE_HOME/corvanta/cloud-dev.log" "$ARTIFACTS/cloud-$1.log"
    figure "$1 start: $(grep -o 'demo mailbox of .*' "$ARTIFACTS/cloud-$1.log")"
}
stop() {
    kill -TERM "$app_pid"
    local deadline=$((SECONDS + 120))
    while kill -0 "$app_pid" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || fail "the application did not end within 120 s of SIGTERM"
        sleep 0.1
    done
    wait "$run_pid" 2>/dev/null || true
}
written() { awk '/^write_bytes/ { print $2 }' "/proc/$app_pid/io"; }
# The bytes the application has read through read calls so far (not its mapped files).
read_so_far() { awk '/^rchar/ { print $2 }' "/proc/$app_pid/io"; }
# The application's processor time so far, user and system, in clock ticks.
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$app_pid/stat"; }
# min, median and max of the numbers on standard input, one a line.
spread() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "min %.3f median %.3f max %.3f (%d)", v[1], m, v[NR], NR }'
}
# The application's resident memory in MB: all of it, its anonymous part (heap, stacks, private
# copies) and the file pages it maps (the libraries, the database's mapping, model files).
resident() {
    awk '/^Rss:/ { rss = $2 } /^Anonymous:/ { anon = $2 }
        END { printf "%.0f MB (anonymous %.0f MB, file pages %.0f MB)", rss / 1024, anon / 1024,
            (rss - anon) / 1024 }' "/proc/$app_pid/smaps_rollup"
}
# Whether the application still maps a language model's file (a .gguf file), and how much of it
# is resident.
model_mapping() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { file = ($6 ~ /\.gguf$/) } file && /^Rss:/ { rss += $2; n++ }
        END { if (n) printf "the model file still mapped (%.0f MB of it resident)", rss / 1024
              else printf "no model file mapped" }' "/proc/$app_pid/smaps" 2>/dev/null
}
# The arrival time of the last generation the engine logged after line $1 of the log (and before
# the stamp $2, when given); nothing when there was none.
last_generation() {
    awk -v from="$1" -v before="${2:-}" 'NR > from && (before == "" || $1 < before + 0) &&
        / corvanta_core::bridge::llm: generation ended/ { t = $1 } END { if (t != "") print t }' "$log"
}
# Each thread of the application with the bytes it has written so far: "id name bytes", a line
# each (the threads' names as the system shows them, spaces taken out); with "rchar", the bytes
# its read calls took instead.
written_by_thread() {
    local task field=${1:-write_bytes}
    for task in /proc/"$app_pid"/task/*; do
        printf '%s %s %s\n' "${task##*/}" "$(tr -d ' ' <"$task/comm" 2>/dev/null)" \
            "$(awk -v f="$field" '$1 == f ":" { print $2 }' "$task/io" 2>/dev/null)"
    done
}

printf 'corvanta-mailbox' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
    fail "gnome-keyring-daemon could not be started"
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QT_XCB_GL_INTEGRATION=none QT_QUICK_BACKEND=software QT_QPA_PLATFORM=xcb

# ---- First start: sign-in, the first-run screens, Demo Mail, the first sync -------------------
first_session() {
    start first
    window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Corvanta$' | head -n 1) ||
        fail "no Corvanta window appeared"
    wait_log 'auth level: anonymous' 120 || fail "start-up did not end at the sign-in form"
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    xdotool type --delay 20 "dev@corvanta.test"
    xdotool key Return
    wait_log 'Connect response: passwordRequired' 30 || fail "the address was not taken"
    # The password's field once it shows (the address's row hides), focused by a click.
    /usr/bin/python3 "$driver" which "Forgot your password?" -t 30 >/dev/null || fail "no password step"
    at=$(/usr/bin/python3 "$driver" field 1) || fail "the password field cannot be found"
    # shellcheck disable=SC2086 # "X Y"
    xdotool mousemove --sync $at click 1
    xdotool type --delay 20 "corvanta-dev"
    xdotool key Return
    wait_log 'Onboarding step: setupProfile' 60 || fail "signing in did not lead to the name form"
    for n in 1 2; do
        at=$(/usr/bin/python3 "$driver" field "$n") || fail "the name form has no field $n"
        # shellcheck disable=SC2086 # "X Y"
        xdotool mousemove --sync $at click 1
        xdotool type --delay 20 "$([ "$n" = 1 ] && echo Noor || echo Lindqvist)"
    done
    click "Continue" || fail "the name form has no Continue"
    /usr/bin/python3 "$driver" which "Copy code" -t 30 >/dev/null || fail "no recovery code screen"
    click "Continue" || fail "the recovery code screen has no Continue"
    /usr/bin/python3 "$driver" which "Demo Mail" -t 30 >/dev/null || fail "no Demo Mail to connect"
    click "Demo Mail" || fail "Demo Mail cannot be clicked"
    deadline=$((SECONDS + 20))
    until [ -s "$ROOT/opened-urls" ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "choosing Demo Mail opened no page"
        sleep 0.1
    done
    callback=$(/usr/bin/python3 "$driver" consent "$(tail -n 1 "$ROOT/opened-urls")" Allow) ||
        fail "the consent page could not be answered"
    timeout 60 "$app" "$callback" >>"$ARTIFACTS/callback.log" 2>&1 ||
        fail "the second launch with the callback did not end cleanly"
    wait_log 'Discovered [0-9]+ channels for new' 120 || fail "no channels discovered"
    written_before=$(written)
    threads_before=$(written_by_thread)
    sync_from=$(time_of 'Discovered [0-9]+ channels for new')
    shown=$(/usr/bin/python3 "$driver" which "Skip for now" "Go to inbox" "Take me in" -t 60) ||
        fail "neither the channels nor the welcome follow the consent"
    if [ "$shown" = "Skip for now" ]; then
        click "Continue" || fail "the channel step has no Continue"
        /usr/bin/python3 "$driver" gone "Skip for now" 30 || fail "the channel step stays"
    fi
    welcome=$(/usr/bin/python3 "$driver" which "Go to inbox" "Take me in" -t 60) ||
        fail "no welcome after the channels"
    click "$welcome" || fail "the welcome's button cannot be clicked"

    wait_log 'capability=email .*has_more=false' 3600 || fail "the first sync did not end"
    sync_to=$(time_of 'capability=email .*has_more=false')
    written_after=$(written)
    threads_after=$(written_by_thread)
    synced=$(awk '/capability=email/ { for (i = 1; i <= NF; ++i) if ($i ~ /^entities=/) {
        sub("entities=", "", $i); n += $i } } END { print n + 0 }' "$log")
    seconds=$(between "$sync_from" "$sync_to")
    # The account's database: the largest file the application keeps.
    database=$(find "$XDG_DATA_HOME" -type f -printf '%s %p\n' | sort -n | tail -n 1)
    figure "first sync: $synced messages in $seconds s ($(awk -v n="$synced" -v s="$seconds" \
        'BEGIN { printf "%.0f", n / s }') msg/s); written $(((written_after - written_before) / 1048576)) MB;" \
        "the largest file it keeps (${database#* }) $((${database%% *} / 1048576)) MB"
    # Who wrote them: the bytes each thread wrote during the sync, summed by thread name, largest
    # first (a thread that ended meanwhile counts in the total only).
    figure "first sync written by thread: $(printf '%s\n' "$threads_before" | awk -v after="$threads_after" '
        { start[$1] = $3 }
        END {
            n = split(after, lines, "\n")
            for (i = 1; i <= n; ++i) {
                split(lines[i], f, " ")
                if (f[3] == "") continue
                by[f[2]] += f[3] - ((f[1] in start) ? start[f[1]] : 0)
            }
            for (name in by) if (by[name] >= 1048576) printf "%d %s\n", by[name] / 1048576, name
        }' | sort -rn | awk '{ printf "%s%s %s MB", (NR > 1 ? ", " : ""), $2, $1 }')"

    figure "resident memory after the first sync: $(resident)"

    # The body index: caught up, or how far it got.
    body_seconds=${MAILBOX_BODY_SECONDS:-120}
    # After the line that ended the first sync (the index may catch up with the sync before).
    mark=$(grep -n 'capability=email .*has_more=false' "$log" | head -n 1 | cut -d: -f1)
    if wait_log '\[SearchService\] message bodies caught up' "$body_seconds" "$mark" 2>/dev/null; then
        figure "body index: caught up" \
            "$(between "$sync_to" "$(time_of 'message bodies caught up' "$mark")") s after the first sync"
    else
        indexed=$(awk -v from="$mark" 'NR > from && /Processed [0-9]+ message bodies/ {
            for (i = 1; i <= NF; ++i) if ($i == "Processed") n += $(i + 1) } END { print n + 0 }' "$log")
        last=$(awk '/Processed [0-9]+ message bodies/ { t = $1 } END { print t }' "$log")
        figure "body index: not caught up within $body_seconds s of the first sync (bodies indexed" \
            "in that time: $indexed; the last batch $(between "$sync_to" "${last:-$sync_to}") s after" \
            "it)"
    fi
    figure "resident memory once the body index stopped: $(resident)"
    present_seconds=${MAILBOX_PRESENT_SECONDS:-30}
    ticks_before=$(ticks)
    sleep "$present_seconds"
    figure "present, nothing changing on screen: $(awk -v t="$(($(ticks) - ticks_before))" \
        -v hz="$(getconf CLK_TCK)" -v s="$present_seconds" 'BEGIN { printf "%.3f", t / hz / s }')" \
        "cores over $present_seconds s"
    stop
}
if [ -z "${MAILBOX_ACCOUNT:-}" ]; then
    first_session
    if [ -n "${MAILBOX_KEEP:-}" ]; then
        mkdir -p "$MAILBOX_KEEP"
        for part in home config data state cache; do
            cp -a "$ROOT/$part" "$MAILBOX_KEEP/"
        done
    fi
fi

# The Assistant's chat asked MAILBOX_CONVERSATIONS questions, each in a new conversation, then
# left alone until the application frees the idle model; the resident memory at each stage.
chat() {
    local question=${MAILBOX_CHAT_QUESTION:-What score did the web app get for accessibility?}
    local conversations=${MAILBOX_CONVERSATIONS:-50} n mark answered
    wait_log '\[AIService\] Engine configured for ' 600 || fail "no engine was set up for the chat model"
    click "Assistant" || fail "the main window has no Assistant"
    for n in $(seq 1 "$conversations"); do
        if [ "$n" -gt 1 ]; then
            click "New conversation" || fail "the Assistant has no New conversation"
        fi
        click "Ask Corvanta about your local data" || fail "the Assistant shows no chat field"
        xdotool type --delay 5 "$question"
        xdotool key Return
        # The answer streams while the send button offers to stop; a quick one may end first.
        /usr/bin/python3 "$driver" which "Stop generating" -t 10 >/dev/null 2>&1 || true
        /usr/bin/python3 "$driver" gone "Stop generating" 300 ||
            fail "the chat's answer $n did not end"
        [ "$n" -gt 1 ] || figure "resident memory with the chat model (its first answer ended): $(resident)"
    done
    figure "resident memory after $conversations conversations: $(resident)"
    answered=$(now)
    mark=$(lines)
    # The idle period runs from the model's last generation, which a background pass may have
    # run after the last answer: the wait is counted from whichever came later (and ends three
    # times MAILBOX_IDLE_SECONDS after the answer at the latest).
    local idle=${MAILBOX_IDLE_SECONDS:-420} freed used background
    until freed=$(time_of 'Freed idle on-device model' "$mark") && [ -n "$freed" ]; do
        kill -0 "$run_pid" 2>/dev/null || fail "the application ended before it freed the idle model"
        used=$(last_generation "$mark")
        if awk -v t="$(now)" -v a="$answered" -v u="${used:-0}" -v w="$idle" \
            'BEGIN { exit !(t - (u > a ? u : a) >= w || t - a >= 3 * w) }'; then
            break
        fi
        sleep 0.5
    done
    used=$(last_generation "$mark" "$freed")
    background=$(awk -v from="$mark" -v before="${used:-0}" 'NR > from && $1 <= before + 0 &&
        / corvanta_core::bridge::llm: generation ended lane=background/' "$log" | wc -l)
    local since="the last answer"
    if [ -n "$used" ]; then
        since="the model's last generation ($background background generation(s) after the last"
        since="$since answer, the last $(between "$answered" "$used") s after it)"
    fi
    # The model's file pages alone do not tell: the system drops clean pages of a file that is
    # still mapped when memory runs short, so whether the file is still mapped is given beside.
    if [ -n "$freed" ]; then
        figure "resident memory once the idle model was freed ($(between "$answered" "$freed") s" \
            "after the last answer, $(between "${used:-$answered}" "$freed") s after $since):" \
            "$(resident); $(model_mapping)"
    else
        figure "the idle model was not freed within $idle s of $since; resident memory then:" \
            "$(resident); $(model_mapping)"
    fi
}

# ---- Second start: to the main window, the Workspace's inbox, a common-word search ------------
starts=${MAILBOX_SECOND_STARTS:-1}
for try_number in $(seq 1 "$starts"); do
    name=second
    [ "$try_number" -eq 1 ] || name=second-$try_number
    chat_models=
    if [ "$try_number" -eq "$starts" ] && [ -n "${MAILBOX_CHAT_MODELS:-}" ]; then
        chat_models=$(cd "$MAILBOX_CHAT_MODELS" && pwd)
    fi
    start "$name"
    started=$(time_of '^run: the development cloud.s log')
    wait_log '\[Startup\] .* ready' 300 || fail "the second start did not get ready"
    read_at_ready=$(read_so_far)
    read_by_thread=$(written_by_thread rchar)
    echo "$read_at_ready" >>"$ARTIFACTS/read-at-ready.txt"
    figure "second start: main window ready $(between "$started" "$(time_of '\[Startup\] .* ready')") s" \
        "after the application started; $(grep -o 'DataManager.startup ([0-9]*ms)' "$log" || true);" \
        "read $((read_at_ready / 1048576)) MB by then"
    # Who read them, by thread name, largest first (a thread that ended by then counts in the
    # total only).
    figure "second start read by thread until ready: $(printf '%s\n' "$read_by_thread" | awk '
        $3 != "" { by[$2] += $3 }
        END { for (name in by) if (by[name] >= 1048576) printf "%d %s\n", by[name] / 1048576, name }' |
        sort -rn | awk '{ printf "%s%s %s MB", (NR > 1 ? ", " : ""), $2, $1 }')"
    between "$started" "$(time_of '\[Startup\] .* ready')" >>"$ARTIFACTS/second-starts.txt"
    echo >>"$ARTIFACTS/second-starts.txt"
    window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Corvanta$' | head -n 1) ||
        fail "no Corvanta window at the second start"
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    /usr/bin/python3 "$driver" which "Workspace" -t 60 >/dev/null || fail "no Workspace to open"
    at=$(/usr/bin/python3 "$driver" find "Workspace" 10) || fail "the Workspace cannot be found"
    mark=$(lines)
    clicked=$(now)
    # shellcheck disable=SC2086 # "X Y"
    xdotool mousemove --sync $at click 1
    wait_log '\[Inbox\] rows shown' 120 "$mark" || fail "the inbox showed no rows"
    figure "opening the Workspace: inbox rows shown $(between "$clicked" \
        "$(time_of '\[Inbox\] rows shown' "$mark")") s after the click"

    at=$(/usr/bin/python3 "$driver" find "Search messages..." 5 2>/dev/null ||
        /usr/bin/python3 "$driver" field 1 10) || fail "the inbox has no search field"
    # shellcheck disable=SC2086 # "X Y"
    xdotool mousemove --sync $at click 1
    mark=$(lines)
    xdotool type "the"
    typed=$(now)
    wait_log '\[Inbox\] search shows' 120 "$mark" || fail "the search for \"the\" showed nothing"
    figure "inbox search \"the\": $(grep -o '\[Inbox\] search shows.*' "$log" | tail -n 1) in" \
        "$(between "$typed" "$(time_of '\[Inbox\] search shows' "$mark")") s after the last key" \
        "($(between "$(time_of '\[Inbox\] search started' "$mark")" \
            "$(time_of '\[Inbox\] search shows' "$mark")") s from the search's start)"
    figure "resident memory after the search: $(resident)"
    if [ -n "$chat_models" ]; then
        chat
    fi
    stop
done
figure "second starts to ready: $(spread <"$ARTIFACTS/second-starts.txt") s"
if [ -n "${MAILBOX_START_FLOOR:-}" ]; then
    mapfile -t files < <(find "$XDG_DATA_HOME" -type f -printf '%s %p\n' | sort -rn | cut -d' ' -f2-)
    bytes=$(sort -n "$ARTIFACTS/read-at-ready.txt" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    : >"$ARTIFACTS/start-floor.txt"
    for try_number in $(seq 1 "${MAILBOX_SECOND_STARTS:-1}"); do
        from=$(now)
        frame=$("$MAILBOX_START_FLOOR" "$bytes" "${files[@]}" | awk '/^frame / { print $2 }') ||
            fail "the bare window program failed"
        [ -n "$frame" ] || fail "the bare window program showed no frame"
        between "$from" "$frame" >>"$ARTIFACTS/start-floor.txt"
        echo >>"$ARTIFACTS/start-floor.txt"
    done
    figure "start floor, a bare Qt Quick window reading $((bytes / 1048576)) MB of the account's" \
        "files: $(spread <"$ARTIFACTS/start-floor.txt") s"
fi
echo "mailbox-run: figures in $figures"
