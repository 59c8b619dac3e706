#!/usr/bin/env python3
"""Recurring provider events as the calendar shows them, beside recurring-ical-events.

Each series (a recurring VEVENT with the VEVENTs that move or cancel one of its occurrences) is
handed to the dump program as the provider's event listing gives it: the master with its
"recurrence" lines exactly as the calendar file writes them (RRULE, EXDATE and RDATE, with
their parameters), the moved or cancelled occurrences as events naming the master in
"recurringEventId" and the replaced start in "originalStartTime". The dump maps them through
the calendar catalogue into the stored records, expands them as the calendar does, writes the
master back out and reads it in again (see series_dump_test.cpp).

Compared, per series, in a window from a day before the series' start to 400 days after it:
- the shown starts with the starts recurring-ical-events gives for the same calendar (a
  cancelled occurrence left out, as a calendar shows none);
- the recurrence written back with the one received (the same lines, in any order);
- the shown starts after the second sync with those of the first.

Times: a date is midnight UTC (the dump's calendar is in UTC) and a floating time is read as
UTC on both sides. A series whose calendar holds two masters for one UID is left out (the
reference keeps the one with the higher SEQUENCE; a provider sends one).

Usage: compare.py --dump DUMP --catalogue calendar.json --corpus DIR --known FILE [--show]
"""

import argparse
import datetime as dt
import json
import os
import subprocess
import sys
from zoneinfo import ZoneInfo

import icalendar
import recurring_ical_events

UTC = dt.timezone.utc
WINDOW_DAYS = 400

# Series written here for what the public calendars show little of. Each is the body of one
# calendar (VEVENTs only; zones by their IANA names).
GENERATED = {
    "monthly_second_tuesday_exdate_utc": """
BEGIN:VEVENT
UID:g1
DTSTART:20260113T090000Z
DTEND:20260113T100000Z
RRULE:FREQ=MONTHLY;BYDAY=2TU
EXDATE:20260210T090000Z
END:VEVENT
""",
    "weekly_berlin_exdate_tzid": """
BEGIN:VEVENT
UID:g2
DTSTART;TZID=Europe/Berlin:20260302T090000
DTEND;TZID=Europe/Berlin:20260302T093000
RRULE:FREQ=WEEKLY;BYDAY=MO,TH
EXDATE;TZID=Europe/Berlin:20260305T090000,20260330T090000
EXDATE;TZID=Europe/Berlin:20261026T090000
END:VEVENT
""",
    "weekly_new_york_exdate_in_other_zone": """
BEGIN:VEVENT
UID:g3
DTSTART;TZID=America/New_York:20260303T090000
DTEND;TZID=America/New_York:20260303T100000
RRULE:FREQ=WEEKLY;COUNT=10
EXDATE;TZID=Europe/Berlin:20260310T140000
EXDATE;TZID=Asia/Tokyo:20260325T220000
END:VEVENT
""",
    "all_day_weekly_exdate_and_rdate_dates": """
BEGIN:VEVENT
UID:g4
DTSTART;VALUE=DATE:20260105
DTEND;VALUE=DATE:20260106
RRULE:FREQ=WEEKLY;UNTIL=20260301
EXDATE;VALUE=DATE:20260119,20260202
RDATE;VALUE=DATE:20260121
RDATE;VALUE=DATE:20260401
END:VEVENT
""",
    "daily_rdate_forms": """
BEGIN:VEVENT
UID:g5
DTSTART;TZID=Europe/Berlin:20260601T180000
DTEND;TZID=Europe/Berlin:20260601T190000
RRULE:FREQ=DAILY;COUNT=3
RDATE:20260610T120000Z,20260611T120000Z
RDATE;TZID=Europe/Berlin:20260615T070000
RDATE;VALUE=PERIOD:20260620T100000Z/PT2H
EXDATE:20260611T120000Z
END:VEVENT
""",
    "rdate_only": """
BEGIN:VEVENT
UID:g6
DTSTART;TZID=Australia/Lord_Howe:20260901T100000
DTEND;TZID=Australia/Lord_Howe:20260901T110000
RDATE;TZID=Australia/Lord_Howe:20260915T100000,20261006T100000
END:VEVENT
""",
    "weekly_moved_and_cancelled_occurrences": """
BEGIN:VEVENT
UID:g7
DTSTART;TZID=Europe/London:20260105T083000
DTEND;TZID=Europe/London:20260105T090000
RRULE:FREQ=WEEKLY;COUNT=6
EXDATE;TZID=Europe/London:20260202T083000
END:VEVENT
BEGIN:VEVENT
UID:g7
RECURRENCE-ID;TZID=Europe/London:20260112T083000
DTSTART;TZID=Europe/London:20260113T150000
DTEND;TZID=Europe/London:20260113T153000
END:VEVENT
BEGIN:VEVENT
UID:g7
RECURRENCE-ID;TZID=Europe/London:20260119T083000
STATUS:CANCELLED
DTSTART;TZID=Europe/London:20260119T083000
DTEND;TZID=Europe/London:20260119T090000
END:VEVENT
""",
    "yearly_exdate_date_on_a_timed_series": """
BEGIN:VEVENT
UID:g8
DTSTART:20260415T120000Z
DTEND:20260415T130000Z
RRULE:FREQ=MONTHLY;BYMONTHDAY=15
EXDATE;VALUE=DATE:20260715
END:VEVENT
""",
    "exdate_on_an_rdate_and_before_the_start": """
BEGIN:VEVENT
UID:g9
DTSTART:20260801T060000Z
DTEND:20260801T070000Z
RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SA
RDATE:20260805T060000Z
EXDATE:20260805T060000Z,20260701T060000Z,20260829T060000Z
END:VEVENT
""",
}


