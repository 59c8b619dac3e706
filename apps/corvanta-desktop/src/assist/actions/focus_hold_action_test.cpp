#include <qcoro/qcorotask.h>
#include <QTest>

#include "assist/actions/focus_hold_action.hpp"

using namespace corvanta::desktop;

namespace {

using Created = std::expected<void, QString>;

struct FocusHoldFixture {
    QList<Activity> saved;
    QList<QPair<Activity, QUuid>> created;
    Created creation;
    bool stores = true;
    int handled = 0;
    int refreshes = 0;
    QStringList toasts;
    std::unique_ptr<FocusHoldAction> action;

    FocusHoldFixture() {
        FocusHoldAction::Environment env;
        env.saveActivity = [this](const Activity& a) {
            saved.append(a);
            return stores;
        };
        env.createInCalendar = [this](Activity a, QUuid id) -> QCoro::Task<Created> {
            created.append({a, id});
            co_return creation;
        };
        env.markHandled = [this](const AssistCardItem&) { ++handled; };
        env.refreshDeck = [this] { ++refreshes; };
        env.toast = [this](const QString& t) { toasts.append(t); };
        env.now = [] { return Instant{1'800'000'000.0}; };
        env.timeZoneId = [] { return QStringLiteral("Europe/Berlin"); };
        action = std::make_unique<FocusHoldAction>(std::move(env));
    }
    static AssistCardItem card(double start, std::optional<double> end) {
        AssistCardItem c;
        c.key = QStringLiteral("focus:1");
        c.kind = AssistCardItem::Kind::focusTime;
        c.occurredAt = Instant{start};
        if (end) {
            c.focusEndAt = Instant{*end};
        }
        return c;
    }
};

}  // namespace

class FocusHoldTest : public QObject {
    Q_OBJECT
  private slots:
    void windowGone_data() {
        QTest::addColumn<bool>("hasEnd");
        QTest::addColumn<double>("end");
        QTest::newRow("no end") << false << 0.0;
        QTest::newRow("end equals start") << true << 1000.0;
        QTest::newRow("end before start") << true << 900.0;
    }
    void windowGone() {
        QFETCH(bool, hasEnd);
        QFETCH(double, end);
        FocusHoldFixture f;
        const AssistCardItem c =
            FocusHoldFixture::card(1000, hasEnd ? std::optional(end) : std::nullopt);
        f.action->requestFocusHold(c);
        QVERIFY(f.action->pendingCard().has_value());
        f.action->holdFocusTime(c, QUuid::createUuid());
        QCOMPARE(f.toasts,
                 QStringList{QStringLiteral("That focus window is no longer available.")});
        QVERIFY(!f.action->pendingCard());
        QCOMPARE(f.refreshes, 1);
        QVERIFY(f.saved.isEmpty() && f.created.isEmpty());
        QCOMPARE(f.handled, 0);
    }

    void heldInTheApplication() {
        FocusHoldFixture f;
        const AssistCardItem c = FocusHoldFixture::card(1000, 4600);
        f.action->requestFocusHold(c);
        f.action->holdFocusTime(c, std::nullopt);
        QCOMPARE(f.saved.size(), 1);
        const Activity& e = f.saved.first();
        QVERIFY(!e.channelId);
        QCOMPARE(e.title, QStringLiteral("Focus time"));
        QCOMPARE(e.type, Activity::ActivityType::event);
        QCOMPARE(e.startTime, Instant{1000});
        QCOMPARE(e.endTime, Instant{4600});
        QCOMPARE(e.busyStatus, std::optional<QString>(QStringLiteral("busy")));
        QCOMPARE(e.sourceType, std::optional<QString>(QStringLiteral("corvanta")));
        QCOMPARE(e.timezone, std::optional<QString>(QStringLiteral("Europe/Berlin")));
        QCOMPARE(f.handled, 1);
        QCOMPARE(f.toasts, QStringList{QStringLiteral("Focus time held in Corvanta.")});
        QVERIFY(!f.action->pendingCard());
    }

    // A refused local write is said, and the card stays for another try.
    void aRefusedLocalWriteKeepsTheCard() {
        FocusHoldFixture f;
        f.stores = false;
        f.action->holdFocusTime(FocusHoldFixture::card(1000, 4600), std::nullopt);
        QCOMPARE(f.saved.size(), 1);
        QCOMPARE(f.handled, 0);
        QCOMPARE(f.toasts, QStringList{QStringLiteral(
                               "Couldn't hold focus time: It could not be saved on this device.")});
    }

    void heldInACalendar_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("handled");
        QTest::newRow("created") << false << "Focus time held." << 1;
        QTest::newRow("failed") << true << "Couldn't hold focus time: calendar is read-only" << 0;
    }
    void heldInACalendar() {
        QFETCH(bool, fails);
        QFETCH(QString, toast);
        QFETCH(int, handled);
        FocusHoldFixture f;
        if (fails) {
            f.creation = std::unexpected(QStringLiteral("calendar is read-only"));
        }
        const QUuid calendar = QUuid::createUuid();
        f.action->holdFocusTime(FocusHoldFixture::card(1000, 4600), calendar);
        QTRY_COMPARE(f.toasts, QStringList{toast});
        QCOMPARE(f.created.size(), 1);
        QCOMPARE(f.created.first().second, calendar);
        QCOMPARE(f.created.first().first.channelId, std::optional(calendar));
        QCOMPARE(f.handled, handled);
        QVERIFY(f.saved.isEmpty());
    }
};

QTEST_GUILESS_MAIN(FocusHoldTest)
#include "focus_hold_action_test.moc"
