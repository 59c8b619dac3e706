/*
 * Turns an activity's stored repeat text into what a repeat editor shows, and turns each edit back
 * into text. `read` parses the text and decides whether printing it again would lose something;
 * `state` builds the fields, the note and the summary from that reading. The three field edits
 * start from `editable`, which refuses a lossy rule, change a copy, and end in `written`, which
 * stores only a real difference. `choosePreset` skips that guard, so a preset can replace a rule
 * the fields may not touch. Nothing is kept between calls: each works on the activity and calendar
 * handed in and returns a new activity or an error.
 */
#include "activities/editors/recurrence_editor.hpp"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <corvanta/recurrence.hpp>

#include "activities/editors/activity_list_presets.hpp"

namespace corvanta::desktop::RecurrenceEditor {

namespace {

using Frequency = RecurrenceRule::Frequency;
using Weekday = RecurrenceRule::Weekday;

// Both the note in `state` and the error from `editable`, so a refused edit and the read-only
// editor say the same words.
const QString kLossyNote = QStringLiteral(
    "This repeat rule has parts the editor cannot show. Choose a preset to replace it.");

// The days stay empty here; `shownRule` fills in the start's weekday only when the activity has no
// rule text.
RecurrenceRule defaultRule() {
    RecurrenceRule r;
    r.frequency = Frequency::weekly;
    return r;
}

// Blank text counts as no rule: it is neither lossy nor described, and the editor starts from the
// start's weekday as for an absent value.
bool hasText(const std::optional<QString>& text) {
    return text && !text->trimmed().isEmpty();
}

// The text's components, without an "RRULE:" prefix.
QStringList pieces(const QString& text) {
    QString body = text.trimmed();
    if (body.startsWith(QLatin1String("RRULE:"), Qt::CaseInsensitive)) {
        body.remove(0, 6);
    }
    // Empty parts are dropped, so a trailing or doubled semicolon does not produce a component
    // without a key.
    return body.split(u';', Qt::SkipEmptyParts);
}

// Whether printing the parsed rule again would change a date of the text: the core prints every
// UNTIL and EXDATE as a UTC time, so a date-only value, a local time or a TZID would move.
bool reprintMovesADate(const QString& text) {
    for (const QString& piece : pieces(text)) {
        const QString key = piece.section(u'=', 0, 0).trimmed().toUpper();
        if (key != QLatin1String("UNTIL") && key != QLatin1String("EXDATE")) {
            continue;
        }
        const QString value = piece.section(u'=', 1);
        // A colon means something stands before the date, as in
        // TZID=Europe/Berlin:20260310T090000, and the reprint would not keep that zone.
        if (value.contains(u':')) {
            return true;
        }
        for (const QString& item : value.split(u',', Qt::SkipEmptyParts)) {
            const QString v = item.trimmed();
            // The one form that survives is a UTC time such as 20260310T170000Z: 8 digits, T, 6
            // digits and Z make 16 characters. A date alone has 8, and a local time has 15 and no
            // Z.
            if (v.size() != 16 || !v.endsWith(u'Z')) {
                return true;
            }
        }
    }
    return false;
}

// How the stored text reads.
struct Reading {
    std::optional<RecurrenceRule> rule;  // none: nothing readable
    bool lossy = false;
};

// The two members together tell three cases apart: a rule without loss can be edited, anything
// lossy is read-only, and no rule without loss means the text is absent or holds no FREQ, so an
// edit may write a fresh rule over it.
Reading read(const std::optional<QString>& text) {
    if (!hasText(text)) {
        return {};
    }
    // The string view passed to the parser only borrows these bytes, so they need a named array
    // that lives through the call.
    const QByteArray utf8 = text->toUtf8();
    const auto components = corvanta_core::parse_recurrence_rule(
        std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    if (!components) {
        // A FREQ the core does not step is a rule all the same: keep it untouched.
        return {std::nullopt, text->contains(QStringLiteral("FREQ="), Qt::CaseInsensitive)};
    }
    auto rule = RecurrenceRule::fromComponents(*components);
    if (!rule) {
        // The core understood the text but the editor's rule type cannot hold it. Marking it lossy
        // keeps the default rule shown in its place from being written over it.
        return {std::nullopt, true};
    }
    // Each test catches a different loss: parts the core dropped while parsing, a rule that cannot
    // be turned back into components, and dates that would change when printed.
    const bool lossy = !components->dropped_components.empty() || !rule->coreComponents() ||
                       reprintMovesADate(*text);
    return {rule, lossy};
}

// May give none: `shownRule` then takes Monday, while `setFrequency` leaves the days empty.
std::optional<Weekday> startWeekday(const Activity& activity, const Calendar& calendar) {
    return recurrenceWeekdayFromCalendar(calendar.weekday(activity.startTime));
}

// What the fields show: the stored rule; for an unreadable text the default rule; without a
// rule a weekly one on the start's weekday (Monday when it has none).
RecurrenceRule shownRule(const Activity& activity, const Reading& reading,
                         const Calendar& calendar) {
    // A lossy rule that could still be read is shown too, so the read-only fields carry its own
    // frequency and interval and not the default ones.
    if (reading.rule) {
        return *reading.rule;
    }
    RecurrenceRule rule = defaultRule();
    if (!hasText(activity.recurrenceRule)) {
        rule.byday = {startWeekday(activity, calendar).value_or(Weekday::mo)};
    }
    return rule;
}

// The activity with `rule` stored, or unchanged when the edit left the shown rule as it was.
std::expected<Activity, QString> written(Activity activity, const RecurrenceRule& shown,
                                         const RecurrenceRule& rule) {
    // The comparison is with the shown rule, not the stored text. An activity without a rule
    // therefore stays without one when the edit ends on the default already on screen, and stored
    // text is not reprinted for nothing.
    if (rule == shown) {
        return activity;
    }
    const auto components = rule.coreComponents();
    if (!components) {
        return std::unexpected(QStringLiteral("This repeat rule cannot be stored."));
    }
    // The whole text is replaced by the core's print of the rule, so whatever the rule does not
    // hold would vanish here. That is why lossy rules are turned away in `editable` first.
    activity.recurrenceRule =
        QString::fromStdString(corvanta_core::recurrence_rule_to_string(*components));
    return activity;
}

// The rule an edit starts from, or why the editor may not write.
std::expected<RecurrenceRule, QString> editable(const Activity& activity,
                                                const Calendar& calendar) {
    // Every field edit has to pass here before it changes anything; the returned rule is also the
    // one `written` later compares against.
    const Reading r = read(activity.recurrenceRule);
    if (r.lossy) {
        return std::unexpected(kLossyNote);
    }
    return shownRule(activity, r, calendar);
}

// ---- the words of a rule

constexpr std::array<std::pair<const char*, const char*>, 7> kDays = {{{"MO", "Monday"},
                                                                       {"TU", "Tuesday"},
                                                                       {"WE", "Wednesday"},
                                                                       {"TH", "Thursday"},
                                                                       {"FR", "Friday"},
                                                                       {"SA", "Saturday"},
                                                                       {"SU", "Sunday"}}};

// Indexed by month number minus one, so callers must have checked the range 1 to 12.
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};

// "A", "A and B", "A, B and C".
QString joined(const QStringList& items, const QString& last) {
    // An empty list gives an empty string and a single item comes back without the joining word,
    // so the code below can count on at least two items.
    if (items.size() <= 1) {
        return items.value(0);
    }
    return QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", ")) + u' ' + last +
           u' ' + items.back();
}

