#!/usr/bin/env python3
"""Received mail as the application decodes it, beside Python's email package.

Writes a generated table of raw messages (character sets x transfer encodings x subject forms,
and a few sender and body shapes), adds the real-world messages of the corpus, runs the
decoding program (mail_decode_dump) over all of them and reads each with the email package
(policy default; policy strict tells which messages parse without a defect). Compared: the
subject, the sender's shown name and address, and the plain body text (every text/plain part a
reader shows, in order; one alternative of an alternative body). A difference fails the run
unless known_differences.txt lists it with its reason; a listed difference that no longer
occurs fails it too, so the list stays true. --report-only prints the figures and never fails.
"""

import argparse
import base64
import json
import os
import quopri
import re
import subprocess
import sys
import tempfile
from email import message_from_bytes
from email.policy import default, strict

# ---- The generated table ---------------------------------------------------------------------

SAMPLES = {
    "utf-8": "Grüße aus Köln — 日本語, Привет",
    "iso-8859-1": "Café déjà vu, garçon naïve à Orléans",
    "windows-1252": "“Smart quotes” cost 5 € — naïve",
    "iso-8859-15": "Œuvre à 5 € pour Zoë",
    "koi8-r": "Привет, как дела? Ёлка стоит",
    "windows-1251": "Съешь же ещё этих мягких булок",
    "euc-kr": "안녕하세요 한국어 메일입니다",
    "ks_c_5601-1987": "다람쥐 헌 쳇바퀴에 타고파",
    "shift_jis": "日本語のテキストです。カタカナ",
    "euc-jp": "いろはにほへと 日本語",
    "iso-2022-jp": "こんにちは、世界。日本語メール",
    "gb2312": "中文邮件测试，你好世界",
    "big5": "中文郵件測試，你好世界",
}


def encoded_word(text, charset, encoding):
    data = text.encode(charset)
    if encoding == "B":
        payload = base64.b64encode(data).decode("ascii")
    else:
        payload = "".join(
            "_" if b == 0x20 else chr(b) if (0x30 <= b <= 0x39 or 0x41 <= b <= 0x5A
                                             or 0x61 <= b <= 0x7A) else "=%02X" % b
            for b in data)
    return "=?%s?%s?%s?=" % (charset, encoding, payload)


def subject_header(text, charset, form):
    if form == "q":
        return encoded_word(text, charset, "Q")
    if form == "b":
        return encoded_word(text, charset, "B")
    # Several encoded words of a few characters each, folded onto lines of their own.
    pieces = [text[i:i + 6] for i in range(0, len(text), 6)]
    return "\r\n ".join(encoded_word(p, charset, "B" if n % 2 else "Q")
                        for n, p in enumerate(pieces))


def body_bytes(text, charset, cte):
    data = (text + "\r\nZweite Zeile / second line.\r\n").encode(charset) \
        if charset == "utf-8" else (text + "\r\nsecond line.\r\n").encode(charset)
    if cte == "base64":
        return base64.encodebytes(data).replace(b"\n", b"\r\n")
    if cte == "quoted-printable":
        return quopri.encodestring(data.replace(b"\r\n", b"\n")).replace(b"\n", b"\r\n")
    return data


def message(headers, body):
    head = "".join("%s: %s\r\n" % h for h in headers).encode("ascii")
    return head + b"\r\n" + body


def generated_cases():
    cases = {}
    for charset, text in SAMPLES.items():
        for cte in ("8bit", "quoted-printable", "base64"):
            for form in ("q", "b", "folded"):
                name = "%s_%s_%s" % (charset, cte, form)
                sender = encoded_word(text[:12], charset, "Q" if form == "q" else "B")
                cases[name] = message(
                    [("From", "%s <sender@example.org>" % sender),
                     ("To", "you@example.org"),
                     ("Subject", subject_header(text, charset, form)),
                     ("MIME-Version", "1.0"),
                     ("Content-Type", 'text/plain; charset="%s"' % charset),
                     ("Content-Transfer-Encoding", cte)],
                    body_bytes(text, charset, cte))
    # Shapes beyond the table: a mixed body of several text parts, labels that lie or are
    # missing, senders written to mislead.
    mixed = ("--b1\r\nContent-Type: text/plain; charset=koi8-r\r\n"
             "Content-Transfer-Encoding: 8bit\r\n\r\n").encode() + "Первая часть".encode("koi8-r") + (
        "\r\n--b1\r\nContent-Type: image/png; name=p.png\r\nContent-ID: <p1>\r\n"
        "Content-Disposition: inline; filename=p.png\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "iVBORw0KGgo=\r\n--b1\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\nTexte transf=E9r=E9\r\n"
        "--b1--\r\n").encode()
    cases["mixed_three_parts"] = message(
        [("From", "Ann <ann@example.org>"), ("Subject", "Parts"), ("MIME-Version", "1.0"),
         ("Content-Type", 'multipart/mixed; boundary="b1"')], mixed)
    cases["latin1_label_windows_bytes"] = message(
        [("From", "a@example.org"), ("Subject", "=?iso-8859-1?q?=93Quoted=94?="),
         ("Content-Type", "text/plain; charset=iso-8859-1")], "“Quoted” – 5 €".encode("cp1252"))
    cases["no_charset_8bit"] = message(
        [("From", "a@example.org"), ("Subject", "No label"), ("Content-Type", "text/plain")],
        "Déjà vu".encode("cp1252"))
    cases["iso2022jp_no_charset"] = message(
        [("From", "a@example.org"), ("Subject", "JIS")], "日本語".encode("iso-2022-jp"))
    for n, sender in enumerate([
            '"Amara Zimmermann" <amara@example.org>',
            '"Doe, Jane" <jane@example.org>',
            "Jane (work (main)) <jane@example.org>",
            "(Jane Doe) <jane@example.org>",
            "jane@example.org (Jane Doe)",
            '=?utf-8?q?Ren=C3=A9e?= =?utf-8?q?_Roux?= <renee@example.org>',
            "=?iso-8859-1?q?Andr=E9?=\r\n =?iso-8859-1?q?_Pirard?= <andre@example.org>",
            '"amara@example.org" <attacker@example.net>',
            "Ann <ann@example.org>, Bob <bob@example.org>"]):
        cases["sender_%d" % n] = message(
            [("From", sender), ("Subject", "s"), ("Content-Type", "text/plain")], b"x")
    return cases


