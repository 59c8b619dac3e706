#!/usr/bin/env bash
# The 100k mailbox's figures in one run (`make bench-mailbox`): what a person waits for on a
# grown account, each beside its floor measured in the same run and its goal. The table and every
# step's output go to BUILD/bench-mailbox/<time>/; the table is printed at the end.
#
#   scripts/bench-mailbox.sh [BUILD]
#       BUILD  a release build with the benchmarks and the development executables
#              (the Makefile's RELEASE_CONFIG), build/release
#
# BENCH_MAILBOX_CORES (0-3): the four cores every step is pinned to (or two, on a machine that
# sets only two aside for measuring); the two-thread rows run on the first two of them.
# BENCH_MAILBOX_LOCK=FILE: each step holds that lock (flock) while it runs, for measuring cores
# shared with other runs. BENCH_MAILBOX_MESSAGES (100000), BENCH_MAILBOX_STARTS (15).
# MAILBOX_CHAT_MODELS=build/models/llm (scripts/mailbox-run.sh) fills the chat model's memory rows:
# the last start then asks the Assistant 50 questions and waits for the idle model's unload
# (20 minutes or more).
# The models are the build's model folder's (build/models: the test fixtures fetch them from the
# model hub). The reference libraries (onnxruntime, llama-cpp-python) come from PyPI into
# BUILD/bench-mailbox/venv, once (scripts/bench-mailbox-requirements.txt; llama-cpp-python
# builds llama.cpp from source, a few minutes).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/release}" && pwd)
venv=$build/bench-mailbox/venv
requirements=$here/bench-mailbox-requirements.txt
if [ ! -x "$venv/bin/python" ] || ! cmp -s "$requirements" "$venv/requirements.txt"; then
    python3 -m venv "$venv"
    "$venv/bin/pip" install -q -r "$requirements" >&2
    cp "$requirements" "$venv/requirements.txt"
fi
exec "$venv/bin/python" "$here/bench-mailbox.py" "$build"