// 1st, 2nd, 3rd, 4th, 11th, 21st ...
QString numeral(int n) {
    // The last two digits are tested before the last one, otherwise 11 would become 11st. 112
    // leaves 12 and gets th, while 121 leaves 21 and gets st.
    const int tens = n % 100;
    const int ones = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th"
                         : ones == 1              ? "st"
                         : ones == 2              ? "nd"
                         : ones == 3              ? "rd"
                                                  : "th";
    return QString::number(n) + QLatin1String(suffix);
}

// first ... fifth, last, second to last, 20th, 6th to last.
QString ordinal(int n) {
    static constexpr std::array<const char*, 5> kWords = {"first", "second", "third", "fourth",
                                                          "fifth"};
    if (n == -1) {
        return QStringLiteral("last");
    }
    // `n` must not be 0, since the table is read at magnitude minus one; the callers pass numbers
    // from `position`, which rejects 0. For -2 the magnitude is 2, giving "second to last".
    const int magnitude = n < 0 ? -n : n;
    const QString word = magnitude <= 5
                             ? QString::fromLatin1(kWords[static_cast<size_t>(magnitude - 1)])
                             : numeral(magnitude);
    return n < 0 ? word + QStringLiteral(" to last") : word;
}

// Codes are matched in upper case only; `words` raises its lists to upper case before asking.
std::optional<QString> dayName(const QString& code) {
    for (const auto& [c, name] : kDays) {
        if (code == QLatin1String(c)) {
            return QString::fromLatin1(name);
        }
    }
    return std::nullopt;
}

