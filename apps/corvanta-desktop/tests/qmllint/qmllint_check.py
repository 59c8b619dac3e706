#!/usr/bin/env python3
"""Runs qmllint over the desktop's QML and fails on what it reports as a warning.

Usage: qmllint_check.py QMLLINT QML_DIR BUILD_DIR [--write-known]

BUILD_DIR: the application's build folder, whose QML modules (every `Corvanta/.../qmldir`
under it) go on qmllint's import path. Which categories count is in the `.qmllint.ini` beside
`qml/`. Every report at warning level is an error (an unknown property, type, signal or name,
a failed import, a wrong binding), except:
- the reports of correct QML that Qt 6.4's qmllint makes, each a rule below (TOOL_LIMITS, and
  for unqualified names a file's own ids and QT_NAMES);
- the findings listed in known_findings.txt beside this script, which the QML still has to
  lose: one line per finding, "file: message", as many lines as it occurs in the file. A
  finding not listed fails the run, and so does a line no finding matches any more (remove
  it). --write-known rewrites the list from the present findings.

Qt 6.4's qmllint does not check a Connections block's function handlers against the signals of
its target: the run lints a copy of the QML in which each such handler also reads its signal
from the target (`target.signal`), so a handler whose target's type lacks the signal fails as
'Connections handler "onX": no signal "x" on type "T"'. A target left untyped (var) is still
not checked, as for every other member.

Qt 6.4's qmllint does not see a file's ids inside its delegates and inline components: it
reports such a read as an unqualified name and checks none of the members read through it. The
run lints the QML twice: the first run finds those reads, the second lints a copy in which the
object that declares the id also reads each member chain (`id.a.b`) the file reads through it
there, so a member missing from a type on the chain fails at the place it is read, as it would
outside a delegate. A Component's own id is left out (a Component declares no properties).
"""

import collections
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

KNOWN = pathlib.Path(__file__).with_name("known_findings.txt")
# QtQuick's key sequences and QtWebEngine's script worlds: Qt 6.4's type information lacks
# these enum holders.
QT_NAMES = {"StandardKey", "WebEngineScript"}
# Reports of correct QML, by message: what Qt 6.4's qmllint cannot type.
TOOL_LIMITS = [
    # Qt.callLater is a QJSValue in Qt 6.4's type information.
    re.compile(r'^Property "callLater" is a QJSValue property\.'),
    # A handler handed in as a `var` property and called: Qt 6.4 has no function-typed property.
    re.compile(r"^Property \"\w+\" is a variant property\. It may or may not be a method\."),
    # Number's constants (Number.POSITIVE_INFINITY) read as members of the Number() method.
    re.compile(r'^Type is a method\. You cannot access "[A-Z_]+" from here\.$'),
    # The JavaScript members of values C++ hands over as QUrl, QVariantMap, QVariantList and
    # QStringList (a string list is a JavaScript array in QML).
    re.compile(r'^Property "\w+" not found on type "(QUrl|QVariantMap|QVariantList|QStringList)"$'),
    # DialogButtonBox's button roles, declared on a type Qt 6.4 does not expose.
    re.compile(r'^Property "\w+Role" not found on type "DialogButtonBox"$'),
    # The locale property of Qt's own calendar types: QLocale has no type information in 6.4.
    re.compile(r'^Type "QLocale" of property "locale" not found\.'),
    re.compile(r'^No type found for property "locale"\.'),
    # QImage, a value type with no type information in Qt 6.4, of the items that draw one.
    re.compile(r'^Type "QImage" of property "\w+" not found\.'),
    # 64-bit integers (qint64 counts): Qt 6.4's built-in types name no qlonglong.
    re.compile(r'^Type "qu?longlong" of property "\w+" not found\.'),
    # Importing QtQuick.Pdf itself: its style type is listed twice in Qt's own type information.
    re.compile(r'^Warnings occurred while importing module "QtQuick\.Pdf":$'),
    re.compile(r"^Ambiguous type detected\. PdfStyle \S+ is defined multiple times\.$"),
]
CONNECTIONS_RE = re.compile(r"\bConnections\s*\{")
HANDLER_RE = re.compile(r"\bfunction\s+on([A-Z]\w*)\s*\(")
TARGET_RE = re.compile(r"\btarget\s*:\s*([A-Za-z_][\w.]*)\s*(?:[;\n}]|//)")
IGNORE_UNKNOWN_RE = re.compile(r"\bignoreUnknownSignals\s*:\s*true\b")
NOT_FOUND_RE = re.compile(r'^Property "(\w+)" not found on type "([\w:]+)"$')
ID_RE = re.compile(r"(?:^|[{;])\s*id\s*:\s*([A-Za-z_]\w*)", re.M)
IDENT_RE = re.compile(r"[A-Za-z_]\w*")
CHAIN_RE = re.compile(r"[A-Za-z_]\w*(?:\.[A-Za-z_]\w*)+")
TYPE_BEFORE_RE = re.compile(r"([A-Za-z_][\w.]*)\s*$")


