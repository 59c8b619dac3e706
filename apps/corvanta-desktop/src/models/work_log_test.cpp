/*
 * Covers the strict RFC 3339 parser, the lenient dates of a work log, the fields that make reading
 * fail, and the writer. The table-driven tests put one value into a minimal record, or remove one
 * key from it, and read the result with a fixed now. That keeps the outcome independent of the
 * clock.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "models/work_log.hpp"

using namespace corvanta::desktop;

namespace {

// Later than the dates used in the tables, so a fallback to now cannot be taken for a parsed
// value.
constexpr Instant kNow{1'800'000'000.0};

// Carries the two required ids and both bookkeeping dates; the optional fields are absent until a
// row adds one.
QJsonObject base() {
    return QJsonDocument::fromJson(R"({"id": "11111111-1111-1111-1111-111111111111",
        "activity_id": "22222222-2222-2222-2222-222222222222",
        "created_at": 1600000000, "updated_at": 1600000001})")
        .object();
}

}  // namespace

class WorkLogTest : public QObject {
    Q_OBJECT

  private slots:
    void rfc3339_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");  // -1 for none
        QTest::newRow("utc") << "2023-11-14T22:13:20Z" << 1700000000.0;
        // Local time minus the offset: 00:13:20 on the 15th less two hours is 22:13:20 on the
        // 14th, the same instant as the row above.
        QTest::newRow("offset") << "2023-11-15T00:13:20+02:00" << 1700000000.0;
        // A negative offset is added back: 17:13:20 plus five hours is 22:13:20.
        QTest::newRow("negative offset") << "2023-11-14T17:13:20-05:00" << 1700000000.0;
        QTest::newRow("lower-case separators") << "2023-11-14t22:13:20z" << 1700000000.0;
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << 1709164800.0;
        // The parser takes whole seconds, so even a valid fraction gives nothing.
        QTest::newRow("fractional seconds") << "2023-11-14T22:13:20.5Z" << -1.0;
        QTest::newRow("no zone") << "2023-11-14T22:13:20" << -1.0;
        QTest::newRow("date only") << "2023-11-14" << -1.0;
        QTest::newRow("digits") << "1700000000" << -1.0;
        // The date is checked against the calendar: 2023 has no 29 February, while 2024 in the row
        // above does.
        QTest::newRow("no leap day") << "2023-02-29T00:00:00Z" << -1.0;
        QTest::newRow("offset without colon") << "2023-11-14T22:13:20+0200" << -1.0;
    }
    void rfc3339() {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        const auto t = parseRfc3339(text);
        // None is mapped to -1 so that one column can hold both outcomes; a row could therefore
        // not expect the instant one second before 1970.
        QCOMPARE(t ? t->secondsSince1970 : -1.0, seconds);
    }

    void dates_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");  // undefined removes the key
        QTest::addColumn<double>("seconds");    // -1 for none
        const QJsonValue removed(QJsonValue::Undefined);
        QTest::newRow("start text")
            << "started_at" << QJsonValue("2023-11-14T22:13:20Z") << 1700000000.0;
        QTest::newRow("start fractional text")
            << "started_at" << QJsonValue("2023-11-14T22:13:20.000Z") << -1.0;
        // Zero is a real instant, the start of 1970, and must not be confused with an absent date.
        QTest::newRow("start zero") << "started_at" << QJsonValue(0) << 0.0;
        // Digits count as seconds when they are a JSON number, not when they are text.
        QTest::newRow("start digits text") << "started_at" << QJsonValue("1700000000") << -1.0;
        QTest::newRow("start boolean") << "started_at" << QJsonValue(true) << -1.0;
        QTest::newRow("end missing") << "ended_at" << removed << -1.0;
        QTest::newRow("end null") << "ended_at" << QJsonValue() << -1.0;
        QTest::newRow("created missing") << "created_at" << removed << kNow.secondsSince1970;
        QTest::newRow("created not a date")
            << "created_at" << QJsonValue("soon") << kNow.secondsSince1970;
        QTest::newRow("updated null") << "updated_at" << QJsonValue() << kNow.secondsSince1970;
        // A JSON number keeps its fraction, unlike the text form.
        QTest::newRow("updated number") << "updated_at" << QJsonValue(5.5) << 5.5;
    }
    void dates() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(double, seconds);
        QJsonObject o = base();
        if (value.isUndefined()) {
            // The minimal record has no ended_at, so removing it changes nothing and the row tests
            // plain absence.
            o.remove(key);
        } else {
            o.insert(key, value);
        }
        const auto log = readWorkLog(o, JsonCoder{}, kNow);
        // Holds for each row: a bad date costs the date, not the record.
        QVERIFY(log.has_value());
        // The required dates are wrapped in an optional so that the four branches have one type.
        const std::optional<Instant> got = key == u"started_at"   ? log->startedAt
                                           : key == u"ended_at"   ? log->endedAt
                                           : key == u"created_at" ? std::optional(log->createdAt)
                                                                  : std::optional(log->updatedAt);
        QCOMPARE(got ? got->secondsSince1970 : -1.0, seconds);
    }

    void failures_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("ok");
        const QJsonValue removed(QJsonValue::Undefined);
        QTest::newRow("no activity") << "activity_id" << removed << false;
        QTest::newRow("id null") << "id" << QJsonValue() << false;
        QTest::newRow("no session") << "focus_session_id" << removed << true;
        // Optional means that the key may be absent; a value that is present still has to be well
        // formed.
        QTest::newRow("session not a UUID") << "focus_session_id" << QJsonValue("abc") << false;
        // Numbers are not read out of text.
        QTest::newRow("duration as text") << "duration_seconds" << QJsonValue("90") << false;
        QTest::newRow("duration") << "duration_seconds" << QJsonValue(90) << true;
        QTest::newRow("metadata as list") << "metadata" << QJsonValue(QJsonArray{1}) << false;
        QTest::newRow("description as number") << "description" << QJsonValue(1) << false;
    }
    void failures() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QJsonObject o = base();
        if (value.isUndefined()) {
            o.remove(key);
        } else {
            o.insert(key, value);
        }
        QCOMPARE(readWorkLog(o, JsonCoder{}, kNow).has_value(), ok);
    }

    void writing() {
        const auto log = readWorkLog(base(), JsonCoder{}, kNow);
        QVERIFY(log.has_value());
        QStringList keys = writeWorkLog(*log, JsonCoder{}).keys();
        // QJsonObject returns its keys sorted, so the expected list is alphabetical whatever the
        // order of writing. The absent optionals leave no key behind.
        QCOMPARE(keys, (QStringList{"activity_id", "created_at", "id", "updated_at"}));

        WorkLog full = *log;
        full.focusSessionId = QUuid::fromString(u"33333333-3333-3333-3333-333333333333");
        full.description = QStringLiteral("focus");
        full.durationSeconds = 1500;
        full.startedAt = Instant{1600000100.0};
        full.endedAt = Instant{1600001600.0};
        full.metadata = AnyMap{{QStringLiteral("ids"), AnyCodable(QJsonArray{"a", "b"})}};
        // With each field set, nothing falls back to kNow, and the copy has to match completely.
        const auto back = readWorkLog(writeWorkLog(full, JsonCoder{}), JsonCoder{}, kNow);
        QVERIFY(back.has_value());
        QVERIFY(*back == full);

        WorkLog other = full;
        // Differs in one element of a nested list, which shows that equality reaches into the
        // metadata.
        other.metadata = AnyMap{{QStringLiteral("ids"), AnyCodable(QJsonArray{"a", "c"})}};
        QVERIFY(!(other == full));
    }
};

QTEST_GUILESS_MAIN(WorkLogTest)
#include "work_log_test.moc"