// A whole number in [-limit, limit] without 0.
std::optional<int> position(const QString& text, int limit) {
    // Text that is empty, not a number or too large for an int leaves `ok` false and is refused
    // like an out-of-range number.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n == 0 || n > limit || n < -limit) {
        return std::nullopt;
    }
    return n;
}

// The date of an UNTIL or EXDATE value: a date as written, a UTC time in the calendar's zone.
std::optional<QString> dateText(const QString& value, const Calendar& calendar) {
    const QString v = value.section(u':', -1).trimmed();
    QDate date;
    if (v.size() == 8) {
        date = QDate::fromString(v, QStringLiteral("yyyyMMdd"));
    } else if (v.size() >= 15 && v.at(8) == u'T') {
        // Only the first 15 characters are parsed, which leaves out a closing Z; the Z is looked
        // at separately to decide whether the time is UTC.
        QDateTime at = QDateTime::fromString(v.left(15), QStringLiteral("yyyyMMdd'T'HHmmss"));
        if (v.endsWith(u'Z') && at.isValid()) {
            // First the digits are declared to be UTC, then converted; the reverse would shift
            // them from the wrong zone. 20260310T233000Z in Berlin becomes 00:30 on the next day,
            // so the words say March 11, 2026.
            at.setTimeZone(QTimeZone::utc());
            at = at.toTimeZone(calendar.timeZone);
        }
        date = at.date();
    }
    if (!date.isValid()) {
        return std::nullopt;
    }
    // The month in the words' language.
    return QLocale::c().toString(date, QStringLiteral("MMMM d, yyyy"));
}

