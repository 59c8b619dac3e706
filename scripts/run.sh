#!/usr/bin/env bash
# Runs the main deliverable from a release build folder. Until the application exists, the
# main deliverable is the bridge program when it has been built; otherwise this lists what
# the build produced.
set -euo pipefail
build=${1:-build/release}
bridge="$build/apps/corvanta-mcp-bridge/corvanta-mcp-bridge"
if [ -x "$bridge" ]; then
    exec "$bridge"
fi
echo "Built in $build:"
find "$build" -path "$build/CMakeFiles" -prune -o -type f \
    \( -name '*.a' -o -name '*.so' -o -perm -u+x \) -not -name '*.sh' -not -path '*/CMakeFiles/*' \
    -print | sed "s|^$build/|  |" | sort
