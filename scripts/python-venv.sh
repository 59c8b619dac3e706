#!/usr/bin/env bash
# Makes the virtual environment of the test tools from PyPI (scripts/test-requirements.txt: exact
# versions, each with its hashes) under the build folder, build/venv, with Debian's Python and
# its venv module: nothing is installed into the system's Python. Made anew only when the
# requirements changed. Called by scripts/install-deps.sh.
set -euo pipefail
exec 1>&2
root="$(cd "$(dirname "$0")/.." && pwd)"
venv="$root/build/venv"
requirements="$root/scripts/test-requirements.txt"
stamp="$venv/.requirements.sha256"
want="$(sha256sum "$requirements" | cut -d' ' -f1)"
if [ -x "$venv/bin/python3" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    exit 0
fi
echo "install-deps: making the test tools' Python environment in build/venv (from PyPI)"
rm -rf "$venv"
mkdir -p "$root/build"
/usr/bin/python3 -m venv "$venv"
# Every package is listed with its hashes: pip installs exactly those and nothing else.
"$venv/bin/python3" -m pip install --quiet --disable-pip-version-check --no-deps \
    --require-hashes --only-binary=:all: -r "$requirements"
echo "$want" > "$stamp"
