// The relative time texts in a zone with daylight saving time, against ICU's calendar field
// differences taken one unit after another, around the zone's changes and a year's end.

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <QTest>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "ui/date_formats.hpp"

using namespace corvanta::desktop;

namespace {

// The reference: the largest calendar unit whose difference is not zero, as ICU counts it.
QString fieldByField(icu::Calendar& calendar, icu::RelativeDateTimeFormatter& format, Instant date,
                     Instant now, bool named) {
    // Largest unit first, since the loop stops at the first difference that is not zero. With
    // hours ahead of days, a date two days off would read as 48 hours.
    static constexpr std::array<std::pair<UCalendarDateFields, URelativeDateTimeUnit>, 7> units{{
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
        {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
        {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    }};
    UErrorCode status = U_ZERO_ERROR;
    // fieldDifference moves the calendar by the amount it returns, and the caller shares one
    // calendar among all offsets, so each call has to start by setting it to `now` again.
    calendar.setTime(now.secondsSince1970 * 1000.0, status);
    int32_t amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& [field, relative] : units) {
        // A date before `now` gives a negative amount. Only whole units count: on an ordinary day,
        // 23 hours 59 minutes gives 0 days and then 23 hours.
        amount = calendar.fieldDifference(date.secondsSince1970 * 1000.0, field, status);
        if (amount != 0) {
            unit = relative;
            break;
        }
    }
    icu::UnicodeString out;
    // For one day back, format gives a word such as "yesterday", while formatNumeric keeps the
    // number, as in "1 day ago".
    if (named) {
        format.format(amount, unit, out, status);
    } else {
        format.formatNumeric(amount, unit, out, status);
    }
    // ICU calls do nothing once `status` holds a failure, so this one check covers every call
    // above.
    return U_SUCCESS(status)
               ? QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length())
               : QString();
}

}  // namespace

class RelativeTimeTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this once, before the rows are built. Calendar::createInstance and
    // Locale::getDefault below read these defaults, and the clock times noted beside the rows hold
    // only in this zone. adoptDefault takes ownership of the zone.
    void initTestCase() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    }

    // Dates from 2.2 days before to 2.2 days after each moment, every 7 minutes and 13.25
    // seconds, and those a day, an hour or a millisecond either side of a day away.
    void sameAsFieldByField_data() {
        QTest::addColumn<double>("now");
        QTest::newRow("ordinary day") << 1'781'524'800.0;              // 2026-06-15 08:00 EDT
        QTest::newRow("before clocks go forward") << 1'772'951'400.0;  // 2026-03-08 01:30 EST
        // Thirty minutes after the row above, yet the wall clock has moved by ninety: 02:00 to
        // 03:00 does not exist on this day.
        QTest::newRow("clocks go forward") << 1'772'953'200.0;         // 2026-03-08 03:00 EDT
        // One calendar day back is 02:00 on 8 March, a time the zone skips.
        QTest::newRow("day after forward") << 1'773'036'000.0;         // 2026-03-09 02:00 EDT
        QTest::newRow("before clocks go back") << 1'793'511'000.0;     // 2026-11-01 01:30 EDT
        QTest::newRow("clocks go back") << 1'793'512'800.0;            // 2026-11-01 01:00 EST
        // The same wall time as "before clocks go back", 3600 s later.
        QTest::newRow("repeated hour") << 1'793'514'600.0;             // 2026-11-01 01:30 EST
        QTest::newRow("year's last minute") << 1'798'779'570.0;        // 2026-12-31 23:59:30 EST
        QTest::newRow("new year") << 1'798'779'600.0;                  // 2027-01-01 00:00 EST
        QTest::newRow("fraction of a second") << 1'781'524'800.375;
    }
    void sameAsFieldByField() {
        QFETCH(double, now);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
        icu::RelativeDateTimeFormatter abbreviated(icu::Locale::getDefault(), nullptr,
                                                   UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE,
                                                   status);
        icu::RelativeDateTimeFormatter words(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
        QVERIFY(U_SUCCESS(status));
        std::vector<double> offsets;
        for (double d = -2.2 * 86'400; d <= 2.2 * 86'400; d += 433.25) {
            offsets.push_back(d);
        }
        // Across a clock change a calendar day lasts 23 or 25 hours. An hour either side of 86,400
        // s gives 82,800 and 90,000 s, exactly those lengths, while the millisecond steps sit just
        // inside and just outside a 24-hour day.
        for (const double day : {-86'400.0, 86'400.0}) {
            for (const double by : {0.0, -3600.0, 3600.0, -0.001, 0.001, -1.0, 1.0}) {
                offsets.push_back(day + by);
            }
        }
        for (const double offset : offsets) {
            const Instant at{now};
            const Instant date{now + offset};
            const QString where = QStringLiteral("%1 s from now").arg(offset, 0, 'f', 3);
            if (!(offset <= 0 && offset > -60)) {
                QVERIFY2(relativeTimeString(date, at) ==
                             fieldByField(*calendar, abbreviated, date, at, false),
                         qPrintable(where + QStringLiteral(": ") + relativeTimeString(date, at)));
            }
            QVERIFY2(
                relativeNamedTimeString(date, at) == fieldByField(*calendar, words, date, at, true),
                qPrintable(where + QStringLiteral(": ") + relativeNamedTimeString(date, at)));
        }
    }
};

QTEST_GUILESS_MAIN(RelativeTimeTest)
#include "relative_time_test.moc"