// The words, or none when the text holds a part they do not cover.
std::optional<QString> words(const QString& text, const Calendar& calendar) {
    // All components are collected before any wording starts, so the sentence has the same order
    // whatever the order in the text: frequency, days, months, count, end, exceptions.
    QString frequency;
    qint64 interval = 1;
    QStringList byday, bymonthday, bymonth, bysetpos, exdates;
    std::optional<QString> count, until;
    for (const QString& piece : pieces(text)) {
        const QString key = piece.section(u'=', 0, 0).trimmed().toUpper();
        const QString value = piece.section(u'=', 1).trimmed();
        const QStringList list = value.toUpper().split(u',', Qt::SkipEmptyParts);
        if (key == QLatin1String("FREQ")) {
            frequency = value.toUpper();
        } else if (key == QLatin1String("INTERVAL")) {
            bool ok = false;
            interval = value.toLongLong(&ok);
            if (!ok || interval < 1) {
                return std::nullopt;
            }
        } else if (key == QLatin1String("BYDAY")) {
            byday = list;
        } else if (key == QLatin1String("BYMONTHDAY")) {
            bymonthday = list;
        } else if (key == QLatin1String("BYMONTH")) {
            bymonth = list;
        } else if (key == QLatin1String("BYSETPOS")) {
            bysetpos = list;
        } else if (key == QLatin1String("COUNT")) {
            count = value;
        } else if (key == QLatin1String("UNTIL")) {
            until = value;
        } else if (key == QLatin1String("EXDATE")) {
            // EXDATE may occur more than once, so its dates are appended where the other lists are
            // replaced. What stands before the last colon, such as a TZID, is cut off before
            // splitting.
            exdates << value.section(u':', -1).split(u',', Qt::SkipEmptyParts);
        } else if (key != QLatin1String("WKST")) {
            // BYYEARDAY, BYWEEKNO, BYHOUR ...: not said in words.
            return std::nullopt;
        }
    }
    // Wider than the four frequencies the editor offers: an hourly rule is read-only there but can
    // still be summed up as "Every hour".
    static const std::array<std::pair<const char*, const char*>, 7> kUnits = {
        {{"DAILY", "day"},
         {"WEEKLY", "week"},
         {"MONTHLY", "month"},
         {"YEARLY", "year"},
         {"HOURLY", "hour"},
         {"MINUTELY", "minute"},
         {"SECONDLY", "second"}}};
    QString unit;
    for (const auto& [f, u] : kUnits) {
        if (frequency == QLatin1String(f)) {
            unit = QString::fromLatin1(u);
        }
    }
    // A missing or unknown FREQ ends here, since no sentence can be built without a unit.
    if (unit.isEmpty()) {
        return std::nullopt;
    }
    QString out = interval == 1 ? QStringLiteral("Every ") + unit
                                : QStringLiteral("Every %1 %2s").arg(interval).arg(unit);

    static const QRegularExpression dayItem(QStringLiteral("^([+-]?\\d{1,2})?([A-Z]{2})$"));
    QStringList on;
    if (!bysetpos.isEmpty()) {
        // The nth of the days the other parts give in each period: only over plain weekdays.
        if (byday.isEmpty() || !bymonthday.isEmpty()) {
            return std::nullopt;
        }
        QStringList names;
        QStringList codes;
        for (const QString& item : byday) {
            const auto name = dayName(item.trimmed());
            if (!name) {
                return std::nullopt;
            }
            names << *name;
            codes << item.trimmed();
        }
        // Sorting makes the comparison independent of the order written, which is why the sets
        // below are listed alphabetically. BYDAY=MO,TU,WE,TH,FR with BYSETPOS=-1 becomes "the last
        // weekday".
        std::sort(codes.begin(), codes.end());
        const QString set = codes == QStringList{"FR", "MO", "TH", "TU", "WE"}
                                ? QStringLiteral("weekday")
                            : codes == QStringList{"SA", "SU"} ? QStringLiteral("weekend day")
                            : codes.size() == 7                ? QStringLiteral("day")
                                                : joined(names, QStringLiteral("or"));
        QStringList positions;
        for (const QString& p : bysetpos) {
            const auto n = position(p, 366);
            if (!n) {
                return std::nullopt;
            }
            positions << ordinal(*n);
        }
        on << QStringLiteral("the ") + joined(positions, QStringLiteral("and")) + u' ' + set;
    } else {
        // Given together, the two parts narrow each other: BYDAY=FR with BYMONTHDAY=13 means a
        // Friday the 13th. Joining them with "and" would say something else, so no words are
        // given.
        if (!byday.isEmpty() && !bymonthday.isEmpty()) {
            return std::nullopt;
        }
        // In a month or year a bare weekday falls several times, so it reads "every Tuesday"; in a
        // weekly rule plain "Tuesday" is enough.
        const bool withinPeriod =
            frequency == QLatin1String("MONTHLY") || frequency == QLatin1String("YEARLY");
        for (const QString& item : byday) {
            const auto match = dayItem.match(item.trimmed());
            const auto name = match.hasMatch() ? dayName(match.captured(2)) : std::nullopt;
            if (!name) {
                return std::nullopt;
            }
            if (match.captured(1).isEmpty()) {
                on << (withinPeriod ? QStringLiteral("every ") + *name : *name);
            } else {
                // With a number the item names one such weekday in the period:
                // FREQ=MONTHLY;BYDAY=2TU ends as "Every month on the second Tuesday".
                const auto n = position(match.captured(1), 53);
                if (!n) {
                    return std::nullopt;
                }
                on << QStringLiteral("the ") + ordinal(*n) + u' ' + *name;
            }
        }
        for (const QString& item : bymonthday) {
            const auto n = position(item, 31);
            if (!n) {
                return std::nullopt;
            }
            // Negative days count from the end of the month: 15 reads "the 15th", -1 "the last
            // day" and -2 "the second to last day".
            on << (*n > 0 ? QStringLiteral("the ") + numeral(*n)
                          : QStringLiteral("the ") + ordinal(*n) + QStringLiteral(" day"));
        }
    }
    if (!on.isEmpty()) {
        out += QStringLiteral(" on ") + joined(on, QStringLiteral("and"));
    }
    if (!bymonth.isEmpty()) {
        QStringList months;
        for (const QString& m : bymonth) {
            const auto n = position(m, 12);
            // `position` lets negative numbers through, but a month has no count from the end and
            // would index before the table.
            if (!n || *n < 0) {
                return std::nullopt;
            }
            months << QString::fromLatin1(kMonths[static_cast<size_t>(*n - 1)]);
        }
        out += QStringLiteral(" in ") + joined(months, QStringLiteral("and"));
    }
    if (count) {
        bool ok = false;
        const qint64 n = count->toLongLong(&ok);
        if (!ok || n < 1) {
            return std::nullopt;
        }
        out += n == 1 ? QStringLiteral(", once") : QStringLiteral(", %1 times").arg(n);
    }
    if (until) {
        const auto date = dateText(*until, calendar);
        if (!date) {
            return std::nullopt;
        }
        out += QStringLiteral(", until ") + *date;
    }
    if (exdates.size() == 1) {
        const auto date = dateText(exdates.front(), calendar);
        if (!date) {
            return std::nullopt;
        }
        out += QStringLiteral(", except ") + *date;
    } else if (exdates.size() > 1) {
        // Several left-out dates are only counted, not parsed or listed, which keeps the summary
        // short.
        out += QStringLiteral(", except on %1 dates").arg(exdates.size());
    }
    return out;
}

}  // namespace

