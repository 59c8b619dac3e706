/*
 * Drives the briefing service through whole mornings with a clock set by hand, scripted cards and
 * a notification center that records what it is given. A fixture wires these to a real service and
 * a scratch settings file. Tests set the cards, quiet hours or switches, evaluate at a Berlin
 * time, then check the recorded notifications and the stored day. No event loop has to run,
 * because the scripted deck answers inside the call unless a test holds it back.
 */
#include <QTemporaryDir>
#include <QTest>

#include "ai/briefing/morning_briefing.hpp"
#include "live/scheduler.hpp"
#include "models/display/time_of_day.hpp"
#include "notifications/notification_delivery.hpp"

using namespace corvanta::desktop;

namespace {

// A fixed zone keeps day keys and clock times the same on machines in other zones.
const Calendar kBerlin{QTimeZone("Europe/Berlin"), 2};

// The result is dereferenced unchecked, so pass a date and time that exist in Berlin.
Instant berlin(int y, int mo, int d, int h, int mi, int s = 0) {
    return *kBerlin.instant(QDate(y, mo, d), QTime(h, mi, s));
}

// Records requests and completes each one immediately with nullopt. Removals do nothing, so the
// size of added is the count of all posts since the fixture was made.
class RecordingCenter final : public NotificationCenter {
  public:
    void add(const NotificationRequest& r, Completion done) override {
        added.append(r);
        done(std::nullopt);
    }
    void removePending(const QStringList&) override {}
    void removeDelivered(const QStringList&) override {}
    QList<NotificationRequest> pendingRequests() const override { return {}; }
    QList<NotificationRequest> deliveredRequests() const override { return added; }
    // Replaces the former list, so a test sees what was set last.
    void setCategories(const QList<NotificationCategory>& c) override { categories = c; }
    QList<NotificationRequest> added;
    QList<NotificationCategory> categories;
};

// The deck answers when the test says so (or at once).
class ScriptedSources final : public MorningBriefingSources {
  public:
    // Counts the call before answering, so a test can prove the deck was not read. When held, the
    // callback is kept and the service sees a refresh still under way.
    void refreshDeck(std::function<void(QList<BriefingCard>)> done) override {
        ++refreshes;
        if (holdRefresh) {
            held.append(std::move(done));
        } else {
            done(cards);
        }
    }
    std::optional<BriefingAdvisory> advisory() const override { return travel; }
    // The end is exclusive: with quietUntil at 09:00, 08:59 is quiet and 09:00 is not. Unset means
    // no quiet hours.
    bool isWithinQuietHours(Instant at) const override { return quietUntil && at < *quietUntil; }
    // The list is moved out first, so a callback that starts another refresh cannot change the
    // list being walked. The cards handed over are those set now, not those at the time of the
    // request.
    void release() {
        auto waiting = std::move(held);
        for (auto& done : waiting) {
            done(cards);
        }
    }
    QList<BriefingCard> cards;
    std::optional<BriefingAdvisory> travel;
    std::optional<Instant> quietUntil;
    bool holdRefresh = false;
    QList<std::function<void(QList<BriefingCard>)>> held;
    int refreshes = 0;
};

// Member order matters. The service is declared last and so destroyed first, while the delivery,
// center and scheduler it relies on still exist; the scratch folder is declared first and outlives
// the settings that write into it.
struct BriefingFixture {
    BriefingFixture() {
        settings =
            std::make_shared<QSettings>(scratch.path() + "/defaults.ini", QSettings::IniFormat);
        MorningBriefingService::Environment env;
        env.sources = sources;
        env.delivery = &delivery;
        env.settings = settings;
        // Captures this, so a fixture must stay where it was built and not be copied or moved.
        env.now = [this] { return clock; };
        env.calendar = [] { return kBerlin; };
        service = std::make_unique<MorningBriefingService>(std::move(env));
    }
    // Sets the clock to the evaluated time as well, because the service asks its own clock for
    // quiet hours. The flag is shared, not a local reference, since a held callback may set it
    // after this function has returned.
    void at(Instant when) {
        clock = when;
        auto ended = std::make_shared<bool>(false);
        service->evaluate(when, [ended] { *ended = true; });
        // An evaluation must have ended by now, whether it posted or not, unless the deck is being
        // held back.
        QVERIFY(*ended || sources->holdRefresh);
    }
    // Reads the stored key directly; empty text means the day is still open.
    [[nodiscard]] QString resolved() const {
        return settings->value("morningBriefingLastResolvedDay").toString();
    }

    QTemporaryDir scratch;
    std::shared_ptr<QSettings> settings;
    RecordingCenter center;
    ManualScheduler scheduler;
    NotificationDelivery delivery{center, scheduler};
    std::shared_ptr<ScriptedSources> sources = std::make_shared<ScriptedSources>();
    Instant clock;
    std::unique_ptr<MorningBriefingService> service;
};

// Kinds are the deck's raw texts, as the application hands them over.
BriefingCard card(const char* key, const char* title, const char* kind = "catch_up") {
    return {QString::fromLatin1(key), QString::fromLatin1(title), QString::fromLatin1(kind)};
}

}  // namespace

