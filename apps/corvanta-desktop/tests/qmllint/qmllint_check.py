#!/usr/bin/env python3
"""Runs qmllint over the desktop's QML and fails on what it reports as a warning.

Usage: qmllint_check.py QMLLINT QML_DIR BUILD_DIR

BUILD_DIR: the application's build folder, whose QML modules (every `Corvanta/.../qmldir`
under it) go on qmllint's import path.

The settings (which categories count) are in the `.qmllint.ini` beside `qml/`. Two kinds of
report that Qt 6.4's qmllint makes of correct QML are left out here, each by its own rule:
- "Unqualified access" to an id of the same file from inside a delegate or an inline
  component: the document's ids are in scope there, which this qmllint does not follow.
- "Unqualified access" to the names a view gives its delegates (`model`, `modelData`,
  `index`), which this qmllint does not see either.
- "Unqualified access" to `StandardKey` (QtQuick's key sequences) and `WebEngineScript`
  (QtWebEngine's script worlds): both resolve at run time; this qmllint's type information
  lacks them.
- The warnings of importing QtQuick.Pdf itself (its style type is listed twice in Qt's own
  type information).
Everything else it reports at warning level is an error: above all an unqualified name that
is no id of the file, which is what a context property or a typo looks like.
"""

import json
import pathlib
import re
import subprocess
import sys

DELEGATE_NAMES = {"model", "modelData", "index"}
QT_NAMES = {"StandardKey", "WebEngineScript"}
QT_IMPORT_NOISE = re.compile(
    r'^(Warnings occurred while importing module "QtQuick\.Pdf":|'
    r"Ambiguous type detected\. PdfStyle \S+ is defined multiple times\.)$"
)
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
                if name in ids or name in DELEGATE_NAMES or name in QT_NAMES:
                    continue
                message += f": {name}"
            elif QT_IMPORT_NOISE.match(message):
                continue
            errors += 1
            print(f"{path.relative_to(qml_dir.parent)}:{line}:{column}: {message}")
            if 0 < line <= len(lines):
                print("    " + lines[line - 1].strip())
    print(f"qmllint: {errors} error(s) in {len(files)} files")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
