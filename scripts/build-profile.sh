#!/usr/bin/env bash
# Where a build's time goes, from the .ninja_log of a build folder.
#
#   scripts/build-profile.sh [-n N] [BUILD_DIR]   the N slowest compile and link steps (default 25)
#                                                 and the totals per kind, of the last build run in
#                                                 BUILD_DIR (default build/test)
#   scripts/build-profile.sh --clean [-n N] [-j JOBS] [BUILD_DIR]
#                                                 a clean test build in BUILD_DIR (default
#                                                 build/profile) with an empty compiler cache,
#                                                 configured as `make test` does, then the whole
#                                                 suite; prints both wall times and the profile
#
# Pin the measurement to cores with taskset, e.g. `taskset -c 0,1 scripts/build-profile.sh --clean
# -j 2`. Step times are wall times of each step while the others ran beside it, so on a loaded
# machine they grow together; the sums per kind show the shares.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

top=25
clean=0
jobs=$(nproc)
dir=""
while [ $# -gt 0 ]; do
    case $1 in
        -n) top=$2; shift 2 ;;
        -j) jobs=$2; shift 2 ;;
        --clean) clean=1; shift ;;
        -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) dir=$(cd "$caller" && realpath -m "$1"); shift ;;
    esac
done

# Prints the profile of the last run recorded in $1/.ninja_log.
profile() {
    local log=$1/.ninja_log
    if [ ! -f "$log" ]; then
        echo "build-profile: no $log" >&2
        exit 1
    fi
    # A log line: start_ms end_ms mtime output hash. Ninja appends every run and writes a run's
    # steps as they end: a line that ends before the previous one starts a new run, and only the
    # last run is kept. Outputs of one command (same hash and times) count once.
    awk -v top="$top" '
        NR == 1 { next }
        {
            if ($2 + 0 < last_end + 0 && n > 0) { n = 0; delete seen }
            last_end = $2
            key = $1 " " $2 " " $5
            if (key in seen) next
            seen[key] = 1
            n++; start[n] = $1; end[n] = $2; out[n] = $4
        }
        function kind(o) {
            if (o ~ /\.(gch|pch)$/) return "pch"
            if (o ~ /\.o$/) return "compile"
            if (o ~ /\.a$/) return "archive"
            if (o ~ /\.(cmake|stamp)$/ || o ~ /verify_globs$/ || o ~ /\.(pb|grpc\.pb)\.(cc|h)$/) return "other"
            return "link"
        }
        function is_test(o) {
            return (o ~ /_(test|testutil|tests|testing|pch_exe)([._\/]|$)/ || o ~ /(^|\/)gtest/) ? "test" : "lib"
        }
        function pretty(o) {
            # A unity batch is named by its program: core_x_tests/unity_0_cxx.cxx.
            if (o ~ /\/Unity\//) {
                sub(/^.*CMakeFiles\//, "", o); sub(/\.dir\/Unity/, "", o); sub(/\.o$/, "", o)
                return o
            }
            sub(/^.*CMakeFiles\/[^\/]*\.dir\//, "", o)
            sub(/\.o$/, "", o)
            return o
        }
        END {
            if (n == 0) { print "build-profile: empty log"; exit 1 }
            lo = start[1]; hi = end[1]
            for (i = 1; i <= n; i++) {
                if (start[i] < lo) lo = start[i]
                if (end[i] > hi) hi = end[i]
                s = (end[i] - start[i]) / 1000.0
                k = kind(out[i]); t = is_test(out[i])
                sum[k " " t] += s; cnt[k " " t]++
                total += s
                line[i] = sprintf("%9.1f  %-7s %-4s  %s", s, k, t, pretty(out[i]))
                secs[i] = s
            }
            printf "Steps: %d, wall time of the build %.1f s (%.1f min), sum of step times %.1f s\n\n",
                   n, (hi - lo) / 1000.0, (hi - lo) / 60000.0, total
            printf "%-16s %6s %10s %6s\n", "kind", "steps", "seconds", "share"
            split("compile pch archive link other", ks, " ")
            split("lib test", ts, " ")
            for (a = 1; a <= 5; a++) for (b = 1; b <= 2; b++) {
                c = ks[a] " " ts[b]
                if (cnt[c] > 0)
                    printf "%-16s %6d %10.1f %5.1f%%\n", c, cnt[c], sum[c], 100 * sum[c] / total
            }
            printf "\nSlowest %d steps (seconds, kind, test or library code, output)\n", top
            # Selection of the top N by repeated maxima: logs hold a few thousand lines at most.
            for (r = 1; r <= top && r <= n; r++) {
                best = 0
                for (i = 1; i <= n; i++) if (!(i in used) && (best == 0 || secs[i] > secs[best])) best = i
                used[best] = 1
                print line[best]
            }
        }' "$log"
}

if [ "$clean" = 0 ]; then
    profile "${dir:-build/test}"
    exit 0
fi

dir=${dir:-build/profile}
rm -rf "$dir"
flags="-O1 -g1 -DNDEBUG"
cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
export CCACHE_DIR=$cache
t0=$(date +%s)
cmake -S . -B "$dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DCORVANTA_SANITIZE=ON -DCORVANTA_WERROR=ON -DCORVANTA_BUILD_BENCHMARKS=OFF \
    -DCORVANTA_SHARED_LIBS=ON -DCORVANTA_LIB_OPT=-O0 -DCORVANTA_DESKTOP_DEVELOPMENT=ON >/dev/null
cmake --build "$dir" -j "$jobs" >"$dir/build-output.log" 2>&1 || {
    tail -40 "$dir/build-output.log"
    exit 1
}
t1=$(date +%s)
suite=0
(cd "$dir" && ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" --timeout 600 >suite-output.log 2>&1) || suite=$?
t2=$(date +%s)
profile "$dir"
echo
printf 'Clean build (configure included): %d s (%.1f min) at -j %s\n' $((t1 - t0)) \
    "$(echo "($t1 - $t0) / 60" | bc -l)" "$jobs"
printf 'Whole suite: %d s (%.1f min); %s\n' $((t2 - t1)) "$(echo "($t2 - $t1) / 60" | bc -l)" \
    "$(tail -n 20 "$dir/suite-output.log" | grep -m1 'tests passed' || echo 'see suite-output.log')"
printf 'Total: %d s (%.1f min)\n' $((t2 - t0)) "$(echo "($t2 - $t0) / 60" | bc -l)"
exit "$suite"
