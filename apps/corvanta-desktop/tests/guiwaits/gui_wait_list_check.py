#!/usr/bin/env python3
"""The journeys' list of files whose calls still wait on the GUI thread for the database queue
(kFilesStillWaitingOnTheQueue in journeys/journey_steps.hpp) against the source tree.

A file that calls DatabaseQueue::runSync and is not listed makes the journeys fail only when such
a wait happens to pass a frame's time, that is on a loaded machine: moving a call to a new file
must be seen here, at once. A listed file without such a call is an entry left behind: the list
only shrinks.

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
}


def waiting_files(src: pathlib.Path) -> set[str]:
    found = set()
    for path in src.rglob("*.cpp"):
        if path.name.endswith("_test.cpp") or path.name in OFF_THE_GUI_THREAD:
            continue
        if re.search(r"\brunSync\s*\(", path.read_text(encoding="utf-8", errors="replace")):
            found.add(path.name)
    return found


def check(app: pathlib.Path) -> list[str]:
    listed = listed_files(app / "tests/journeys/journey_steps.hpp")
    waiting = waiting_files(app / "src")
    problems = []
    for name in sorted(waiting - set(listed)):
        problems.append(f"{name} waits on the database queue (runSync) but is not in "
                        "kFilesStillWaitingOnTheQueue: make its calls asynchronous, or list it")
    for name in sorted(set(listed) - waiting):
        problems.append(f"{name} is in kFilesStillWaitingOnTheQueue but no longer calls runSync: "
                        "take it off the list")
    for name in sorted({n for n in listed if listed.count(n) > 1}):
        problems.append(f"{name} is listed twice")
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
