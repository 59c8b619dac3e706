#!/usr/bin/env python3
"""Runs qmllint over the desktop's QML and fails on what it reports as a warning.

Usage: qmllint_check.py QMLLINT QML_DIR BUILD_DIR

BUILD_DIR: the application's build folder, whose QML modules (every `Corvanta/.../qmldir`
under it) go on qmllint's import path. Which categories count is in the `.qmllint.ini` beside
`qml/`. What Qt 6.4's qmllint reports of correct QML is left out here, each by a rule below
(LEFT_OUT, and for unqualified names the file's ids, DELEGATE_NAMES and QT_NAMES);
everything else at warning level is an error:
above all an unqualified name that is no id of the file (a context property or a typo), a
binding to a property the object does not have, a failed import.
"""

import json
import pathlib
import re
import subprocess
import sys

# The names a view gives its delegates, which this qmllint does not see.
DELEGATE_NAMES = {"model", "modelData", "index"}
# QtQuick's key sequences and QtWebEngine's script worlds: they resolve at run time, and this
# qmllint's type information lacks them.
QT_NAMES = {"StandardKey", "WebEngineScript"}
# Reports of correct QML, by message.
LEFT_OUT = [
    # Member reads through a value this qmllint cannot type: the controllers the screens take
    # as `QtObject` or `var` properties, `parent` and a Loader's `item` (typed as Item), a
    # file's root read from inside its delegates (typed as its base), JS objects and arrays
    # from C++ maps and lists, and the attached roles of DialogButtonBox.
    re.compile(r'^Property "\w+" not found on type "\w+"$'),
    # Handlers handed in as `var` properties and called, and Qt.callLater.
    re.compile(r"^Property \"\w+\" is a variant property\. It may or may not be a method\."),
    re.compile(r'^Property "callLater" is a QJSValue property\.'),
    # Number's constants (Number.POSITIVE_INFINITY).
    re.compile(r'^Type is a method\. You cannot access "[A-Z_]+" from here\.$'),
    # Properties of C++ types QML does not declare (QImage, QLocale, plain QObject classes).
    re.compile(r"^No type found for property \"\w+\"\."),
    re.compile(r'^Type "\w+" of property "\w+" not found\.'),
    # Importing QtQuick.Pdf itself: its style type is listed twice in Qt's own type information.
    re.compile(r'^Warnings occurred while importing module "QtQuick\.Pdf":$'),
    re.compile(r"^Ambiguous type detected\. PdfStyle \S+ is defined multiple times\.$"),
]
ID_RE = re.compile(r"(?:^|[{;])\s*id\s*:\s*([A-Za-z_]\w*)", re.M)
IDENT_RE = re.compile(r"[A-Za-z_]\w*")


def identifier_at(lines, line, column, length):
    if line < 1 or line > len(lines):
        return None
    text = lines[line - 1][column - 1 : column - 1 + length]
    return text if IDENT_RE.fullmatch(text) else None


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    qmllint, qml_dir, build_dir = argv[0], pathlib.Path(argv[1]).resolve(), pathlib.Path(argv[2])
    # A module "Corvanta.X.Y" lives in <root>/Corvanta/X/Y: its import root is above "Corvanta".
    roots = set()
    for qmldir in build_dir.rglob("qmldir"):
        parts = qmldir.parent.parts
        if "Corvanta" in parts:
            roots.add(str(pathlib.Path(*parts[: parts.index("Corvanta")])))
    if not roots:
        print(f"no QML modules under {build_dir}", file=sys.stderr)
        return 1
    files = sorted(str(p) for p in qml_dir.rglob("*.qml"))
    command = [qmllint, "--json", "-"]
    for root in sorted(roots):
        command += ["-I", root]
    run = subprocess.run(command + files, capture_output=True, text=True, cwd=qml_dir.parent)
    try:
        report = json.loads(run.stdout)
    except json.JSONDecodeError:
        print(run.stdout + run.stderr, file=sys.stderr)
        print("qmllint gave no report", file=sys.stderr)
        return 1
    errors = 0
    for entry in report.get("files", []):
        path = pathlib.Path(entry["filename"]).resolve()
        source = path.read_text(encoding="utf-8")
        lines = source.split("\n")
        ids = set(ID_RE.findall(source))
        for warning in entry.get("warnings", []):
            if warning.get("type") not in ("warning", "critical"):
                continue
            line, column = warning.get("line", 0), warning.get("column", 0)
            message = warning.get("message", "")
            if message == "Unqualified access":
                name = identifier_at(lines, line, column, warning.get("length", 0))
                # A file's ids are in scope in its delegates and inline components too.
                if name in ids or name in DELEGATE_NAMES or name in QT_NAMES:
                    continue
                message += f": {name}"
            elif any(rule.search(message) for rule in LEFT_OUT):
                continue
            errors += 1
            print(f"{path.relative_to(qml_dir.parent)}:{line}:{column}: {message}")
            if 0 < line <= len(lines):
                print("    " + lines[line - 1].strip())
    print(f"qmllint: {errors} error(s) in {len(files)} files")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
