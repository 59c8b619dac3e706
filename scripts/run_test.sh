#!/usr/bin/env bash
# scripts/run.sh against stand-ins for the two programs in a build folder of its own, with a
# fresh HOME: a development cloud that is slow to start is waited for until it serves (then the
# application runs), and one that exits before it serves fails the start with its log.
#
#   run_test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
build=$root/build
mkdir -p "$build/apps/corvanta-desktop/src/app" "$build/apps/corvanta-cloud-dev"
# The application: notes that it ran and exits.
cat >"$build/apps/corvanta-desktop/src/app/corvanta-desktop" <<'APP'
#!/usr/bin/env bash
echo started >"$RUN_TEST_APP_MARK"
APP
# The cloud: takes RUN_TEST_CLOUD_DELAY seconds to start; with RUN_TEST_CLOUD_FAIL it gives up
# instead of serving. Otherwise it serves until it is stopped.
cat >"$build/apps/corvanta-cloud-dev/corvanta-cloud-dev" <<'CLOUD'
#!/usr/bin/env bash
echo "corvanta-cloud-dev: seeding the demo mailbox" >&2
sleep "${RUN_TEST_CLOUD_DELAY:-0}"
if [ -n "${RUN_TEST_CLOUD_FAIL:-}" ]; then
    echo "corvanta-cloud-dev: cannot serve on port 8888: address in use" >&2
    exit 1
fi
echo "corvanta-cloud-dev: serving http://127.0.0.1:8888 (account dev@corvanta.test)"
echo "corvanta-cloud-dev: relay 127.0.0.1:50051"
trap 'exit 0' TERM
while :; do sleep 1; done
CLOUD
chmod +x "$build/apps/corvanta-desktop/src/app/corvanta-desktop" \
    "$build/apps/corvanta-cloud-dev/corvanta-cloud-dev"

passed=0
failed=0
check() {  # name, then the command that must succeed
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name" >&2
        sed 's/^/  | /' "$root/err" >&2
    fi
}
# Runs run.sh with the environment given; its status in $status, its standard error in $root/err.
run() {
    rm -f "$root/app-ran"
    status=0
    env -i PATH="$PATH" HOME="$root/home" DISPLAY=:99 RUN_TEST_APP_MARK="$root/app-ran" \
        "$@" bash "$here/run.sh" "$build" 2>"$root/err" || status=$?
}

# Past the ten seconds the script used to allow.
run RUN_TEST_CLOUD_DELAY=11 CORVANTA_DEMO_MAIL_EVERY=0
check "a slow cloud is waited for" test "$status" -eq 0
check "the application ran after the slow cloud served" test -f "$root/app-ran"
check "the wait is told" grep -q '^run: still waiting for the development cloud to be serving' "$root/err"
check "the addresses are shown" grep -q '^run: corvanta-cloud-dev: serving http://127.0.0.1:8888' "$root/err"

run RUN_TEST_CLOUD_DELAY=1 RUN_TEST_CLOUD_FAIL=1
check "a cloud that exits fails the start" test "$status" -eq 1
check "the application did not run" test ! -f "$root/app-ran"
check "the exit is named" grep -q '^run: the development cloud exited (status 1) before it was serving' "$root/err"
check "its log is shown" grep -q 'cannot serve on port 8888: address in use' "$root/err"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