def unfold(text):
    lines = []
    for raw in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        if raw[:1] in (" ", "\t") and lines:
            lines[-1] += raw[1:]
        elif raw:
            lines.append(raw)
    return lines


def property_name(line):
    end = len(line)
    for sep in (";", ":"):
        at = line.find(sep)
        if at != -1:
            end = min(end, at)
    return line[:end].upper()


def raw_events(text):
    """The top-level lines of each VEVENT, in file order."""
    events = []
    depth = 0
    current = None
    for line in unfold(text):
        name = property_name(line)
        value = line.split(":", 1)[1].strip().upper() if ":" in line else ""
        if name == "BEGIN":
            if value == "VEVENT" and depth == 0:
                current = []
                depth = 1
            elif current is not None:
                depth += 1
            continue
        if name == "END" and current is not None:
            depth -= 1
            if depth == 0:
                events.append(current)
                current = None
            continue
        if current is not None and depth == 1:
            current.append(line)
    return events


def as_utc(value):
    if isinstance(value, dt.datetime):
        if value.tzinfo is None:
            return value.replace(tzinfo=UTC)
        return value.astimezone(UTC)
    return dt.datetime(value.year, value.month, value.day, tzinfo=UTC)


def ms(value):
    return int(as_utc(value).timestamp() * 1000)


def zone_name(value):
    tz = getattr(value, "tzinfo", None)
    if tz is None or tz.utcoffset(value) == dt.timedelta(0) and str(tz) in ("UTC", "UTC+00:00"):
        return "UTC"
    key = getattr(tz, "key", None)
    return key or str(tz)


def google_time(value):
    if not isinstance(value, dt.datetime):
        return {"date": value.isoformat()}
    return {"dateTime": as_utc(value).strftime("%Y-%m-%dT%H:%M:%SZ"), "timeZone": zone_name(value)}


def end_of(component, start):
    if component.get("DTEND") is not None:
        return component["DTEND"].dt
    if component.get("DURATION") is not None:
        return start + component["DURATION"].dt
    return start + dt.timedelta(days=1) if not isinstance(start, dt.datetime) else start


def series_of(name, text):
    """(name, calendar of the series, master, overrides with their raw lines) per series."""
    calendar = icalendar.Calendar.from_ical(text)
    components = list(calendar.walk("VEVENT"))
    raws = raw_events(text)
    if len(components) != len(raws):
        raise SystemExit(f"{name}: {len(components)} events read, {len(raws)} found")
    by_uid = {}
    for component, raw in zip(components, raws):
        by_uid.setdefault(str(component.get("UID")), []).append((component, raw))
    out = []
    for index, (uid, parts) in enumerate(by_uid.items()):
        masters = [p for p in parts if p[0].get("RECURRENCE-ID") is None]
        recurring = [p for p in masters if any(property_name(l) in ("RRULE", "RDATE")
                                               for l in p[1])]
        if len(masters) != 1 or not recurring:
            continue
        zones = [c for c in calendar.walk("VTIMEZONE")]
        single = icalendar.Calendar()
        for z in zones:
            single.add_component(z)
        for component, _ in parts:
            single.add_component(component)
        out.append((f"{name}#{index}", single, recurring[0],
                    [p for p in parts if p[0].get("RECURRENCE-ID") is not None]))
    return out


