#!/usr/bin/env python3
"""Breaks a copy of the desktop's QML and expects layout_repeater_check.py to fail on each break.

Usage: layout_repeater_check_test.py QML_DIR

The check over the untouched copy passes. Each case then puts a Repeater whose model can change
straight into a layout (in a file of its own or in place of a positioner that holds one today),
or takes away a place that the allowed list or the list still to move names; the check over the
copy must fail and name each at its file. Constant models, and Repeaters that only a comment, a
string, a property or a delegate puts near a layout, must not be reported. The check runs from a
copy of it and its lists, so that a case can name places of its own in the list still to move.
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).parent
LISTS = ("layout_repeaters_allowed.txt", "layout_repeaters_still_to_move.txt")
# Lines the copy of the list still to move gets: a place of a case below, and one no place has.
STILL_TO_MOVE = ["cases/StillToMove.qml: view.rows", "cases/StillToMove.qml: view.gone"]

# New files: (path, text, the report expected for it or None)
FILES = [
    ("cases/ControllerRows.qml", """import QtQuick
import QtQuick.Layouts
ColumnLayout {
    id: view
    property var controller
    Text { text: "a { brace } in a string" }
    Repeater {
        model: view.controller.rows
        delegate: Text { Layout.fillWidth: true; text: modelData }
    }
}
""", "cases/ControllerRows.qml:7: a Repeater in a ColumnLayout with the model "
        "'view.controller.rows'"),
    ("cases/BoundArray.qml", """import QtQuick
import QtQuick.Layouts as L
Item {
    property bool paused
    L.RowLayout {
        Repeater {
            model: [
                { key: "toggle", tip: paused ? "Resume" : "Pause" },
                { key: "stop", tip: "Stop" }
            ]
            Rectangle { }
        }
    }
}
""", "cases/BoundArray.qml:6: a Repeater in a RowLayout with the model '[ { key : \"toggle\""),
    ("cases/ClearedListModel.qml", """import QtQuick
import QtQuick.Layouts
GridLayout {
    ListModel { id: found }
    function refresh() { found.clear() }
    Repeater { model: found; Text { text: name } }
}
""", "cases/ClearedListModel.qml:6: a Repeater in a GridLayout with the model 'found'"),
    # A file whose root is a layout is a layout where it is used.
    ("cases/SectionLayout.qml", """import QtQuick
import QtQuick.Layouts
ColumnLayout { spacing: 4 }
""", None),
    ("cases/UsesSection.qml", """import QtQuick
SectionLayout {
    property var store
    Repeater { model: store.items; Text { text: modelData } }
}
""", "cases/UsesSection.qml:4: a Repeater in a SectionLayout with the model 'store.items'"),
    # A place the list still to move names passes; the same file's other model does not.
    ("cases/StillToMove.qml", """import QtQuick
import QtQuick.Layouts
ColumnLayout {
    id: view
    property var rows
    property var others
    Repeater { model: view.rows; Text { } }
    Repeater { model: view.others; Text { } }
}
""", "cases/StillToMove.qml:8: a Repeater in a ColumnLayout with the model 'view.others'"),
    # None of these is a changing model straight in a layout.
    ("cases/Fine.qml", """import QtQuick
import QtQuick.Layouts
ColumnLayout {
    id: fine
    property var rows
    // Repeater { model: fine.rows }
    Text { text: "Repeater { model: fine.rows }" }
    Repeater { model: ["Daily", "Weekly", { label: "Monthly", days: -30 }] ; Text { } }
    Repeater { model: 3; Text { } }
    Column { Repeater { model: fine.rows; Text { } } }
    ListView { delegate: Repeater { model: fine.rows } }
    property Item spare: Repeater { model: fine.rows }
    Behavior on opacity { NumberAnimation { } }
    function f() { if (fine.rows) { return { model: fine.rows } } }
}
""", None),
]

# Edits of shipped files: (file under QML_DIR, text in it, replacement, report expected)
EDITS = [
    # The tray's calendar rows in a layout again.
    ("tray/TrayPopupContent.qml",
     "                    Column {\n                        id: calendarRowsColumn\n",
     "                    ColumnLayout {\n                        id: calendarRowsColumn\n",
     "a Repeater in a ColumnLayout with the model 'root.popup.calendarLoaded ? "
     "root.popup.calendarRows : [ ]'"),
    # A place the allowed list names, with another model: that one is reported, and the line
    # no place matches any more as well.
    ("calendar/CalendarHeader.qml", "model: header.modeNames", "model: header.modes",
     "calendar/CalendarHeader.qml:224: a Repeater in a RowLayout with the model 'header.modes'"),
    # The catalogue's rows in a layout again.
    ("connections/ConnectionsScreen.qml",
     "            Column {\n                objectName: \"catalogue.rows\"\n",
     "            ColumnLayout {\n                objectName: \"catalogue.rows\"\n",
     "a Repeater in a ColumnLayout with the model 'view.screen.catalogue'"),
]


def run(check, qml):
    done = subprocess.run([sys.executable, str(check), str(qml)], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    source = pathlib.Path(argv[1])
    failures = []
    with tempfile.TemporaryDirectory(prefix="layout-repeaters-") as tmp:
        qml = pathlib.Path(tmp) / "qml"
        shutil.copytree(source, qml)
        tool = pathlib.Path(tmp) / "check"
        tool.mkdir()
        check = tool / "layout_repeater_check.py"
        shutil.copy(HERE / check.name, check)
        for name in LISTS:
            shutil.copy(HERE / name, tool / name)
        code, out = run(check, qml)
        if code != 0:
            failures.append(f"the untouched QML fails the check:\n{out}")
        with open(tool / LISTS[1], "a", encoding="utf-8") as still:
            still.write("".join(line + "\n" for line in STILL_TO_MOVE))
        expected = []
        for rel, text, report in FILES:
            (qml / rel).parent.mkdir(parents=True, exist_ok=True)
            (qml / rel).write_text(text, encoding="utf-8")
            if report:
                expected.append(report)
        expected.append("no Repeater in a layout in calendar/CalendarHeader.qml has the model "
                        "'header.modeNames' any more")
        expected.append("no Repeater in a layout in cases/StillToMove.qml has the model "
                        "'view.gone' any more")
        for rel, old, new, report in EDITS:
            path = qml / rel
            text = path.read_text(encoding="utf-8")
            if old not in text:
                failures.append(f"{rel}: no '{old.strip()}' to break")
                continue
            path.write_text(text.replace(old, new, 1), encoding="utf-8")
            expected.append(report)
        code, out = run(check, qml)
        if code == 0:
            failures.append("the broken copy passes the check")
        for report in expected:
            if report not in out:
                failures.append(f"not reported: {report}")
        for line in out.splitlines():
            if ("cases/Fine.qml" in line or "cases/SectionLayout.qml" in line
                    or "'view.rows'" in line):
                failures.append(f"reported, but fine: {line}")
        reports = [line for line in out.splitlines() if ": a Repeater in a " in line]
        if len(reports) != 8:
            failures.append(f"want 8 Repeaters reported, got {len(reports)}:\n{out}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
