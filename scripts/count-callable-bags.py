#!/usr/bin/env python3
"""Counts structs whose data members are std::function callables ("bags of callables").

Prints the number of structs holding at least one std::function data member, the number of
such members, and every struct with at least --min members (default 5), biggest first, with
its file and line. Member functions returning a std::function and function parameters are
not counted; only data members declared directly in the struct's body are.

    scripts/count-callable-bags.py [--min N] [--all] [--no-tests] [--classes] [PATH ...]

PATH defaults to apps/corvanta-desktop/src and libs/corvanta-core. Only `struct` types count
unless --classes is given (a class keeping a callable it was handed is another matter);
--no-tests leaves out test files (*_test.cpp, *_testutil.*). --all lists every struct, not only
the bags of --min members or more. The exit status is 0.
"""

import argparse
import os
import re
import signal
import sys

SOURCE_SUFFIXES = (".hpp", ".h", ".cpp")
DEFAULT_PATHS = ("apps/corvanta-desktop/src", "libs/corvanta-core")


def is_test_file(path):
    name = os.path.basename(path)
    return "_test." in name or "_testutil." in name or name.endswith("_test.cpp")


def strip_comments_and_literals(text):
    """Blanks comments, string and character literals, keeping newlines so lines still count."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            # A digit separator (1'000) is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


HEAD_RE = re.compile(r"\b(struct|class|union|enum|namespace)\b")
MEMBER_RE = re.compile(r"^(?:(?:mutable|static|inline|const)\s+)*std::function\s*<")


def skip_template_args(text, i):
    """text[i] is '<'; returns the index after the matching '>'."""
    depth = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c in "<([":
            depth += 1
        elif c in ">)]":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return n


def is_function_data_member(statement):
    """True when a statement of a struct body declares std::function data members; returns
    how many (`std::function<void()> a, b;` declares two), else 0."""
    s = statement.strip()
    m = MEMBER_RE.match(s)
    if not m:
        return 0
    if re.match(r"^static\b", s):
        return 0
    rest = s[skip_template_args(s, m.end() - 1):].strip()
    # What follows the type: one or more declarators, optionally initialised.
    names = 0
    depth = 0
    part = []
    parts = []
    for c in rest:
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        if c == "," and depth == 0:
            parts.append("".join(part))
            part = []
        else:
            part.append(c)
    parts.append("".join(part))
    for p in parts:
        p = p.strip()
        dm = re.match(r"^&?\s*([A-Za-z_]\w*)\s*(.*)$", p, re.S)
        if not dm:
            return 0
        tail = dm.group(2).strip()
        if tail.startswith("("):
            return 0  # a member function returning a std::function
        names += 1
    return names


def scan(path, text):
    """Yields (kind, name, line, members) for every struct or class in text."""
    clean = strip_comments_and_literals(text)
    line_starts = [0]
    for k, ch in enumerate(clean):
        if ch == "\n":
            line_starts.append(k + 1)

    def line_of(pos):
        lo, hi = 0, len(line_starts) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if line_starts[mid] <= pos:
                lo = mid
            else:
                hi = mid - 1
        return lo + 1

    # Stack of scopes: (kind, name, line, statement_start, members). kind is "struct", "class"
    # or "other" (namespaces, functions, initialisers, enums).
    stack = []
    results = []
    pending = None  # (kind, name, line) of a struct/class head awaiting its '{'
    stmt_start = 0
    i = 0
    n = len(clean)
    while i < n:
        c = clean[i]
        if c.isalpha() or c == "_":
            m = re.match(r"[A-Za-z_]\w*", clean[i:])
            word = m.group(0)
            if word in ("struct", "class", "union"):
                prev = clean[max(0, i - 12):i]
                if re.search(r"\benum\s*$", prev):
                    pending = ("other", "", line_of(i))
                else:
                    nm = re.match(r"[A-Za-z_]\w*\s+(?:alignas\s*\([^)]*\)\s*)?(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)", clean[i:])
                    name = nm.group(1) if nm else ""
                    if name in ("final",):
                        name = ""
                    pending = (word if word != "union" else "other", name, line_of(i))
            elif word in ("enum", "namespace"):
                pending = ("other", "", line_of(i))
            i += len(word)
            continue
        if c == "{":
            if pending is not None and pending[0] in ("struct", "class"):
                kind, name, line = pending
                stack.append([kind, name, line, i + 1, 0])
            else:
                stack.append(["other", "", line_of(i), i + 1, 0])
            pending = None
            i += 1
            stmt_start = i
            continue
        if c == "}":
            if stack:
                scope = stack.pop()
                if scope[0] in ("struct", "class"):
                    results.append((scope[0], scope[1], scope[2], scope[4]))
            pending = None
            i += 1
            stmt_start = i
            continue
        if c == ";":
            if stack and stack[-1][0] in ("struct", "class"):
                statement = clean[stmt_start:i]
                # Access specifiers end in ':' within the same "statement".
                statement = re.sub(r"^(?:\s*(?:public|private|protected)\s*:)+", "", statement)
                stack[-1][4] += is_function_data_member(statement)
            pending = None
            i += 1
            stmt_start = i
            continue
        if c == ":" and stack and stack[-1][0] in ("struct", "class"):
            # `public:` etc. start a new statement.
            before = clean[stmt_start:i].strip()
            if before in ("public", "private", "protected"):
                stmt_start = i + 1
        if c == "(" and pending is not None:
            # `struct X* f(` or `class X` used as a parameter type: not a definition head.
            pending = None
        i += 1
    # Member declarations whose `{...}` initialiser was taken for a scope: a brace right after
    # `std::function<...> name` is an initialiser, handled by re-scanning statements below.
    return results


def scan_with_initialisers(path, text):
    # Brace initialisers (`std::function<void()> f{};`) open an "other" scope in scan(); count
    # them by blanking the initialiser braces of std::function members first.
    clean = strip_comments_and_literals(text)
    out = list(clean)
    for m in re.finditer(r"std::function\s*<", clean):
        j = skip_template_args(clean, m.end() - 1)
        dm = re.match(r"\s*&?\s*[A-Za-z_]\w*\s*\{", clean[j:])
        if not dm:
            continue
        k = j + dm.end() - 1
        depth = 0
        while k < len(clean):
            if clean[k] == "{":
                depth += 1
            elif clean[k] == "}":
                depth -= 1
                if depth == 0:
                    break
            k += 1
        for p in range(j + dm.end() - 1, min(k + 1, len(out))):
            if out[p] != "\n":
                out[p] = " "
    return scan(path, "".join(out))


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("paths", nargs="*", default=list(DEFAULT_PATHS))
    parser.add_argument("--min", type=int, default=5, help="members that make a bag (default 5)")
    parser.add_argument("--all", action="store_true", help="list every struct with a member")
    parser.add_argument("--no-tests", action="store_true", help="leave out test files")
    parser.add_argument("--classes", action="store_true", help="count `class` types too")
    args = parser.parse_args()

    found = []
    for root in args.paths:
        files = []
        if os.path.isfile(root):
            files = [root]
        else:
            for d, _, names in os.walk(root):
                files.extend(os.path.join(d, f) for f in names if f.endswith(SOURCE_SUFFIXES))
        for f in sorted(files):
            if args.no_tests and is_test_file(f):
                continue
            with open(f, encoding="utf-8", errors="replace") as fh:
                text = fh.read()
            if "std::function" not in text:
                continue
            for kind, name, line, members in scan_with_initialisers(f, text):
                if members and (kind == "struct" or args.classes):
                    found.append((members, kind, name or "<anonymous>", f, line))

    found.sort(key=lambda r: (-r[0], r[3], r[4]))
    total = sum(r[0] for r in found)
    bags = [r for r in found if r[0] >= args.min]
    print(f"structs: {len(found)}")
    print(f"members: {total}")
    print(f"bags of >= {args.min}: {len(bags)} ({sum(r[0] for r in bags)} members)")
    for members, kind, name, f, line in found if args.all else bags:
        print(f"{members:4d}  {kind} {name}  {f}:{line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
