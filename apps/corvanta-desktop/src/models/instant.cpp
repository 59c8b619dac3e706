/*
 * Converts between date text and seconds since 1970. parseCloudDate tries the fractional form,
 * then whole seconds, then a bare date; no text fits two of them. The fractional parser cuts the
 * fraction out and hands the rest to parseRfc3339, so the fields and the zone are checked in one
 * place.
 */
#include "models/instant.hpp"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <cmath>

namespace corvanta::desktop {
namespace {

// The value of `count` decimal digits at `at`, or -1.
int digits(QStringView text, qsizetype at, qsizetype count) {
    // There is no bounds check: the caller must already know that the whole range lies inside the
    // text. Only ASCII digits count, so a sign or a space gives -1.
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool charIs(QStringView text, qsizetype at, char16_t lower, char16_t upper) {
    const char16_t c = text[at].unicode();
    return c == lower || c == upper;
}

bool isDateDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// RFC 3339 with a fraction: the fraction is cut out, the rest read as a whole-second date-time.
std::optional<Instant> parseFractionalRfc3339(const QString& text) {
    // "yyyy-MM-ddTHH:mm:ss" is 19 characters; a fraction starts right after.
    constexpr qsizetype kSecondsEnd = 19;
    // The size is tested first so that the character at 19 exists.
    if (text.size() <= kSecondsEnd + 1 || text.at(kSecondsEnd) != u'.') {
        return std::nullopt;
    }
    qsizetype end = kSecondsEnd + 1;
    while (end < text.size() && isDateDigit(text.at(end))) {
        ++end;
    }
    // A dot with no digit after it is refused.
    if (end == kSecondsEnd + 1) {
        return std::nullopt;
    }
    // "2024-03-10T09:30:00.25+01:00" becomes "2024-03-10T09:30:00+01:00", and 0.25 is added back
    // below.
    const QString whole = text.left(kSecondsEnd) + text.mid(end);
    const auto base = parseRfc3339(whole);
    if (!base) {
        return std::nullopt;
    }
    // The slice keeps its dot, so ".25" reads as 0.25. It is added before 1970 as well: half a
    // second before the epoch is -1 + 0.5 = -0.5.
    const double fraction =
        QStringView(text).mid(kSecondsEnd, end - kSecondsEnd).toString().toDouble();
    return Instant{base->secondsSince1970 + fraction};
}

std::optional<Instant> parseCalendarDate(const QString& text) {
    if (text.size() != 10) {
        return std::nullopt;
    }
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        return std::nullopt;
    }
    // Where a clock change skips midnight, startOfDay gives the first moment that exists on that
    // day.
    const QDateTime midnight = date.startOfDay(QTimeZone::systemTimeZone());
    return Instant{static_cast<double>(midnight.toMSecsSinceEpoch()) / 1000.0};
}

}  // namespace

std::optional<Instant> parseCloudDate(const QString& text) {
    if (auto t = parseFractionalRfc3339(text)) {
        return t;
    }
    if (auto t = parseRfc3339(text)) {
        return t;
    }
    return parseCalendarDate(text);
}

QString formatCloudDate(Instant t) {
    // A plain cast would move times before 1970 forward: -0.5 must give -1, not 0.
    const auto seconds = static_cast<qint64>(std::floor(t.secondsSince1970));
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

std::optional<Instant> parseRfc3339(QStringView text) {
    // yyyy-mm-ddThh:mm:ss then Z or ±hh:mm
    if (text.size() != 20 && text.size() != 25) {
        return std::nullopt;
    }
    if (text[4] != u'-' || text[7] != u'-' || !charIs(text, 10, u't', u'T') || text[13] != u':' ||
        text[16] != u':') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // QDate accepts negative years, so a -1 from digits has to be caught here for the year at
    // least.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (!charIs(text, 19, u'z', u'Z')) {
            return std::nullopt;
        }
    } else {
        const char16_t sign = text[19].unicode();
        const int oh = digits(text, 20, 2);
        const int om = digits(text, 23, 2);
        if ((sign != u'+' && sign != u'-') || text[22] != u':' || oh < 0 || om < 0 || oh > 23 ||
            om > 59) {
            return std::nullopt;
        }
        offsetSeconds = (sign == u'-' ? -1 : 1) * (oh * 3600 + om * 60);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // QTime allows seconds only up to 59, so a leap second written as 60 gives nothing.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 09:30 at +01:00 is 08:30.
    const qint64 utc = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - offsetSeconds;
    return Instant{static_cast<double>(utc)};
}

}  // namespace corvanta::desktop
