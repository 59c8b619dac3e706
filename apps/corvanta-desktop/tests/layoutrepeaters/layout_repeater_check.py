#!/usr/bin/env python3
"""Fails when a Repeater whose model can change is a direct child of a Quick Layout.

Usage: layout_repeater_check.py QML_DIR [--list]

With Qt Quick Layouts 6.4, a ColumnLayout, RowLayout or GridLayout whose own child is a Repeater
that makes its rows anew (its model replaced, reset or re-evaluated) can be asked for its size by
a window's resize, or another layout pass, before it has let go of the old rows, and reads a
freed row: the application crashes. The rows belong in a positioner (Column, Row, Flow, Grid)
inside the layout, or in a ListView. A component of QML_DIR whose root is one of those layouts
counts as a layout where it is used.

A Repeater whose model is a constant (a number, or an array of strings, numbers and objects of
them) never makes its rows anew and passes. Every other model is an error unless
layout_repeaters_allowed.txt beside this script lists it: one line per place,
"file.qml: model expression: why it is safe", the file relative to QML_DIR and the expression
with single spaces between its tokens (as this script prints it). The places that still have to
move into a positioner are in layout_repeaters_still_to_move.txt beside it, "file.qml: model
expression" a line, and pass too; that list only ever shrinks. A line of either list that no
place in the QML matches any more fails the run (remove it). --list prints every Repeater in a
layout, each with its model, and exits 0.
"""

import pathlib
import re
import sys

ALLOWED = pathlib.Path(__file__).with_name("layout_repeaters_allowed.txt")
STILL_TO_MOVE = pathlib.Path(__file__).with_name("layout_repeaters_still_to_move.txt")
LAYOUTS = {"ColumnLayout", "RowLayout", "GridLayout"}
TOKEN = re.compile(
    r"""//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|`(?:\\.|[^`\\])*`"""
    r"""|[A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*|\d[\w.]*|&&|\|\||\S""",
    re.S,
)
OBJECT_TYPE = re.compile(r"^(?:\w+\.)*[A-Z]\w*$")
# Tokens that leave an expression open at the end of a line.
CONTINUES = {"?", ":", "&&", "||", "+", "-", "*", "/", "(", "[", "{", ",", "."}
LITERAL_TOKENS = {"[", "]", "{", "}", ",", ":", "-", "true", "false", "null"}


def tokens(text):
    """(token, line) pairs, comments dropped."""
    out = []
    line, pos = 1, 0
    for m in TOKEN.finditer(text):
        line += text.count("\n", pos, m.start())
        pos = m.start()
        t = m.group()
        if not (t.startswith("//") or t.startswith("/*")):
            out.append((t, line))
    return out


def objects(toks):
    """Every brace block: [type (None for a script block or an object literal), line, parent
    index, is a default-property child, first token inside, closing token]."""
    stack, blocks = [], []
    for i, (t, line) in enumerate(toks):
        if t == "{":
            prev = toks[i - 1][0] if i else ""
            before = toks[i - 2][0] if i >= 2 else ""
            kind, default = None, True
            if OBJECT_TYPE.match(prev) and before not in ("enum", "new"):
                kind, default = prev.split(".")[-1], before != ":"
            elif before == "on" and i >= 3 and OBJECT_TYPE.match(toks[i - 3][0]):
                kind, default = toks[i - 3][0].split(".")[-1], False  # Behavior on x { }
            blocks.append([kind, line, stack[-1] if stack else None, default, i + 1, None])
            stack.append(len(blocks) - 1)
        elif t == "}" and stack:
            blocks[stack.pop()][5] = i
    return blocks


def model_of(toks, block):
    """The tokens of the block's own `model:` binding, or None."""
    i, end, depth = block[4], block[5], 0
    while i < end:
        t = toks[i][0]
        if t in "([{":
            depth += 1
        elif t in ")]}":
            depth -= 1
        elif depth == 0 and t == "model" and toks[i + 1][0] == ":":
            j, d, expr = i + 2, 0, []
            while j < end:
                tok, line = toks[j]
                ends = d == 0 and expr and (tok == ";" or line > toks[j - 1][1])
                if ends and expr[-1] not in CONTINUES and tok not in CONTINUES - {"-", "("}:
                    break
                d += tok in "([{"
                d -= tok in ")]}"
                expr.append(tok)
                j += 1
            return expr
        i += 1
    return None


