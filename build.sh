#!/usr/bin/env bash
# The project's entry point on a fresh Debian 12: needs only bash and apt. Installs what is
# missing (make, the compilers and every library: scripts/install-deps.sh), then runs the make
# target named on the command line (run, test, bench, fuzz, format, tidy, profile).
set -euo pipefail
cd "$(dirname "$0")"
target=${1:-run}
./scripts/install-deps.sh
# make's targets check the packages too (for `make` run on its own): once is enough here.
export CORVANTA_DEPS_CHECKED=1
if [ "$target" = run ]; then
    # The application is started here rather than by make, so that its exit status (3 when there
    # is no display) is the command's own and make adds no error line to its message.
    make build-release
    exec ./scripts/run.sh build/release
fi
exec make "$target"
