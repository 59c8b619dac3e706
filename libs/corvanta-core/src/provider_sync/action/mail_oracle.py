"""Reads built messages back with Python's email package, the reference reader of the
outgoing-mail differential test (mail_builder_oracle_test.cpp).

argv[1]: a JSON file, an array of cases {"message": base64 of the message's bytes, "expect": what
a reader must see}. stdout: per policy ("default" and "strict"), how many cases agree in every
check, how many agree per check, and the first disagreements.
"""

import base64
import email
import json
import sys
from email import policy as policies

CHECKS = ("parse", "from", "to", "cc", "bcc", "subject", "body", "filenames", "defects",
          "line_limit", "folding")
MAX_LINE = 998
FOLD_AT = 78


def mailboxes(message, name):
    try:
        header = message[name]
        if header is None:
            return []
        return [[a.display_name, a.addr_spec] for a in header.addresses]
    except Exception as e:  # the reader fails on some malformed address lists
        return ["unreadable: %s: %s" % (type(e).__name__, e)]


def encoded(name):
    return "=?" in name or any(not (" " <= c <= "~") for c in name)


def comparable(boxes):
    """Python's address parser keeps the blank between two encoded-words of a name (RFC 2047
    section 6.2 drops it) and reads every run of blanks in their text as one (as RFC 5322 lets
    a phrase's blanks count): names that need encoded-words are compared with each run of
    blanks as one blank. Any other name must read back byte for byte."""
    return [[" ".join(w for w in b[0].split(" ") if w) if encoded(b[0]) else b[0], b[1]]
            if isinstance(b, list) else b for b in boxes]


def header_defects(message):
    out = []
    for part in message.walk():
        out += ["%s: %s" % (type(d).__name__, d) for d in part.defects]
        for name, value in part.items():
            if name.lower() == "content-type" and part.get_content_maintype() != "multipart":
                # The "name" parameter carries encoded-words for older readers on purpose.
                continue
            out += ["%s %s: %s" % (name, type(d).__name__, d) for d in getattr(value, "defects", ())]
    return out


def line_checks(raw):
    """(every line within 998 octets, every header line over 78 octets unfoldable)."""
    head = raw.split(b"\r\n\r\n", 1)[0]
    too_long = [len(l) for l in raw.split(b"\r\n") if len(l) > MAX_LINE]
    unfolded = []
    for part_head in [head] + [p.split(b"\r\n\r\n", 1)[0] for p in raw.split(b"\r\n--")[1:]]:
        for line in part_head.split(b"\r\n"):
            if len(line) <= FOLD_AT:
                continue
            body = line
            if line[:1] not in (b" ", b"\t"):
                body = line.split(b":", 1)[-1]
            # A line may run past 78 octets only as one word it could not be folded inside.
            if any(c in body.strip(b" \t") for c in (b" ", b"\t")):
                unfolded.append(line[:90].decode("ascii", "replace"))
    return too_long, unfolded


def check(raw, expect, policy):
    failed = {}
    try:
        m = email.message_from_bytes(raw, policy=policy)
        m.get_body()
    except Exception as e:  # the strict policy raises on defects
        return {"parse": "%s: %s" % (type(e).__name__, e)}
    got_from = mailboxes(m, "From")
    if comparable(got_from) != comparable([expect["from"]]):
        failed["from"] = [got_from, expect["from"]]
    for name in ("to", "cc", "bcc"):
        got = mailboxes(m, name)
        if comparable(got) != comparable(expect[name]):
            failed[name] = [got, expect[name]]
    subject = m["Subject"]
    got_subject = "" if subject is None else str(subject)
    if got_subject != expect["subject"]:
        failed["subject"] = [got_subject, expect["subject"]]
    body = m.get_body(("plain",))
    got_body = None if body is None else body.get_content().replace("\r\n", "\n")
    if got_body != expect["body"]:
        failed["body"] = [got_body, expect["body"]]
    got_files = []
    for part in m.iter_attachments():
        got_files.append([part.get_filename(), part["Content-Type"].params.get("name"),
                          base64.b64encode(part.get_payload(decode=True) or b"").decode()])
    want_files = [[a["filename"], a["filename"], a["data"]] for a in expect["attachments"]]
    if got_files != want_files:
        failed["filenames"] = [got_files, want_files]
    try:
        defects = header_defects(m)
    except Exception as e:
        defects = ["unreadable: %s: %s" % (type(e).__name__, e)]
    if defects:
        failed["defects"] = defects
    too_long, unfolded = line_checks(raw)
    if too_long:
        failed["line_limit"] = too_long
    if unfolded:
        failed["folding"] = unfolded
    return failed


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    report = {"cases": len(cases)}
    for label, policy in (("default", policies.default), ("strict", policies.strict)):
        agree = 0
        per_check = {c: 0 for c in CHECKS}
        failures = []
        for i, case in enumerate(cases):
            raw = base64.b64decode(case["message"])
            failed = check(raw, case["expect"], policy)
            if not failed:
                agree += 1
            for c in CHECKS:
                if c not in failed and ("parse" not in failed or c == "parse"):
                    per_check[c] += 1
            if failed and len(failures) < 12:
                head = raw.split(b"\r\n\r\n", 1)[0].decode("ascii", "replace")
                failures.append({"case": i, "label": case.get("label", ""), "failed": failed,
                                 "head": head[:1500]})
        report[label] = {"agree": agree, "per_check": per_check, "failures": failures}
    json.dump(report, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