def is_constant(expr):
    if not expr:
        return False
    for k, t in enumerate(expr):
        if t[0] in "\"'" or t[0].isdigit() or t in LITERAL_TOKENS:
            continue
        if re.match(r"^[A-Za-z_$][\w$]*$", t) and k + 1 < len(expr) and expr[k + 1] == ":":
            continue  # an object's key
        return False
    return True


def repeaters_in_layouts(qml_dir):
    """(file relative to qml_dir, line, layout type, model expression, constant) per Repeater
    that is a default-property child of a layout."""
    parsed = {}
    for path in sorted(qml_dir.rglob("*.qml")):
        toks = tokens(path.read_text(encoding="utf-8"))
        parsed[path] = (toks, objects(toks))
    # A file whose root is a layout is one too where it is used, unless it sends its children
    # elsewhere (a default property of its own).
    layouts = set(LAYOUTS)
    for path, (toks, blocks) in parsed.items():
        root = next((b for b in blocks if b[2] is None and b[0]), None)
        own_default = any(toks[k][0] == "default" and toks[k + 1][0] == "property"
                          for k in range(len(toks) - 1))
        if root and root[0] in LAYOUTS and not own_default:
            layouts.add(path.stem)
    found = []
    for path, (toks, blocks) in parsed.items():
        for b in blocks:
            if b[0] != "Repeater" or not b[3] or b[2] is None or b[5] is None:
                continue
            parent = blocks[b[2]]
            if parent[0] not in layouts:
                continue
            expr = model_of(toks, b)
            text = " ".join(expr) if expr else "(no model)"
            found.append((path.relative_to(qml_dir).as_posix(), b[1], parent[0], text,
                          is_constant(expr)))
    return found


def listed(path, with_reason):
    """{(file, expression): (list, line in it)}."""
    out = {}
    for n, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split(": ", 2 if with_reason else 1)
        if len(parts) != (3 if with_reason else 2) or not parts[-1].strip():
            want = "file.qml: model expression" + (": why it is safe" if with_reason else "")
            sys.exit(f"{path.name}:{n}: want '{want}'")
        out[(parts[0], parts[1])] = (path, n)
    return out


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    qml_dir = pathlib.Path(argv[1])
    found = repeaters_in_layouts(qml_dir)
    if "--list" in argv[2:]:
        for f, line, layout, expr, constant in found:
            print(f"{f}:{line}: {layout}: {'constant' if constant else 'model'}: {expr}")
        return 0
    known = {**listed(STILL_TO_MOVE, False), **listed(ALLOWED, True)}
    failures = []
    seen = set()
    for f, line, layout, expr, constant in found:
        if constant:
            continue
        if (f, expr) in known:
            seen.add((f, expr))
            continue
        failures.append(
            f"{qml_dir / f}:{line}: a Repeater in a {layout} with the model '{expr}': its rows "
            "can be made anew while the layout still holds them (a crash in a resize); put "
            "them in a Column, Row, Flow or Grid inside the layout, or list the place as safe "
            f"in {ALLOWED.name} with the reason (never in {STILL_TO_MOVE.name})")
    for (f, expr), (path, n) in sorted(known.items(), key=lambda kv: (kv[1][0].name, kv[1][1])):
        if (f, expr) not in seen:
            failures.append(f"{path}:{n}: no Repeater in a layout in {f} has the model "
                            f"'{expr}' any more: remove the line")
    for message in failures:
        print(message)
    if failures:
        return 1
    print(f"{len(found)} Repeaters in layouts, none whose model can change unlisted; "
          f"{len(listed(STILL_TO_MOVE, False))} still to move into a positioner")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