QStringList presetKeys() {
    QStringList out;
    for (const RecurrencePreset& p : RecurrencePreset::allCases()) {
        out << p.rawValue();
    }
    return out;
}

// An unknown key gives an empty label, not an error.
QString presetLabel(const QString& preset) {
    const auto p = RecurrencePreset::fromRawValue(preset);
    return p ? p->label() : QString();
}

QString presetOf(const Activity& activity) {
    return RecurrencePreset::forActivity(activity).rawValue();
}

QString intervalUnit(Frequency frequency, qint64 interval) {
    const bool one = interval == 1;
    switch (frequency) {
        case Frequency::daily:
            return one ? QStringLiteral("day") : QStringLiteral("days");
        case Frequency::weekly:
            return one ? QStringLiteral("week") : QStringLiteral("weeks");
        case Frequency::monthly:
            return one ? QStringLiteral("month") : QStringLiteral("months");
        case Frequency::yearly:
            return one ? QStringLiteral("year") : QStringLiteral("years");
    }
    return {};
}

// Always yields a sentence: when `words` gives up, the raw components are shown without the RRULE:
// prefix, for example "Repeats by the rule FREQ=YEARLY;BYYEARDAY=100".
QString describe(const QString& ruleText, const Calendar& calendar) {
    if (const auto said = words(ruleText, calendar)) {
        return *said;
    }
    return QStringLiteral("Repeats by the rule ") + pieces(ruleText).join(u';');
}