def identifier_at(lines, line, column, length):
    if line < 1 or line > len(lines):
        return None
    text = lines[line - 1][column - 1 : column - 1 + length]
    return text if IDENT_RE.fullmatch(text) else None


def code_only(source):
    """The source with its comments and string literals blanked (same length, newlines kept)."""
    out = list(source)
    i, n = 0, len(source)
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            end = source.find("\n", i)
            end = n if end < 0 else end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif c in "\"'`":
            end = i + 1
            while end < n and source[end] != c:
                end += 2 if source[end] == "\\" else 1
            end = min(end + 1, n)
        else:
            i += 1
            continue
        for k in range(i, end):
            if out[k] != "\n":
                out[k] = " "
        i = end
    return "".join(out)


def brace_depths(code):
    """How many braces are open before each character of `code` (and after its end)."""
    depth, level = [0] * (len(code) + 1), 0
    for i, c in enumerate(code):
        depth[i] = level
        level += (c == "{") - (c == "}")
    depth[len(code)] = level
    return depth


def handler_checks(source):
    """Where each function handler of a Connections block with a named target reads its signal.

    Returns (offset, text, handler, signal) per handler, offset being where the handler's
    `function` starts; blocks with ignoreUnknownSignals, or whose target is not a plain name
    or member chain, are left out.
    """
    code = code_only(source)
    depth = brace_depths(code)
    checks = []
    for block in CONNECTIONS_RE.finditer(code):
        start = block.end() - 1
        inner = depth[start] + 1
        end = start + 1
        while end < len(code) and not (code[end] == "}" and depth[end] == inner):
            end += 1
        body = code[start + 1 : end]
        members = [m for m in TARGET_RE.finditer(body) if depth[start + 1 + m.start()] == inner]
        if not members or IGNORE_UNKNOWN_RE.search(body):
            continue
        target = members[0].group(1)
        for m in HANDLER_RE.finditer(body):
            offset = start + 1 + m.start()
            if depth[offset] != inner:
                continue
            name = m.group(1)
            signal = name[0].lower() + name[1:]
            text = f"readonly property var __handlerCheck{len(checks)}: {target}.{signal}; "
            checks.append((offset, text, "on" + name, signal))
    return checks


def offset_of(source, line, column):
    """The offset of a 1-based line and column in `source`."""
    start = 0
    for _ in range(line - 1):
        start = source.index("\n", start) + 1
    return start + column - 1


def id_checks(source, reads):
    """Where the objects declaring the ids of `reads` read the member chains read through them.

    `reads` are (line, column) of reads qmllint left unchecked, each at an id's first letter.
    Returns (offset, text, uses) per chain and declaring object, offset being where that
    object's `id` starts and uses the (line, column) of each read of the chain.
    """
    code = code_only(source)
    depth = brace_depths(code)
    declared = collections.defaultdict(list)
    for m in ID_RE.finditer(code):
        at = m.start(0) + m.group(0).index("id")
        inner = depth[at]
        start = code.rfind("{", 0, at)
        while start >= 0 and depth[start] != inner - 1:
            start = code.rfind("{", 0, start)
        end = at
        while end < len(code) and not (code[end] == "}" and depth[end] == inner):
            end += 1
        kind = TYPE_BEFORE_RE.search(code[:start]) if start >= 0 else None
        if kind and kind.group(1).split(".")[-1] == "Component":
            continue
        declared[m.group(1)].append((at, start, end))
    checks = collections.OrderedDict()
    for line, column in reads:
        offset = offset_of(source, line, column)
        chain = CHAIN_RE.match(code, offset)
        if not chain:
            continue
        name = chain.group(0).split(".")[0]
        places = declared.get(name)
        if not places:
            continue
        # The innermost declaration around the read; else the file's first.
        around = [p for p in places if p[1] < offset < p[2]]
        at = max(around, key=lambda p: p[1])[0] if around else places[0][0]
        checks.setdefault((at, chain.group(0)), []).append((line, column))
    result = []
    for n, ((at, chain), uses) in enumerate(checks.items()):
        result.append((at, f"readonly property var __idCheck{n}: {chain}; ", uses))
    return result


