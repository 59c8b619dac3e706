/*
 * Runs laterDate over a table of Berlin wall-clock times and compares the result as wall-clock
 * text. Working in texts keeps the expected 08:00 readable on both sides of a clock change.
 */
#include <QTest>

#include "assist/assist_deck_later_choice.hpp"

using namespace corvanta::desktop;

class LaterChoiceTest : public QObject {
    Q_OBJECT
  private slots:
    // Times are Berlin wall-clock texts; 29 March 2026 moves the clock from 02:00 to 03:00 and
    // 25 October 2026 from 03:00 back to 02:00.
    void dates_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("until");
        // The choice travels through the table as an int and is cast back in dates().
        const int tomorrow = int(AssistDeckLaterChoice::tomorrowMorning);
        const int monday = int(AssistDeckLaterChoice::nextMondayMorning);
        QTest::newRow("friday night") << tomorrow << "2026-12-18T23:30"
                                      << "2026-12-19T08:00";
        // Tomorrow means the next calendar date, so at 00:10 the morning less than eight hours
        // away is skipped.
        QTest::newRow("saturday just past midnight") << tomorrow << "2026-12-19T00:10"
                                                     << "2026-12-20T08:00";
        // Only 7.5 hours pass between these two times, because the night loses one; adding a fixed
        // duration would miss 08:00.
        QTest::newRow("into the spring change") << tomorrow << "2026-03-28T23:30"
                                                << "2026-03-29T08:00";
        // Here 21 hours pass instead of the 20 the clock suggests.
        QTest::newRow("into the autumn change") << tomorrow << "2026-10-24T12:00"
                                                << "2026-10-25T08:00";
        // This row and the next pin the boundary: 07:59 still gets the same day, 08:00 no longer
        // does.
        QTest::newRow("monday before eight") << monday << "2026-12-14T07:59"
                                             << "2026-12-14T08:00";
        QTest::newRow("monday at eight") << monday << "2026-12-14T08:00"
                                         << "2026-12-21T08:00";
        QTest::newRow("sunday evening") << monday << "2026-12-20T20:00"
                                        << "2026-12-21T08:00";
        QTest::newRow("wednesday") << monday << "2026-12-16T12:00"
                                   << "2026-12-21T08:00";
    }
    void dates() {
        QFETCH(int, choice);
        QFETCH(QString, after);
        QFETCH(QString, until);
        const QTimeZone berlin("Europe/Berlin");
        const auto at = [&berlin](const QString& text) {
            QDateTime t = QDateTime::fromString(text, Qt::ISODate);
            // Keeps the parsed date and time but reads them as Berlin time, so the result does not
            // hang on the machine's own zone.
            t.setTimeZone(berlin);
            return Instant{static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0};
        };
        const Instant got = laterDate(AssistDeckLaterChoice(choice), at(after), berlin);
        const QDateTime shown = QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(got.secondsSince1970 * 1000), berlin);
        QCOMPARE(shown.toString(QStringLiteral("yyyy-MM-ddTHH:mm")), until);
    }
};

QTEST_GUILESS_MAIN(LaterChoiceTest)
#include "assist_deck_later_choice_test.moc"
