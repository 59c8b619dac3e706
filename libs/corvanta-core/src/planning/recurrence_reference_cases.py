#!/usr/bin/env python3
"""Seeded random recurrence rules with the occurrences python-dateutil's rrule gives for them.

Each line printed is one case, tab-separated:
    zone, series start (Unix ms), window start (Unix ms), window end (Unix ms), rule text,
    the expected starts in the window (Unix ms, comma-separated, ascending).

The expectation is the iCalendar reading: the rule's instants as wall times of the zone (dateutil
on naive wall times), each turned into an instant with the offset in force before a change
(zoneinfo's fold=0: a repeated hour gives its first pass, a time inside a spring-forward gap is
read with the old offset, so 02:30 in a one-hour gap lands at 03:30), UNTIL compared with that
instant, and the series start itself added when the rule does not give it.

Only rules the standard defines are generated: the BY parts each frequency allows. Kept aside,
where dateutil departs from the standard or the case cannot arise from a stored series:
- WEEKLY with BYSETPOS (dateutil cuts its first week at the start; the standard's week is whole);
- a BYDAY list mixing plain days with positioned ones (dateutil intersects the two);
- BYWEEKNO numbers of the weeks at a year's ends (1, 52, 53, -1, -52, -53: dateutil leaves the
  next year's negative numbers unchecked and counts the previous year's weeks with this year's
  length);
- a series start inside a spring-forward gap (a stored start is an instant, so its wall time is
  the one after the gap, not the one the provider wrote).

Two further tables, chosen by a third argument:
- "own": the rules the application writes itself (FREQ, INTERVAL, plain BYDAY under every
  frequency, COUNT, UNTIL), read as the application steps them: the calendar's first weekday is
  the week start, the first occurrence is the series start only when the rule gives it (else
  the rule's first instant after it), COUNT counts from there, and a wall time inside a
  spring-forward gap moves on to the first minute that exists (02:30 in a one-hour gap at
  02:00 becomes 03:00). Each line carries the calendar's first weekday (1 = Sunday ... 7 =
  Saturday) as a seventh field. Monthly and yearly rules without BYDAY start on day 28 or
  earlier (the application's rules keep the month's last day where dateutil skips the month).
- "weekno": YEARLY rules with BYWEEKNO (the weeks at a year's ends included), INTERVAL and
  WKST, read as in the first table. A year's week numbers name the weeks of that year, the
  days they hold in December before or January after included, so that with INTERVAL=2 a
  week of an off year never shows through its days in an on year. dateutil instead takes the
  days of each calendar year and marks those in a listed week of whichever year the week
  belongs to; both readings give the same days with INTERVAL=1, so the expectation is
  dateutil's series without INTERVAL, kept to the weeks of every INTERVAL-th year from the
  start's year on, and COUNT applied after that. Kept aside are the cases where dateutil
  departs from the standard's numbering: a negative number that names a week of the next
  year, and the last week of the previous year when dateutil counts that year's weeks with
  this year's length (the case is dropped when dateutil's count differs from the true one).
Usage: recurrence_reference_cases.py [count] [seed] [rfc|own|weekno]
"""

import calendar
import datetime as dt
import random
import sys
import types
from zoneinfo import ZoneInfo

from dateutil import rrule

ZONES = ["Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"]
DAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]
FREQS = {"YEARLY": rrule.YEARLY, "MONTHLY": rrule.MONTHLY, "WEEKLY": rrule.WEEKLY,
         "DAILY": rrule.DAILY}
# How far past the start each frequency's window reaches.
SPAN_DAYS = {"YEARLY": 40 * 366, "MONTHLY": 8 * 366, "WEEKLY": 3 * 366, "DAILY": 200}
UTC = dt.timezone.utc


# dateutil walks a rule that gives nothing more up to datetime.MAXYEAR; its module reads that
# bound from here, so that each case's walk ends a year past its window.
BOUNDED = types.SimpleNamespace(**{k: getattr(dt, k) for k in dir(dt) if not k.startswith("__")})
rrule.datetime = BOUNDED