// Each test builds its own fixture, so no stored day or switch carries over from one case to the
// next.
class MorningBriefingTest : public QObject {
    Q_OBJECT

  private slots:
    void threeCardsAtTheHour() {
        BriefingFixture f;
        f.sources->cards = {card("k1", "Reply to Ana"), card("k2", "B"), card("k3", "C")};
        // 08:30 is the default time, 510 minutes, as no minutes are stored. It also shows that the
        // window includes its first minute.
        f.at(berlin(2026, 3, 3, 8, 30));
        QCOMPARE(f.center.added.size(), 1);
        const NotificationRequest& r = f.center.added.first();
        QCOMPARE(r.identifier, QStringLiteral("corvanta.briefing.2026-03-03"));
        QCOMPARE(r.title, QStringLiteral("Good morning — 3 need your attention"));
        // With several cards the title holds the count, so the top card's title moves to the body.
        QCOMPARE(r.body, QStringLiteral("Reply to Ana"));
        QCOMPARE(r.categoryIdentifier, QStringLiteral("CORVANTA_BRIEFING"));
        QCOMPARE(r.userInfo.value("type").toString(), QStringLiteral("morning_briefing"));
        QCOMPARE(r.userInfo.value("topCardKey").toString(), QStringLiteral("k1"));
        // No trigger is set on the request.
        QVERIFY(!r.trigger);
        QCOMPARE(f.resolved(), QStringLiteral("2026-03-03"));
        // Later ticks that day post nothing more.
        f.at(berlin(2026, 3, 3, 9, 0));
        // At 09:00 the window is still open and the cards are still there; the stored day is what
        // stops a second post.
        QCOMPARE(f.center.added.size(), 1);
    }

    // Checks the wording without a running service, since briefingRequest() is static. The cases
    // cover none, one and two cards, with and without advice, and both kinds that offer Done.
    void contentTable() {
        const BriefingAdvisory advice{berlin(2026, 3, 3, 9, 15), QStringLiteral("Dentist")};
        // The expected time goes through the same formatter as the service, so the test does not
        // depend on how a time is written.
        const QString leave = QStringLiteral("Leave by ") + timeOfDayText(QTime(9, 15)) +
                              QStringLiteral(" for Dentist");
        struct Case {
            const char* name;
            QList<BriefingCard> cards;
            std::optional<BriefingAdvisory> advisory;
            QString title;
            QString body;
            QString category;
        };
        for (const Case& c : {
                 Case{"one card",
                      {card("k", "Only one")},
                      std::nullopt,
                      "Only one",
                      "",
                      "CORVANTA_BRIEFING"},
                 Case{"one card and advice",
                      {card("k", "Only one", "lingering_task")},
                      advice,
                      "Only one",
                      leave,
                      "CORVANTA_BRIEFING_DONE"},
                 Case{"advice only",
                      {},
                      advice,
                      "Good morning — 0 need your attention",
                      leave,
                      "CORVANTA_BRIEFING"},
                 Case{"two cards",
                      {card("a", "Top", "overdue_checkin"), card("b", "Next")},
                      advice,
                      "Good morning — 2 need your attention",
                      "Top · " + leave,
                      "CORVANTA_BRIEFING_DONE"},
             }) {
            const auto r = MorningBriefingService::briefingRequest(
                c.cards, c.advisory, berlin(2026, 3, 3, 8, 30), kBerlin);
            QCOMPARE(r.title, c.title);
            QCOMPARE(r.body, c.body);
            QVERIFY2(r.categoryIdentifier == c.category, c.name);
        }
    }