def provider_events(sid, master, overrides):
    component, raw = master
    start = component["DTSTART"].dt
    events = [{
        "id": sid, "summary": str(component.get("SUMMARY", "")), "status": "confirmed",
        "start": google_time(start), "end": google_time(end_of(component, start)),
        "recurrence": [l for l in raw if property_name(l) in ("RRULE", "EXDATE", "RDATE")],
    }]
    for n, (o, _) in enumerate(overrides):
        o_start = o["DTSTART"].dt
        cancelled = str(o.get("STATUS", "")).upper() == "CANCELLED"
        events.append({
            "id": f"{sid}_{n}", "recurringEventId": sid,
            "status": "cancelled" if cancelled else "confirmed",
            "summary": str(o.get("SUMMARY", "")),
            "originalStartTime": google_time(o["RECURRENCE-ID"].dt),
            "start": google_time(o_start), "end": google_time(end_of(o, o_start)),
        })
    return events


def reference_starts(calendar, uid, window):
    begin = dt.datetime.fromtimestamp(window[0] / 1000, UTC)
    end = dt.datetime.fromtimestamp(window[1] / 1000, UTC)
    starts = set()
    for e in recurring_ical_events.of(calendar).between(begin, end):
        if str(e.get("UID")) != uid or str(e.get("STATUS", "")).upper() == "CANCELLED":
            continue
        at = ms(e["DTSTART"].dt)
        if window[0] <= at < window[1]:
            starts.add(at)
    return sorted(starts)


def cases_from(files):
    cases = []
    for name, text in files:
        for sid, calendar, master, overrides in series_of(name, text):
            start = as_utc(master[0]["DTSTART"].dt)
            window = (ms(start - dt.timedelta(days=1)), ms(start + dt.timedelta(days=WINDOW_DAYS)))
            uid = str(master[0].get("UID"))
            events = provider_events(f"s{len(cases)}", master, overrides)
            cases.append({
                "name": sid, "window_start": window[0], "window_end": window[1],
                "events": events, "expected": reference_starts(calendar, uid, window),
                "recurrence": events[0]["recurrence"],
                "has": sorted({property_name(l) for l in events[0]["recurrence"]} |
                              ({"RECURRENCE-ID"} if overrides else set())),
            })
    return cases


def stamp(value):
    return dt.datetime.fromtimestamp(value / 1000, UTC).strftime("%Y%m%dT%H%M%SZ")


def differences(case, got):
    out = []
    if "error" in got:
        return [f"dump: {got['error']}"]
    shown, expected = got.get("starts", []), case["expected"]
    if shown != expected:
        missing = [stamp(x) for x in expected if x not in shown]
        extra = [stamp(x) for x in shown if x not in expected]
        out.append(f"starts: missing {missing[:6]} extra {extra[:6]}")
    written = got.get("recurrence") or []
    if sorted(written) != sorted(case["recurrence"]):
        out.append(f"written back: {written} for {case['recurrence']}")
    if got.get("starts_again") != shown:
        out.append("starts after the second sync differ")
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--catalogue", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--known", required=True)
    parser.add_argument("--show", action="store_true")
    args = parser.parse_args()

    files = [(f"generated/{k}", "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//t//t//EN\n" +
              v.strip() + "\nEND:VCALENDAR\n") for k, v in GENERATED.items()]
    for entry in sorted(os.listdir(args.corpus)):
        if entry.endswith(".ics"):
            with open(os.path.join(args.corpus, entry), encoding="utf-8") as f:
                files.append((entry, f.read()))
    cases = cases_from(files)
    run = subprocess.run([args.dump, args.catalogue], input=json.dumps({"cases": cases}),
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    results = {}
    for line in run.stdout.splitlines():
        got = json.loads(line)
        results[got.get("name")] = got

    known = {}
    with open(args.known, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                name, _, reason = line.partition(" ")
                known[name] = reason.strip()

    failures = 0
    agree = {}
    for case in cases:
        found = differences(case, results.get(case["name"], {"error": "no answer"}))
        for part in case["has"]:
            tally = agree.setdefault(part, [0, 0])
            tally[1] += 1
            tally[0] += 0 if found else 1
        if found and case["name"] not in known:
            failures += 1
            print(f"DIFFERS {case['name']}:")
            for d in found:
                print(f"    {d}")
        elif not found and case["name"] in known:
            print(f"AGREES, though listed as known: {case['name']}")
            failures += 1
        elif args.show and found:
            print(f"known {case['name']}: {known[case['name']]}: {found}")
    total = sum(1 for c in cases if not differences(c, results.get(c["name"], {"error": "-"})))
    print(f"{total} of {len(cases)} series agree; by what they hold: " +
          ", ".join(f"{k} {v[0]}/{v[1]}" for k, v in sorted(agree.items())))
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