def to_ms(wall, zone):
    return int(wall.replace(tzinfo=zone, fold=0).timestamp() * 1000)


def exists(wall, zone):
    """Whether the wall time occurs in the zone (it is not inside a spring-forward gap)."""
    utc = wall.replace(tzinfo=zone, fold=0).astimezone(UTC)
    return utc.astimezone(zone).replace(tzinfo=None) == wall


def transitions(zone, year):
    """The days of the year on which the zone's offset changes."""
    out = []
    day = dt.datetime(year, 1, 1, 12)
    prev = day.replace(tzinfo=zone).utcoffset()
    for _ in range(366):
        day += dt.timedelta(days=1)
        if day.year != year:
            break
        off = day.replace(tzinfo=zone).utcoffset()
        if off != prev:
            out.append(day - dt.timedelta(days=1))
        prev = off
    return out


def random_start(rnd, zone):
    year = rnd.choice([rnd.randint(1996, 2030), rnd.randint(2030, 2050), rnd.randint(2036, 2042)])
    minute = rnd.choice([0, 0, 15, 30, 45])
    changes = transitions(zone, year)
    if changes and rnd.random() < 0.5:
        # Just before a change, at a time that is repeated or skipped on some days.
        day = rnd.choice(changes) - dt.timedelta(days=rnd.randint(0, 10))
        hour = rnd.choice([0, 1, 2, 2, 3, 9, 23])
    else:
        day = dt.datetime(year, 1, 1) + dt.timedelta(days=rnd.randint(0, 364))
        hour = rnd.randint(0, 23)
    if rnd.random() < 0.15:
        last = calendar.monthrange(day.year, day.month)[1]
        day = day.replace(day=min(rnd.choice([28, 29, 30, 31]), last))
        if rnd.random() < 0.3 and calendar.isleap(day.year):
            day = day.replace(month=2, day=29)
    return day.replace(hour=hour, minute=minute, second=0, microsecond=0)


def sample(rnd, values, most):
    return sorted(rnd.sample(values, rnd.randint(1, most)))