def lint_copy(qml_dir, work, unchecked=None):
    """Copies qml/ (and the settings beside it) to `work` with the checks inserted.

    `unchecked`: {relative path: [(line, column)]} of the reads through ids qmllint left
    unchecked, each read again by an id check. Returns {relative path: [(line, column, length,
    kind, detail)]}, line and column 1-based, of each inserted text: kind "handler" with
    (handler, signal), kind "id" with the (line, column) of the reads it checks.
    """
    shutil.copytree(qml_dir, work / qml_dir.name)
    settings = qml_dir.parent / ".qmllint.ini"
    if settings.exists():
        shutil.copy(settings, work / settings.name)
    inserted = {}
    for path in sorted((work / qml_dir.name).rglob("*.qml")):
        name = str(path.relative_to(work))
        source = path.read_text(encoding="utf-8")
        checks = [
            (offset, text, "handler", (handler, signal))
            for offset, text, handler, signal in handler_checks(source)
        ]
        reads = (unchecked or {}).get(name)
        if reads:
            checks += [(offset, text, "id", uses) for offset, text, uses in id_checks(source, reads)]
        if not checks:
            continue
        checks.sort(key=lambda check: check[0])
        spans = []
        for offset, text, _, _ in reversed(checks):
            source = source[:offset] + text + source[offset:]
        shift = 0
        for offset, text, kind, detail in checks:
            at = offset + shift
            line = source.count("\n", 0, at) + 1
            column = at - (source.rfind("\n", 0, at) + 1) + 1
            spans.append((line, column, len(text), kind, detail))
            shift += len(text)
        path.write_text(source, encoding="utf-8")
        inserted[name] = spans
    return inserted


def original_column(spans, line, column):
    """A column of the linted copy's line as a column of the original, or None inside a check."""
    moved = 0
    for span_line, span_column, length, _, _ in spans:
        if span_line != line or span_column > column:
            continue
        if column < span_column + length:
            return None
        moved += length
    return column - moved


def read_known():
    known = collections.Counter()
    if KNOWN.exists():
        for line in KNOWN.read_text(encoding="utf-8").splitlines():
            if line.strip() and not line.startswith("#"):
                known[line] += 1
    return known


def write_known(findings):
    header = (
        "# Findings of qmllint the desktop's QML still has to lose (see qmllint_check.py):\n"
        "# \"file: message\", a line per occurrence. Only ever remove lines.\n"
    )
    lines = sorted(f"{name}: {message}" for name, message, _, _ in findings)
    KNOWN.write_text(header + "".join(line + "\n" for line in lines), encoding="utf-8")


