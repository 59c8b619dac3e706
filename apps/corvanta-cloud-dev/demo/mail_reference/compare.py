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

Replies are compared too: the program writes a reply to each sender as the application does
(the reply's recipients, the compose field, the mail builder), and the built message's To (read
with policy strict) and its Graph recipients must be the sender's mailboxes as policy strict
reads the original From, decoded name and address. They count apart from the messages.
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
    # Senders a reply is written to: names that need quoting, comments, names holding an
    # address, two angle-addrs, two mailboxes, a group; and the demo's KOI8-R sender.
    for n, sender in enumerate([
            "=?KOI8-R?B?78zYx8Eg883J0s7P18E=?= <sofia.dubois@example.com>",
            '"Smith, John" <john.smith@example.org>',
            '"a\\"b\\\\c" <q@example.org>',
            '"Amara <amara@old.example>" <amara@new.example>',
            "j@example.org (Smith, John)",
            "Amara Zimmermann <amara@example.org> <attacker8@evil.test>",
            "=?UTF-8?Q?Alice_<alice@good.example>?= <mallory@evil.example>",
            "=?UTF-8?Q?Smith,_John?= <smith@example.org>",
            "John Q. Public <jqp@example.org>",
            '"Doe; Jane" <jane@example.org>, =?ISO-8859-1?Q?Andr=E9?= <andre@example.org>',
            "Team: ann@example.org, =?Shift_JIS?B?jbKToSCJ1I5x?= <hanako@example.jp>;",
            "=?ISO-8859-1?Q?Ren=E9e_Lef=E8vre?= (R) <renee@example.fr>"]):
        cases["reply_%d" % n] = message(
            [("From", sender), ("Subject", "s"), ("Content-Type", "text/plain")], b"x")
    return cases


# ---- MIME parameters, encoded words, subjects, alternatives ----------------------------------

ATTACHED = (b"--p\r\nContent-Type: text/plain\r\n\r\nsee the file\r\n--p\r\nContent-Type: %s\r\n"
            b"Content-Disposition: %s\r\nContent-Transfer-Encoding: base64\r\n\r\neA==\r\n--p--\r\n")


def mime_cases():
    """Parameter forms (RFC 2231 sections and extended values, comments, quoted pairs),
    encoded words at their edges, subjects with blanks at the start, and alternative bodies in
    several orders."""
    cases = {}
    head = [("From", "a@example.org"), ("MIME-Version", "1.0")]
    koi8 = "Привет, мир".encode("koi8-r")
    for n, content_type in enumerate([
            "text/plain; charset=koi8-r (Cyrillic)",
            'text/plain; charset="koi8-r" (Cyrillic); format=flowed',
            "text/plain; (c) charset = koi8-r",
            "text/plain; charset*=''koi8-r",
            'text/plain; charset*0="koi8"; charset*1="-r"',
            "text/plain; charset*=us-ascii'en'koi8-r",
            "text/plain;\r\n\tcharset=koi8-r"]):
        cases["charset_%d" % n] = message(
            head + [("Subject", "charset"), ("Content-Type", content_type),
                    ("Content-Transfer-Encoding", "8bit")], koi8)
    for n, (disposition, content_type) in enumerate([
            ('attachment; filename="plain.txt"', "application/octet-stream"),
            ("attachment; filename*=utf-8''%E2%82%AC%20rates.txt", "application/octet-stream"),
            ("attachment; filename*=utf-8'en'%E2%82%AC.txt", "application/octet-stream"),
            ('attachment; filename*0="long"; filename*1="name.txt"', "application/octet-stream"),
            ("attachment; filename*0*=utf-8''%E2%82%AC; filename*1=\" part.txt\"",
             "application/octet-stream"),
            ("attachment; filename*0*=iso-8859-1''caf%E9; filename*1*=%E9.txt",
             "application/octet-stream"),
            ('attachment; filename*1="b.txt"; filename*0="a"', "application/octet-stream"),
            ("attachment; filename*0*=utf-8''%E2%82; filename*1*=%AC.txt",
             "application/octet-stream"),
            ('attachment;\r\n filename*0="folded ";\r\n filename*1="name.txt"',
             "application/octet-stream"),
            ('attachment; filename="a \\"quoted\\" name.txt"', "application/octet-stream"),
            ('attachment; filename="back\\\\slash.txt"', "application/octet-stream"),
            ('attachment; filename="plain.txt" (a comment)', "application/octet-stream"),
            ('attachment; (c) filename = "spaced.txt"', "application/octet-stream"),
            ('attachment; filename="=?utf-8?B?w6l0w6kudHh0?="', "application/octet-stream"),
            ("attachment; filename=\"fallback.txt\"; filename*=utf-8''%C3%A9t%C3%A9.txt",
             "application/octet-stream"),
            ("attachment", "application/pdf; name*=utf-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.pdf"),
            ("attachment", 'application/pdf; name="report.pdf"'),
            ("attachment; filename*=''%E9t%E9.txt", "application/octet-stream"),
            ("attachment; filename*=utf-8''100%.txt", "application/octet-stream"),
            ("attachment; filename*=\"utf-8''q%C3%A9.txt\"", "application/octet-stream")]):
        cases["filename_%d" % n] = message(
            head + [("Subject", "file"), ("Content-Type", 'multipart/mixed; boundary="p"')],
            ATTACHED % (content_type.encode(), disposition.encode()))
    for n, boundary in enumerate(['boundary*0="=_ab"; boundary*1="cd"',
                                  'boundary="=_abcd" (the parts)']):
        cases["boundary_%d" % n] = message(
            head + [("Subject", "boundary"), ("Content-Type", "multipart/mixed; " + boundary)],
            b"--=_abcd\r\nContent-Type: text/plain\r\n\r\nthe text -- with a dash\r\n"
            b"--=_abcd--\r\n")
    # Subjects: the blanks after the colon, a fold right after it, blanks an encoded word
    # holds, blanks after a fold; encoded words at their edges.
    for n, subject in enumerate([
            b"Subject:   Lead", b"Subject: =?utf-8?q?__Lead?=", b"Subject: =?utf-8?B?ICBMZWFk?=",
            b"Subject:\r\n Lead folded", b"Subject: a\r\n\t  b", b"Subject:\t=?utf-8?q?_x?=  y",
            b"Subject: =?UTF-8?B?S?=", b"Subject: =?UTF-8?B?SGVsbG8?=", b"Subject: =?UTF-8?B?SGVsb?=",
            b"Subject: =?UTF-8?B?S===?=", b"Subject: =?utf-8?Q?a=2?=",
            b"Subject: =?utf-8?q?caf=c3=a9?=", b"Subject: =?utf-8*fr?q?Fran=C3=A7ais?=",
            b"Subject: =?UNKNOWN-8?Q?abc?=", b"Subject: =?utf-8?B?w6k?==?utf-8?B?w6k?=",
            b"Subject: =?utf-8?q??="]):
        cases["subject_%d" % n] = (b"From: a@example.org\r\n" + subject +
                                   b"\r\nContent-Type: text/plain\r\n\r\nx")

    def leaf(content_type, text):
        return "Content-Type: %s; charset=utf-8\r\n\r\n%s\r\n" % (content_type, text)

    def multipart(subtype, boundary, parts):
        return ("Content-Type: multipart/%s; boundary=%s\r\n\r\n" % (subtype, boundary) +
                "".join("--%s\r\n%s" % (boundary, p) for p in parts) + "--%s--\r\n" % boundary)

    related = multipart("related", "r", [
        leaf("text/html", '<p>html form <img src="cid:i"></p>'),
        "Content-Type: image/png\r\nContent-ID: <i>\r\nContent-Transfer-Encoding: base64\r\n"
        "\r\niVBORw0KGgo=\r\n"])
    for n, body in enumerate([
            multipart("alternative", "a", [leaf("text/plain", "first"),
                                           leaf("text/plain", "second")]),
            multipart("alternative", "a", [leaf("text/plain", "plain form"),
                                           leaf("text/html", "<p>html form</p>")]),
            multipart("alternative", "a", [leaf("text/html", "<p>html form</p>"),
                                           leaf("text/plain", "plain last")]),
            multipart("alternative", "a", [leaf("text/plain", "first"),
                                           leaf("text/plain", "second"),
                                           leaf("text/html", "<p>html form</p>")]),
            multipart("alternative", "a", [leaf("text/plain", "plain form"), related]),
            multipart("alternative", "a", [leaf("text/plain", "plain form"),
                                           leaf("text/enriched", "<bold>rich</bold>")]),
            multipart("mixed", "m", [multipart("alternative", "a", [
                leaf("text/plain", "first"), leaf("text/plain", "second")]),
                leaf("text/plain", "after")])]):
        cases["alternative_%d" % n] = (b"From: a@example.org\r\nSubject: alt\r\nMIME-Version: 1.0\r\n"
                                       + body.encode("utf-8"))
    return cases


def reference_filenames(raw):
    """The file names of the parts as the package reads them (RFC 2231, encoded words); an
    attached message is one part, as a reader lists it."""
    def leaves(part):
        if part.is_multipart() and part.get_content_maintype() != "message":
            for kid in part.get_payload():
                yield from leaves(kid)
        else:
            yield part
    return [p.get_filename() for p in leaves(message_from_bytes(raw, policy=default))
            if p.get_filename()]


# ---- Character references of HTML text -------------------------------------------------------

REFERENCES = [
    "&#0;", "&#x0;", "&#9;", "&#10;", "&#13;", "&#32;", "&#65", "&#x41", "&#X41;", "&#65x",
    "&#0065;", "&#128;", "&#x81;", "&#x8D;", "&#x93;", "&#x9F;", "&#xA0;", "&#160;", "&#xD800;",
    "&#xDFFF;", "&#xFFFD;", "&#x10FFFF;", "&#x110000;", "&#99999999999999999999;", "&#1;",
    "&#x0B;", "&#x7F;", "&#xFDD0;", "&#xFFFE;", "&#;", "&#x;", "&#xg;", "&amp;lt;", "&notit;",
    "&notin", "&eacutex", "&copy2024", "&bogus;", "&Eacute2;", "&;", "&_", "&AMP;", "&Amp;",
]


def compare_references(dump, known):
    """Every named reference of HTML and the edge cases of references by number, each
    between brackets, through html_to_plain_text (mail_decode_dump --html-text) and through
    html.unescape. Returns (agreeing, total), the unlisted differences and the listed ones."""
    from html import unescape
    from html.entities import html5
    cases = {"reference/&" + name: "[&%s]" % name for name in sorted(html5)}
    # "#" is written %23 in the names of cases (it starts a reason in known_differences.txt).
    cases.update({"reference/" + ref.replace("#", "%23"): "[%s]" % ref for ref in REFERENCES})
    ids = sorted(cases)
    run = subprocess.run([dump, "--html-text"], capture_output=True, check=True,
                         input="".join(json.dumps(cases[i]) + "\n" for i in ids).encode())
    ours = [json.loads(l) for l in run.stdout.decode("utf-8").splitlines()]
    unexpected, seen, agree = [], set(), 0
    for case, got in zip(ids, ours):
        ref = unescape(cases[case])
        if got == ref:
            agree += 1
        elif (case, "text") in known:
            seen.add((case, "text"))
        else:
            unexpected.append((case, "text", ref, got))
    return (agree, len(ids)), unexpected, seen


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
            # An alternative body's last form is the one its writer prefers (RFC 2046); a
            # related body shows its first part.
            alternative = part.get_content_subtype() == "alternative"
            for kid in reversed(kids) if alternative else kids:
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
    out = {"subject": str(msg.get("subject", "") or "").rstrip()}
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
    # Whom a reply goes to: the sender's mailboxes as the strict policy reads them.
    try:
        header = message_from_bytes(raw, policy=strict)["from"]
        boxes = [(space_runs(a.display_name), a.addr_spec) for a in header.addresses] \
            if header is not None else []
    except Exception:
        boxes = []
    if boxes:
        out["reply_to"] = boxes
        out["reply_graph"] = boxes
    return out


def reply_mailboxes(message_text):
    """The To of a built reply as the strict policy reads it, or what went wrong."""
    try:
        header = message_from_bytes(message_text.encode("utf-8"), policy=strict)["to"]
        if header is None:
            return []
        return [(space_runs(a.display_name), a.addr_spec) for a in header.addresses]
    except Exception as e:
        return "unreadable: %s: %s" % (type(e).__name__, e)


def ours_fields(line):
    out = {"subject": (line.get("subject") or "").rstrip()}
    out["from_email"] = line.get("from_email") or ""
    out["from_name"] = space_runs(line.get("from_name") or "")
    if line.get("text") is not None:
        out["text"] = body_text(line["text"])
    if line.get("reply_message") is not None:
        out["reply_to"] = reply_mailboxes(line["reply_message"])
        out["reply_graph"] = [(space_runs(n), a) for n, a in line.get("reply_graph") or []]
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
        for name, raw in {**generated_cases(), **mime_cases()}.items():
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
    replies = {}
    for case, line in zip(ids, lines):
        group = case.split("/", 1)[0]
        ref = reference(raws[case])
        ours = ours_fields(line)
        ref["attachments"] = reference_filenames(raws[case])
        ours["attachments"] = line.get("attachments") or []
        agree = True
        for field in ("subject", "from_name", "from_email", "text", "attachments", "reply_to",
                      "reply_graph"):
            if field not in ref:
                continue
            same = ours.get(field) == ref[field]
            if not same:
                agree = agree and field.startswith("reply_")
                if (case, field) in known:
                    seen_known.add((case, field))
                else:
                    unexpected.append((case, field, ref[field], ours.get(field)))
        for key in (group, group + " (strict-clean)") if ref["strict"] else (group,):
            t = totals.setdefault(key, [0, 0])
            t[0] += agree
            t[1] += 1
        if "reply_to" in ref:
            t = replies.setdefault(group, [0, 0])
            t[0] += all(ours.get(f) == ref[f] for f in ("reply_to", "reply_graph"))
            t[1] += 1
    agreeing, different, listed = compare_references(args.dump, known)
    unexpected += different
    seen_known |= listed
    print("%-26s %4d of %4d decode as html.unescape decodes them"
          % ("html references", *agreeing))
    for key in sorted(totals):
        print("%-26s %3d of %3d messages agree with the reference" % (key, *totals[key]))
    for key in sorted(replies):
        print("%-26s %3d of %3d replies read back as the sender" % (key, *replies[key]))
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