def random_rule(rnd, start):
    """The rule text and the keyword arguments of dateutil's rrule."""
    freq = rnd.choice(list(FREQS))
    parts = [f"FREQ={freq}"]
    kw = {}
    if rnd.random() < 0.35:
        interval = rnd.choice([2, 2, 3, 4])
        parts.append(f"INTERVAL={interval}")
        kw["interval"] = interval
    by = 0
    if freq in ("YEARLY", "DAILY", "MONTHLY") and rnd.random() < (0.5 if freq == "YEARLY" else 0.2):
        months = sample(rnd, list(range(1, 13)), 4)
        parts.append("BYMONTH=" + ",".join(map(str, months)))
        kw["bymonth"] = months
        by += 1
    if freq == "YEARLY" and rnd.random() < 0.12:
        weeks = sample(rnd, list(range(2, 52)) + list(range(-51, -1)), 3)
        parts.append("BYWEEKNO=" + ",".join(map(str, weeks)))
        kw["byweekno"] = weeks
        by += 1
    elif freq == "YEARLY" and rnd.random() < 0.12:
        ydays = sample(rnd, list(range(1, 367)) + list(range(-366, 0)), 3)
        parts.append("BYYEARDAY=" + ",".join(map(str, ydays)))
        kw["byyearday"] = ydays
        by += 1
    roll = rnd.random()
    if roll < 0.55:
        if freq in ("MONTHLY", "YEARLY") and "byweekno" not in kw and rnd.random() < 0.5:
            limit = 5 if freq == "MONTHLY" or "bymonth" in kw else 53
            items = []
            for _ in range(rnd.randint(1, 2)):
                n = rnd.choice([1, 2, 3, 4, -1, -2, rnd.randint(1, limit), -rnd.randint(1, limit)])
                items.append((n, rnd.randrange(7)))
            items = sorted(set(items))
            parts.append("BYDAY=" + ",".join(f"{n}{DAYS[d]}" for n, d in items))
            kw["byweekday"] = [rrule.weekday(d, n) for n, d in items]
        else:
            days = sample(rnd, list(range(7)), 5)
            parts.append("BYDAY=" + ",".join(DAYS[d] for d in days))
            kw["byweekday"] = days
        by += 1
    if freq != "WEEKLY" and rnd.random() < 0.3:
        mdays = sample(rnd, list(range(1, 32)) + list(range(-31, 0)), 3)
        parts.append("BYMONTHDAY=" + ",".join(map(str, mdays)))
        kw["bymonthday"] = mdays
        by += 1
    if rnd.random() < 0.15:
        hours = sample(rnd, list(range(24)), 3)
        parts.append("BYHOUR=" + ",".join(map(str, hours)))
        kw["byhour"] = hours
        by += 1
        if rnd.random() < 0.5:
            minutes = sample(rnd, [0, 15, 30, 45], 2)
            parts.append("BYMINUTE=" + ",".join(map(str, minutes)))
            kw["byminute"] = minutes
    if by and freq != "WEEKLY" and rnd.random() < 0.25:
        pos = sample(rnd, [1, 2, 3, -1, -2], 2)
        parts.append("BYSETPOS=" + ",".join(map(str, pos)))
        kw["bysetpos"] = pos
    if rnd.random() < 0.2 or (freq == "WEEKLY" and "interval" in kw and rnd.random() < 0.5):
        wkst = rnd.randrange(7)
        parts.append("WKST=" + DAYS[wkst])
        kw["wkst"] = wkst
    roll = rnd.random()
    until = None
    if roll < 0.3:
        count = rnd.randint(1, 40)
        parts.append(f"COUNT={count}")
        kw["count"] = count
    elif roll < 0.5:
        until = start + dt.timedelta(days=rnd.randint(1, SPAN_DAYS[freq] // 2),
                                     hours=rnd.randint(-12, 12))
    rnd.shuffle(parts)
    return freq, parts, kw, until


def windowed_rule(rnd, start, zone, freq, parts, kw, until):
    """The series' start, its UNTIL (appended to parts as UTC), a random window around the start,
    the stepping's end two days past the window, and the rule stepped to there."""
    start_ms = to_ms(start, zone)
    until_ms = None
    if until is not None:
        until_ms = to_ms(until, zone)
        text = dt.datetime.fromtimestamp(until_ms / 1000, UTC).strftime("%Y%m%dT%H%M%SZ")
        parts.append("UNTIL=" + text)
    span = SPAN_DAYS[freq]
    window_start = start + dt.timedelta(days=rnd.choice([-30, 0, 0, rnd.randint(0, span // 2)]))
    window_end = window_start + dt.timedelta(days=rnd.randint(1, span))
    stop = window_end + dt.timedelta(days=2)
    BOUNDED.MAXYEAR = stop.year + 1
    rule = rrule.rrule(FREQS[freq], dtstart=start, cache=False, until=stop, **kw)
    return start_ms, until_ms, to_ms(window_start, zone), to_ms(window_end, zone), stop, rule


def case(rnd):
    zone_name = rnd.choice(ZONES)
    zone = ZoneInfo(zone_name)
    start = random_start(rnd, zone)
    if not exists(start, zone):
        return None
    freq, parts, kw, until = random_rule(rnd, start)
    start_ms, until_ms, ws_ms, we_ms, stop, rule = windowed_rule(rnd, start, zone, freq, parts,
                                                                 kw, until)
    expected = set()
    if ws_ms <= start_ms < we_ms:
        expected.add(start_ms)
    for wall in rule:
        if wall > stop:
            break
        ms = to_ms(wall, zone)
        if until_ms is not None and ms > until_ms:
            continue
        if ws_ms <= ms < we_ms:
            expected.add(ms)
        if len(expected) > 400:
            return None
    return [zone_name, str(start_ms), str(ws_ms), str(we_ms), ";".join(parts),
            ",".join(map(str, sorted(expected)))]


def own_instant(wall, zone):
    """Unix ms of a wall time as the application's own stepping reads it: a time inside a
    spring-forward gap moves on a minute at a time (at most 180) to the first that exists."""
    probe = wall
    for _ in range(181):
        if exists(probe, zone):
            return to_ms(probe, zone)
        probe += dt.timedelta(minutes=1)
    return int(wall.replace(tzinfo=UTC).timestamp() * 1000)


def own_case(rnd):
    zone_name = rnd.choice(ZONES)
    zone = ZoneInfo(zone_name)
    start = random_start(rnd, zone)
    if not exists(start, zone):
        return None
    freq = rnd.choice(["DAILY", "DAILY", "MONTHLY", "MONTHLY", "WEEKLY", "YEARLY"])
    first_weekday = rnd.choice([1, 2, 2, 7])  # Sunday, Monday, Saturday
    kw = {"wkst": (first_weekday + 5) % 7}
    parts = [f"FREQ={freq}"]
    if rnd.random() < 0.35:
        interval = rnd.choice([2, 2, 3, 4, 7])
        parts.append(f"INTERVAL={interval}")
        kw["interval"] = interval
    if rnd.random() < 0.85:
        roll = rnd.random()
        if roll < 0.2:
            days = [0, 1, 2, 3, 4]
        elif roll < 0.3:
            days = [5, 6]
        else:
            days = sample(rnd, list(range(7)), 5)
        shown = days[:]
        rnd.shuffle(shown)
        parts.append("BYDAY=" + ",".join(DAYS[d] for d in shown))
        kw["byweekday"] = days
    elif freq in ("MONTHLY", "YEARLY") and start.day > 28:
        start = start.replace(day=rnd.randint(1, 28))
        if not exists(start, zone):
            return None
    roll = rnd.random()
    until = None
    if roll < 0.3:
        count = rnd.randint(1, 40)
        parts.append(f"COUNT={count}")
        kw["count"] = count
    elif roll < 0.55:
        until = start + dt.timedelta(days=rnd.randint(1, SPAN_DAYS[freq] // 2),
                                     hours=rnd.randint(-12, 12))
    start_ms, until_ms, ws_ms, we_ms, stop, rule = windowed_rule(rnd, start, zone, freq, parts,
                                                                 kw, until)
    expected = []
    for wall in rule:
        if wall > stop:
            break
        ms = own_instant(wall, zone)
        if until_ms is not None and ms > until_ms:
            break
        if ws_ms <= ms < we_ms:
            expected.append(ms)
        if len(expected) > 400:
            return None
    return [zone_name, str(start_ms), str(ws_ms), str(we_ms), ";".join(parts),
            ",".join(map(str, expected)), str(first_weekday)]


def true_week_count(year, wkst):
    """Weeks of the year when week 1 is the first week holding four of its days."""
    def week_one(y):
        jan4 = dt.date(y, 1, 4)
        return jan4 - dt.timedelta(days=(jan4.weekday() - wkst) % 7)
    return (week_one(year + 1) - week_one(year)).days // 7


def dateutil_previous_week_count(year, wkst):
    """The previous year's week count as dateutil 2.x computes it (rrule._iterinfo.rebuild)."""
    yearweekday = dt.date(year, 1, 1).weekday()
    yearlen = 365 + calendar.isleap(year)
    no1wkst = (7 - yearweekday + wkst) % 7
    if no1wkst >= 4:
        no1wkst = 0
    lyearweekday = dt.date(year - 1, 1, 1).weekday()
    lno1wkst = (7 - lyearweekday + wkst) % 7
    lyearlen = 365 + calendar.isleap(year - 1)
    if lno1wkst >= 4:
        return 52 + (lyearlen + (lyearweekday - wkst) % 7) % 7 // 4
    return 52 + (yearlen - no1wkst) % 7 // 4


def week_year(day, wkst):
    """The year whose week numbers hold the day, for weeks starting on `wkst`."""
    def week_one(y):
        jan4 = dt.date(y, 1, 4)
        return jan4 - dt.timedelta(days=(jan4.weekday() - wkst) % 7)
    start = day - dt.timedelta(days=(day.weekday() - wkst) % 7)
    year = day.year
    if start < week_one(year):
        return year - 1
    if start >= week_one(year + 1):
        return year + 1
    return year


def weekno_case(rnd):
    zone_name = rnd.choice(ZONES)
    zone = ZoneInfo(zone_name)
    year = rnd.randint(1996, 2045)
    start = dt.datetime(year, 1, 1) + dt.timedelta(days=rnd.choice(
        [rnd.randint(0, 364), rnd.randint(0, 6), rnd.randint(358, 364)]))
    start = start.replace(hour=rnd.randint(0, 23), minute=rnd.choice([0, 30]))
    if not exists(start, zone):
        return None
    wkst = rnd.randrange(7) if rnd.random() < 0.7 else 0
    kw = {"wkst": wkst}
    parts = ["FREQ=YEARLY", "WKST=" + DAYS[wkst]]
    interval = rnd.choice([1, 2, 2, 2, 3])
    if interval > 1:
        parts.append(f"INTERVAL={interval}")
    edges = [1, 1, 2, 52, 53, -1, -2, -52, -53]
    weeks = sorted(set(rnd.choice(edges) if rnd.random() < 0.7 else rnd.randint(2, 51)
                       for _ in range(rnd.randint(1, 3))))
    parts.append("BYWEEKNO=" + ",".join(map(str, weeks)))
    kw["byweekno"] = weeks
    if rnd.random() < 0.6:
        days = sample(rnd, list(range(7)), 3)
        parts.append("BYDAY=" + ",".join(DAYS[d] for d in days))
        kw["byweekday"] = days
    count = None
    if rnd.random() < 0.25:
        count = rnd.randint(1, 30)
        parts.append(f"COUNT={count}")
    rnd.shuffle(parts)
    window_start = start + dt.timedelta(days=rnd.choice([-30, 0, rnd.randint(0, 8 * 366)]))
    window_end = window_start + dt.timedelta(days=rnd.randint(300, 12 * 366))
    last = window_end.year + 1
    # Keep aside what dateutil reads against the standard (see the module's notes).
    for y in range(year, last + 1):
        if -true_week_count(y + 1, wkst) in weeks:
            return None
        if (52 in weeks or 53 in weeks) and \
                dateutil_previous_week_count(y, wkst) != true_week_count(y - 1, wkst):
            return None
    start_ms = to_ms(start, zone)
    ws_ms = to_ms(window_start, zone)
    we_ms = to_ms(window_end, zone)
    stop = window_end + dt.timedelta(days=2)
    BOUNDED.MAXYEAR = stop.year + 1
    rule = rrule.rrule(rrule.YEARLY, dtstart=start, cache=False, until=stop, **kw)
    expected = set()
    if ws_ms <= start_ms < we_ms:
        expected.add(start_ms)
    given = 0
    for wall in rule:
        if wall > stop or (count is not None and given >= count):
            break
        of = week_year(wall.date(), wkst)
        if of < start.year or (of - start.year) % interval:
            continue
        given += 1
        ms = to_ms(wall, zone)
        if ws_ms <= ms < we_ms:
            expected.add(ms)
        if len(expected) > 400:
            return None
    return [zone_name, str(start_ms), str(ws_ms), str(we_ms), ";".join(parts),
            ",".join(map(str, sorted(expected)))]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 126
    kind = sys.argv[3] if len(sys.argv) > 3 else "rfc"
    make = {"rfc": case, "own": own_case, "weekno": weekno_case}[kind]
    rnd = random.Random(seed)
    made = 0
    while made < count:
        row = make(rnd)
        if row is None:
            continue
        print("\t".join(row))
        made += 1


if __name__ == "__main__":
    main()