def collect(report, work, qml_dir, inserted):
    """The findings of a report on the copy in `work`, placed in the original files.

    Returns the findings, how many reports counted, and {relative path: [(line, column)]} of
    the reads through ids left unchecked (reported as unqualified names).
    """
    findings = []
    unchecked = collections.defaultdict(list)
    reported = 0
    for entry in report.get("files", []):
        name = str(pathlib.Path(entry["filename"]).resolve().relative_to(work.resolve()))
        source = (qml_dir.parent / name).read_text(encoding="utf-8")
        lines = source.split("\n")
        ids = set(ID_RE.findall(source))
        spans = inserted.get(name, [])
        for warning in entry.get("warnings", []):
            if warning.get("type") not in ("warning", "critical"):
                continue
            line, column = warning.get("line") or 0, warning.get("column") or 0
            message = warning.get("message", "")
            at = original_column(spans, line, column)
            if at is None:
                span = next(s for s in spans if s[0] == line and s[1] <= column < s[1] + s[2])
                missing = NOT_FOUND_RE.match(message)
                if span[3] == "id":
                    # An id check: a member missing on the chain counts, at each read of it;
                    # whatever else it meets is qmllint's to report where the id is declared.
                    if missing:
                        for use_line, _ in span[4]:
                            reported += 1
                            text = lines[use_line - 1].strip()
                            findings.append((name, message, use_line, text))
                    continue
                # A handler's check: only its signal missing from the target's type counts;
                # whatever else it meets is reported where the target is bound.
                if not missing or missing.group(1) != span[4][1]:
                    continue
                message = (
                    f'Connections handler "{span[4][0]}": no signal "{span[4][1]}" '
                    f'on type "{missing.group(2)}"'
                )
                column = span[1]
            else:
                column = at
            reported += 1
            if message == "Unqualified access":
                ident = identifier_at(lines, line, column, warning.get("length", 0))
                # A file's ids are in scope in its delegates and inline components too, which
                # Qt 6.4's qmllint does not see: the id checks read what follows them.
                if ident in ids:
                    unchecked[name].append((line, column))
                    continue
                if ident in QT_NAMES:
                    continue
                message += f": {ident}"
            elif any(rule.search(message) for rule in TOOL_LIMITS):
                continue
            text = lines[line - 1].strip() if 0 < line <= len(lines) else ""
            findings.append((name, message, line, text))
    return findings, reported, unchecked


def lint(command, qml_dir, unchecked=None):
    """Lints a copy of qml/ with the checks inserted: (findings, reported, unchecked reads)."""
    with tempfile.TemporaryDirectory(prefix="qmllint-") as scratch:
        work = pathlib.Path(scratch)
        inserted = lint_copy(qml_dir, work, unchecked)
        copies = sorted(str(p) for p in (work / qml_dir.name).rglob("*.qml"))
        run = subprocess.run(command + copies, capture_output=True, text=True, cwd=work)
        try:
            report = json.loads(run.stdout)
        except json.JSONDecodeError:
            print(run.stdout + run.stderr, file=sys.stderr)
            return None
        return collect(report, work, qml_dir, inserted)


def main(argv):
    write = "--write-known" in argv
    argv = [a for a in argv if a != "--write-known"]
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    qmllint = argv[0]
    qml_dir, build_dir = pathlib.Path(argv[1]).resolve(), pathlib.Path(argv[2]).resolve()
    # A module "Corvanta.X.Y" lives in <root>/Corvanta/X/Y: its import root is above "Corvanta".
    roots = set()
    for qmldir in build_dir.rglob("qmldir"):
        # A module folder an earlier configuration left behind (its library's sources moved) has
        # lost its type information: the module is built elsewhere now.
        typeinfo = [line.split()[1] for line in qmldir.read_text().splitlines()
                    if line.startswith("typeinfo ") and len(line.split()) > 1]
        if any(not (qmldir.parent / name).exists() for name in typeinfo):
            continue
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
    first = lint(command, qml_dir)
    # The second run reads again, through the declaring objects, what the first left unchecked.
    second = lint(command, qml_dir, first[2]) if first is not None and first[2] else first
    if second is None:
        print("qmllint gave no report", file=sys.stderr)
        return 1
    findings, reported, _ = second
    if write:
        write_known(findings)
        print(f"qmllint: {len(findings)} finding(s) written to {KNOWN.name}")
        return 0
    known = read_known()
    errors = 0
    for name, message, line, text in findings:
        key = f"{name}: {message}"
        if known[key] > 0:
            known[key] -= 1
            continue
        errors += 1
        print(f"{name}:{line}: {message}")
        if text:
            print("    " + text)
    for key, count in sorted(known.items()):
        for _ in range(count):
            errors += 1
            print(f"{KNOWN.name}: no longer reported, remove the line: {key}")
    print(
        f"qmllint: {errors} error(s) in {len(files)} files "
        f"({reported} reported, {len(findings)} left after Qt 6.4's limits, "
        f"{sum(read_known().values())} known)"
    )
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