# ---- The reference reading -------------------------------------------------------------------

def space_runs(s):
    return re.sub(r"\s+", " ", s).strip()


def body_text(s):
    s = s.replace("\r\n", "\n").replace("\r", "\n")
    return "\n".join(line.rstrip() for line in s.split("\n")).strip()


def reference_text(part):
    """The plain text a reader shows, or None; "html" when an HTML-only part would be shown."""
    if part.get_content_maintype() == "message":
        return None
    if part.is_multipart():
        kids = part.get_payload()
        if part.get_content_subtype() in ("alternative", "related"):
            for kid in kids:
                t = reference_text(kid)
                if t is not None and t != "html":
                    return t
            return "html" if any(reference_text(k) == "html" for k in kids) else None
        texts = [t for t in (reference_text(k) for k in kids) if t is not None]
        if not texts:
            return None
        if "html" in texts:
            return "html"
        return "\n\n".join(texts)
    if part.get_content_disposition() == "attachment" or part.get_filename():
        return None
    if part.get_content_type() == "text/html":
        return "html"
    if part.get_content_type() != "text/plain":
        return None
    try:
        return part.get_content()
    except (LookupError, ValueError):
        return part.get_payload(decode=True).decode("ascii", "replace")


def reference(raw):
    msg = message_from_bytes(raw, policy=default)
    out = {"subject": space_runs(str(msg.get("subject", "") or ""))}
    try:
        addresses = msg["from"].addresses if msg["from"] is not None else ()
    except Exception:  # a header the package cannot read at all
        addresses = ()
    if addresses:
        first = addresses[0]
        out["from_email"] = first.addr_spec.lower()
        out["from_name"] = space_runs(first.display_name) or first.addr_spec.lower()
    text = reference_text(msg)
    if text is not None and text != "html":
        out["text"] = body_text(text)
    try:
        message_from_bytes(raw, policy=strict)
        out["strict"] = True
    except Exception:
        out["strict"] = False
    return out


def ours_fields(line):
    out = {"subject": space_runs(line.get("subject") or "")}
    out["from_email"] = line.get("from_email") or ""
    out["from_name"] = space_runs(line.get("from_name") or "")
    if line.get("text") is not None:
        out["text"] = body_text(line["text"])
    return out


# ---- The run ---------------------------------------------------------------------------------

def read_known(path):
    known = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for raw in f:
                line = raw.split("#", 1)[0].strip()
                if line:
                    case, field = line.split()
                    known[(case, field)] = raw.split("#", 1)[1].strip() if "#" in raw else ""
    return known


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--known")
    parser.add_argument("--report-only", action="store_true")
    parser.add_argument("--show", action="store_true", help="print every difference")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        files = {}
        for name, raw in generated_cases().items():
            path = os.path.join(tmp, name + ".eml")
            with open(path, "wb") as f:
                f.write(raw)
            files["generated/" + name] = path
        for root, _, names in os.walk(args.corpus):
            for n in sorted(names):
                if n.endswith(".eml"):
                    path = os.path.join(root, n)
                    files["corpus/" + os.path.relpath(path, args.corpus)] = path
        ids = sorted(files)
        run = subprocess.run([args.dump] + [files[i] for i in ids], capture_output=True,
                             check=True)
        lines = [json.loads(l) for l in run.stdout.decode("utf-8").splitlines() if l.strip()]
        raws = {i: open(files[i], "rb").read() for i in ids}

    known = read_known(args.known)
    seen_known = set()
    unexpected = []
    totals = {}
    for case, line in zip(ids, lines):
        group = case.split("/", 1)[0]
        ref = reference(raws[case])
        ours = ours_fields(line)
        agree = True
        for field in ("subject", "from_name", "from_email", "text"):
            if field not in ref:
                continue
            same = ours.get(field) == ref[field]
            if not same:
                agree = False
                if (case, field) in known:
                    seen_known.add((case, field))
                else:
                    unexpected.append((case, field, ref[field], ours.get(field)))
        for key in (group, group + " (strict-clean)") if ref["strict"] else (group,):
            t = totals.setdefault(key, [0, 0])
            t[0] += agree
            t[1] += 1
    for key in sorted(totals):
        print("%-26s %3d of %3d messages agree with the reference" % (key, *totals[key]))
    stale = sorted(set(known) - seen_known)
    if args.show or not args.report_only:
        for case, field, ref, got in unexpected:
            print("DIFFERS %s %s\n  reference: %r\n  ours:      %r" % (case, field, ref, got))
        for case, field in stale:
            print("LISTED BUT AGREES %s %s" % (case, field))
    print("%d differences listed as known, %d unlisted, %d listed that no longer differ"
          % (len(seen_known), len(unexpected), len(stale)))
    if args.report_only:
        return 0
    return 1 if unexpected or stale else 0


if __name__ == "__main__":
    sys.exit(main())