    void windowQuietAndSwitches() {
        {
            // All clear: nothing posted, the day resolved.
            BriefingFixture f;
            // The first decision assumes one card and lets the refresh go ahead. The real answer,
            // no cards and no advice, then turns it into an all-clear skip.
            f.at(berlin(2026, 3, 3, 8, 30));
            QVERIFY(f.center.added.isEmpty());
            QCOMPARE(f.resolved(), QStringLiteral("2026-03-03"));
        }
        {
            // Started at 14:00: missed without reading the deck.
            BriefingFixture f;
            f.sources->cards = {card("k", "T")};
            // The window runs four hours from 08:30 to 12:30, so 14:00 is past it.
            f.at(berlin(2026, 3, 3, 14, 0));
            QVERIFY(f.center.added.isEmpty());
            QCOMPARE(f.sources->refreshes, 0);
            QCOMPARE(f.resolved(), QStringLiteral("2026-03-03"));
        }
        {
            // Quiet until 09:00: the first tick at or after 09:00 posts.
            BriefingFixture f;
            f.sources->cards = {card("k", "T")};
            f.sources->quietUntil = berlin(2026, 3, 3, 9, 0);
            f.at(berlin(2026, 3, 3, 8, 59));
            QVERIFY(f.center.added.isEmpty());
            // Waiting must leave the day open, or the evaluation at 09:00 would find it resolved
            // and post nothing.
            QVERIFY(f.resolved().isEmpty());
            f.at(berlin(2026, 3, 3, 9, 0));
            QCOMPARE(f.center.added.size(), 1);
        }
        {
            // Quiet through 12:30: the day is skipped.
            BriefingFixture f;
            f.sources->cards = {card("k", "T")};
            f.sources->quietUntil = berlin(2026, 3, 3, 13, 0);
            // 12:29 is the last minute of the window and still waits for quiet hours to end. At
            // 12:30 the window is over, which resolves the day although it is still quiet.
            f.at(berlin(2026, 3, 3, 12, 29));
            f.at(berlin(2026, 3, 3, 12, 30));
            QVERIFY(f.center.added.isEmpty());
            QCOMPARE(f.resolved(), QStringLiteral("2026-03-03"));
        }
        {
            // A switch off: nothing read or written; on again inside the window: it posts.
            BriefingFixture f;
            f.sources->cards = {card("k", "T")};
            f.settings->setValue("morningBriefingEnabled", false);
            f.at(berlin(2026, 3, 3, 9, 0));
            // Checks for the key itself, as an empty stored value would also mean that something
            // had been written.
            QVERIFY(!f.settings->contains("morningBriefingLastResolvedDay"));
            f.settings->setValue("morningBriefingEnabled", true);
            // The first switch is on again here, so the second one alone must hold the briefing
            // back.
            f.settings->setValue("notificationsEnabled", false);
            f.at(berlin(2026, 3, 3, 9, 1));
            QVERIFY(f.center.added.isEmpty());
            // Removing the key, instead of storing true, shows that a missing switch counts as on.
            f.settings->remove("notificationsEnabled");
            f.at(berlin(2026, 3, 3, 9, 2));
            QCOMPARE(f.center.added.size(), 1);
        }
        {
            // Minutes out of range act as 00:00 and 23:59.
            BriefingFixture f;
            f.sources->cards = {card("k", "T")};
            // The service passes the stored number on unchanged; -5 is treated as 0, so the
            // briefing is due right at midnight.
            f.settings->setValue("morningBriefingMinutesFromMidnight", -5);
            f.at(berlin(2026, 3, 3, 0, 0));
            QCOMPARE(f.center.added.size(), 1);
            // A second fixture is needed, since the first has already resolved this day.
            BriefingFixture g;
            g.sources->cards = {card("k", "T")};
            // 2000 is beyond the last minute of a day, 1439, and acts as 23:59: a minute earlier
            // is too soon.
            g.settings->setValue("morningBriefingMinutesFromMidnight", 2000);
            g.at(berlin(2026, 3, 3, 23, 58));
            QVERIFY(g.center.added.isEmpty());
            g.at(berlin(2026, 3, 3, 23, 59));
            QCOMPARE(g.center.added.size(), 1);
        }
    }

    // On the day clocks go forward the briefing is at 08:30 on the clock.
    void changeDayKeepsTheClock() {
        // Berlin skips from 02:00 to 03:00 on this date. Counting 510 elapsed minutes from
        // midnight would give 09:30 on the clock, so a post at 08:30 proves that wall-clock time
        // is used.
        BriefingFixture f;
        f.sources->cards = {card("k", "T")};
        f.at(berlin(2026, 3, 29, 8, 29, 59));
        QVERIFY(f.center.added.isEmpty());
        f.at(berlin(2026, 3, 29, 8, 30));
        QCOMPARE(f.center.added.size(), 1);
    }

    // A wake and a tick in the same second, both waiting for the deck: one notification.
    void overlappingEvaluationsPostOnce() {
        BriefingFixture f;
        f.sources->cards = {card("k", "T")};
        f.sources->holdRefresh = true;
        f.at(berlin(2026, 3, 3, 8, 45));
        f.at(berlin(2026, 3, 3, 8, 45));
        // Both evaluations got past the day check, because nothing is resolved until a deck
        // arrives.
        QCOMPARE(f.sources->held.size(), 2);
        // The first callback posts and stores the day; the second reads the settings again, finds
        // today's key and does not post.
        f.sources->release();
        QCOMPARE(f.center.added.size(), 1);
    }

    void startRegistersCategoriesOnce() {
        BriefingFixture f;
        // 07:00 is before the briefing time, so the evaluation inside start() has nothing to post.
        // The clock is set directly because start() asks the service for the time.
        f.clock = berlin(2026, 3, 3, 7, 0);
        f.service->start();
        f.service->start();
        QCOMPARE(f.center.categories, MorningBriefingService::categories());
        QCOMPARE(f.center.categories.size(), 2);
        // Order is part of the check: the category with Done comes second, and Done stands before
        // Later in it.
        QCOMPARE(f.center.categories[1].identifier, QStringLiteral("CORVANTA_BRIEFING_DONE"));
        QCOMPARE(f.center.categories[1].actions[0].identifier, QStringLiteral("BRIEFING_DONE"));
        QCOMPARE(f.center.categories[1].actions[1].title, QStringLiteral("Later"));
    }
};

// Runs with a core application and no GUI, which is enough for the service's timer.
QTEST_GUILESS_MAIN(MorningBriefingTest)
#include "morning_briefing_test.moc"