State state(const Activity& activity, const Calendar& calendar, bool opened) {
    State s;
    s.preset = presetOf(activity);
    // Choosing Custom changes nothing in the activity, so its preset alone could not open the
    // fields; `opened` carries that choice. It also keeps them open when an edit there produces a
    // rule that matches a named preset.
    s.showsEditor = opened || s.preset == QStringLiteral("custom");
    const Reading r = read(activity.recurrenceRule);
    s.readOnly = r.lossy;
    if (r.lossy) {
        s.readOnlyNote = kLossyNote;
    }
    // A count, an end or left-out dates have no field in this state, so an editable rule with one
    // of them gets the summary as well. Both conditions imply that text is present, which makes
    // the dereference below valid.
    if (r.lossy || (r.rule && (r.rule->count || r.rule->until || !r.rule->exdates.empty()))) {
        s.summary = describe(*activity.recurrenceRule, calendar);
    }
    // The fields are filled for a read-only rule too; `readOnly` tells the panel not to accept
    // changes in them.
    const RecurrenceRule rule = shownRule(activity, r, calendar);
    s.frequency = rule.frequency;
    s.interval = rule.interval;
    s.days = rule.byday;
    s.intervalUnit = intervalUnit(s.frequency, s.interval);
    return s;
}

std::expected<Activity, QString> choosePreset(const Activity& activity, const QString& preset) {
    Activity out = activity;
    // Clearing the value, not storing empty text, is what marks the activity as not repeating.
    if (preset == QStringLiteral("none")) {
        out.recurrenceRule.reset();
        return out;
    }
    if (preset == QStringLiteral("custom")) {
        // Only the fields open; the first change in them writes.
        return out;
    }
    const auto named = RecurrencePreset::fromRawValue(preset);
    // An unknown key and a known preset without a rule text of its own both fall through to the
    // error.
    if (const auto rule = named ? named->ruleText() : std::nullopt) {
        out.recurrenceRule = *rule;
        return out;
    }
    return std::unexpected(QStringLiteral("Unknown repeat preset."));
}

std::expected<Activity, QString> setFrequency(const Activity& activity, Frequency frequency,
                                              const Calendar& calendar) {
    const auto base = editable(activity, calendar);
    if (!base) {
        return std::unexpected(base.error());
    }
    if (base->frequency == frequency) {
        // The frequency shown already: its days and left-out dates stay.
        return activity;
    }
    RecurrenceRule rule = *base;
    rule.frequency = frequency;
    // Days are kept only for a weekly rule. From FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH a change to
    // monthly stores FREQ=MONTHLY;INTERVAL=2; changing back to weekly then starts from the start's
    // weekday, not from the old pair.
    if (frequency == Frequency::weekly) {
        if (rule.byday.empty()) {
            if (const auto day = startWeekday(activity, calendar)) {
                rule.byday = {*day};
            }
        }
    } else {
        rule.byday.clear();
    }
    rule.interval = std::max<qint64>(rule.interval, 1);
    // Left-out dates were picked from the old rhythm and go with it; a count or an end date stays
    // in the rule.
    rule.exdates.clear();
    return written(activity, *base, rule);
}

std::expected<Activity, QString> setInterval(const Activity& activity, qint64 interval,
                                             const Calendar& calendar) {
    // Checked before the rule is read, so a number out of range gets this message even when the
    // rule is read-only.
    if (interval < kMinInterval || interval > kMaxInterval) {
        return std::unexpected(QStringLiteral("Repeat every 1 to 999."));
    }
    const auto base = editable(activity, calendar);
    if (!base) {
        return std::unexpected(base.error());
    }
    RecurrenceRule rule = *base;
    rule.interval = interval;
    return written(activity, *base, rule);
}

std::expected<Activity, QString> toggleWeekday(const Activity& activity, Weekday day,
                                               const Calendar& calendar) {
    const auto base = editable(activity, calendar);
    if (!base) {
        return std::unexpected(base.error());
    }
    RecurrenceRule rule = *base;
    if (rule.byday.contains(day)) {
        // The last selected day cannot be switched off, so an edit never empties the set. With
        // only TU set, pressing it again leaves the rule as shown and `written` hands back the
        // activity unchanged.
        if (rule.byday.size() > 1) {
            rule.byday.erase(day);
        }
    } else {
        rule.byday.insert(day);
    }
    // An interval below 1 in the base rule is raised here, so a day edit does not store it again.
    rule.interval = std::max<qint64>(rule.interval, 1);
    return written(activity, *base, rule);
}

}  // namespace corvanta::desktop::RecurrenceEditor
