#!/bin/sh
# Runs a command held to one CPU, the first of those this process may use, as on a machine or
# container with one CPU: Qt's shared thread pool then has a single thread.
set -eu
allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
first=${allowed%%[,-]*}
exec taskset -c "$first" "$@"
