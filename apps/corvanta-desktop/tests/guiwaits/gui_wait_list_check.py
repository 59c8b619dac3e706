#!/usr/bin/env python3
"""The journeys' list of files whose calls still wait on the GUI thread for the database queue
(kFilesStillWaitingOnTheQueue in journeys/journey_steps.hpp), which is empty and stays so,
against the source tree.

A file that calls DatabaseQueue::runSync on the GUI thread makes the journeys fail only when such
a wait happens to pass a frame's time, that is on a loaded machine: a new call must be seen here,
at once. A file named in the list is refused: the list only shrinks.

Usage: gui_wait_list_check.py <apps/corvanta-desktop>
"""
import pathlib
import re
import sys


def listed_files(header: pathlib.Path) -> list[str]:
    text = header.read_text(encoding="utf-8")
    block = re.search(r"kFilesStillWaitingOnTheQueue\{(.*?)\};", text, re.S)
    if block is None:
        sys.exit(f"{header}: no kFilesStillWaitingOnTheQueue list")
    return re.findall(r'"([^"]+)"', block.group(1))


# Files whose runSync calls are reached off the GUI thread only, each with the reason.
OFF_THE_GUI_THREAD = {
    # accountStorageOf answers the GUI thread from the open the data manager recorded; only a
    # worker asks the queue.
    "sync_area.cpp",
    # The connection service reads and writes the stored tokens on the pool (its calls, its
    # cloud answers and its upload retries all continue there); the token refresher reads the
    # stored connection on the pool too.
    "connection_rows.cpp",
    # The action queue's rows over the store, read by the action queue on its own thread (it
    # hops there for every call); the access asserts it is not the GUI thread.
    "store_action_queue_rows.cpp",
    # isStorageOpen answers the connection service's code exchange, which runs on the pool;
    # activitySourceRows the enrichment's recovery check, which runs on a worker.
    "data_manager_account_rows.cpp",
}


def forwarding_functions(src: pathlib.Path) -> set[str]:
    """Functions that hand their own caller's place to runSync (a `std::source_location caller`
    parameter defaulted to the call site): a wait in one is recorded at its caller's line."""
    names = set()
    marker = re.compile(r"std::source_location\s+caller\s*=\s*std::source_location::current\(\)")
    for path in src.rglob("*.hpp"):
        text = path.read_text(encoding="utf-8", errors="replace")
        for found in marker.finditer(text):
            # Back to the parameter list's opening parenthesis, then the name before it.
            depth, i = 0, found.start() - 1
            while i >= 0 and not (text[i] == "(" and depth == 0):
                depth += {")": 1, "(": -1}.get(text[i], 0)
                i -= 1
            name = re.search(r"(\w+)\s*$", text[:max(i, 0)])
            if name and name.group(1) != "runSync":
                names.add(name.group(1))
    return names


def waiting_files(src: pathlib.Path) -> set[str]:
    """The files a GUI-thread wait on the queue is recorded in: those that call runSync (unless
    each call hands on its own caller's place) or a function that forwards to it."""
    forwarders = forwarding_functions(src)
    calls = re.compile(r"\b(" + "|".join(sorted(forwarders)) + r")\s*\(") if forwarders else None
    found = set()
    for path in src.rglob("*.cpp"):
        if path.name.endswith("_test.cpp") or path.name in OFF_THE_GUI_THREAD:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        direct = len(re.findall(r"\brunSync\s*\(", text))
        handed_on = len(re.findall(r",\s*caller\s*\)", text))
        if direct > handed_on:
            found.add(path.name)
        elif calls is not None and direct == 0:
            # A call of a forwarding function, not its definition (Class::name).
            if any(not text[max(0, m.start() - 2):m.start()] == "::" for m in calls.finditer(text)):
                found.add(path.name)
    return found


def check(app: pathlib.Path) -> list[str]:
    listed = listed_files(app / "tests/journeys/journey_steps.hpp")
    waiting = waiting_files(app / "src")
    problems = []
    for name in sorted(waiting):
        problems.append(f"{name} waits on the database queue (runSync) on the GUI thread: make "
                        "its calls asynchronous")
    # The list is empty and only shrinks: no file may be let wait again.
    for name in sorted(set(listed)):
        problems.append(f"{name} is in kFilesStillWaitingOnTheQueue, which stays empty")
    return problems


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check(pathlib.Path(sys.argv[1]))
    for line in problems:
        print(line, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
