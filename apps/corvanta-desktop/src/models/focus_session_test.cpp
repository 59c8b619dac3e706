#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "models/focus_session.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

const Instant kNow{1700000000.0};

QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

}  // namespace

class FocusSessionTest : public QObject {
    Q_OBJECT

  private slots:
    void elapsed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("duration");  // < 0: none
        QTest::addColumn<double>("updatedAgo");
        QTest::addColumn<double>("endAfterStart");  // NaN: no end
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        const auto running = int(FocusSession::Status::running);
        const auto paused = int(FocusSession::Status::paused);
        const auto completed = int(FocusSession::Status::completed);
        const auto cancelled = int(FocusSession::Status::cancelled);
        const double none = qQNaN();
        QTest::newRow("running 120 + 30") << running << 120LL << 30.9 << none << 150LL << "02:30";
        QTest::newRow("running, change in future")
            << running << 120LL << -40.0 << none << 120LL << "02:00";
        QTest::newRow("running, no duration, future")
            << running << -1LL << -40.0 << none << 0LL << "00:00";
        QTest::newRow("paused 3599") << paused << 3599LL << 5.0 << none << 3599LL << "59:59";
        QTest::newRow("paused 3600") << paused << 3600LL << 5.0 << none << 3600LL << "1:00:00";
        QTest::newRow("paused 90000") << paused << 90000LL << 5.0 << none << 90000LL << "25:00:00";
        QTest::newRow("completed, duration beats end")
            << completed << 10LL << 5.0 << 65.0 << 10LL << "00:10";
        QTest::newRow("completed from start and end")
            << completed << -1LL << 5.0 << 65.0 << 65LL << "01:05";
        QTest::newRow("cancelled, nothing") << cancelled << -1LL << 5.0 << none << 0LL << "00:00";
        QTest::newRow("end before start") << completed << -1LL << 5.0 << -75.0 << -75LL << "-1:-15";
    }
    void elapsed() {
        QFETCH(int, status);
        QFETCH(qint64, duration);
        QFETCH(double, updatedAgo);
        QFETCH(double, endAfterStart);
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        FocusSession s;
        s.status = static_cast<FocusSession::Status>(status);
        s.startedAt = Instant{kNow.secondsSince1970 - 5000};
        s.updatedAt = Instant{kNow.secondsSince1970 - updatedAgo};
        if (duration >= 0) {
            s.durationSeconds = duration;
        }
        if (!qIsNaN(endAfterStart)) {
            s.endedAt = Instant{s.startedAt.secondsSince1970 + endAfterStart};
        }
        QCOMPARE(s.elapsedSeconds(kNow), seconds);
        QCOMPARE(s.formattedElapsed(kNow), text);
    }

    void roundTrip() {
        FocusSession s;
        s.id = *parseUuid(u"11111111-2222-3333-4444-555555555555");
        s.activityId = parseUuid(u"21111111-2222-3333-4444-555555555555");
        s.status = FocusSession::Status::paused;
        s.startedAt = Instant{1700000000.5};
        s.endedAt = Instant{1700001000};
        s.durationSeconds = 900;
        s.notes = QStringLiteral("deep work");
        s.metadata = AnyMap{{QStringLiteral("sound"), AnyCodable(QJsonValue("rain"))}};
        s.createdAt = Instant{1700000000};
        s.updatedAt = Instant{1700000900};
        const QJsonObject written = writeFocusSession(s, JsonCoder{});
        QCOMPARE(written.keys(),
                 (QStringList{"activity_id", "created_at", "duration_seconds", "ended_at", "id",
                              "metadata", "notes", "started_at", "status", "updated_at"}));
        QCOMPARE(written.value("status").toString(), QStringLiteral("paused"));
        const auto back = readFocusSession(written, JsonCoder{}, Instant{0});
        QVERIFY(back && *back == s);

        FocusSession bare;
        bare.id = s.id;
        QCOMPARE(writeFocusSession(bare, JsonCoder{}).size(), 5);
    }

    void lenientReading_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");  // undefined removes the key
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("started");  // NaN: now
        QTest::addColumn<double>("ended");    // NaN: none
        const QJsonValue removed(QJsonValue::Undefined);
        const double nan = qQNaN();
        QTest::newRow("status unknown")
            << "status" << QJsonValue("done") << true << "running" << nan << nan;
        QTest::newRow("status missing") << "status" << removed << true << "running" << nan << nan;
        QTest::newRow("status Paused")
            << "status" << QJsonValue("Paused") << true << "running" << nan << nan;
        QTest::newRow("status cancelled")
            << "status" << QJsonValue("cancelled") << true << "cancelled" << nan << nan;
        QTest::newRow("status as number") << "status" << QJsonValue(1) << false << "" << nan << nan;
        QTest::newRow("started RFC 3339") << "started_at" << QJsonValue("2023-11-14T23:13:20+01:00")
                                          << true << "running" << 1700000000.0 << nan;
        QTest::newRow("started with fraction")
            << "started_at" << QJsonValue("2023-11-14T22:13:20.5Z") << true << "running" << nan
            << nan;
        QTest::newRow("started zero")
            << "started_at" << QJsonValue(0) << true << "running" << 0.0 << nan;
        QTest::newRow("started as bool")
            << "started_at" << QJsonValue(true) << true << "running" << nan << nan;
        QTest::newRow("ended not a date")
            << "ended_at" << QJsonValue("soon") << true << "running" << nan << nan;
        QTest::newRow("ended number")
            << "ended_at" << QJsonValue(1700000500.25) << true << "running" << nan << 1700000500.25;
        QTest::newRow("without id") << "id" << removed << false << "" << nan << nan;
        QTest::newRow("id braces") << "id" << QJsonValue("{11111111-2222-3333-4444-555555555555}")
                                   << false << "" << nan << nan;
        QTest::newRow("activity_id number")
            << "activity_id" << QJsonValue(5) << false << "" << nan << nan;
        QTest::newRow("duration fraction")
            << "duration_seconds" << QJsonValue(1.5) << false << "" << nan << nan;
        QTest::newRow("notes null") << "notes" << QJsonValue() << true << "running" << nan << nan;
        QTest::newRow("metadata array")
            << "metadata" << QJsonValue(QJsonArray{}) << false << "" << nan << nan;
    }
    void lenientReading() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QFETCH(QString, status);
        QFETCH(double, started);
        QFETCH(double, ended);
        QJsonObject o = parse(R"({"id": "11111111-2222-3333-4444-555555555555"})");
        if (value.isUndefined()) {
            o.remove(key);
        } else {
            o.insert(key, value);
        }
        const auto s = readFocusSession(o, JsonCoder{}, kNow);
        QCOMPARE(s.has_value(), ok);
        if (!ok) {
            return;
        }
        QCOMPARE(toText(s->status), status);
        QCOMPARE(s->startedAt.secondsSince1970, qIsNaN(started) ? kNow.secondsSince1970 : started);
        QCOMPARE(s->endedAt.has_value(), !qIsNaN(ended));
        if (s->endedAt) {
            QCOMPARE(s->endedAt->secondsSince1970, ended);
        }
        QVERIFY(s->createdAt == kNow && s->updatedAt == kNow);
    }
};

QTEST_GUILESS_MAIN(FocusSessionTest)
#include "focus_session_test.moc"
