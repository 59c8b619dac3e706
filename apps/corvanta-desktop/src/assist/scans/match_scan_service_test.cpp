/*
 * Exercises a real MatchScanService against an in-memory account database, a hand-moved clock and
 * a fake cloud. The first tests call plain functions for paths, rule decoding, wire records and
 * source filtering; the later ones build a fresh MatchFixture each, so no state passes between
 * them. A pass reads the catalogue, posts matches in batches through the cloud interface and then
 * may fetch suggestions into the database cache. The fakes record these calls and the tests
 * compare the records. Service time moves only through the clock, while database blocks run on a
 * worker thread, so timer-driven passes are awaited with QTRY_VERIFY after each advance.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "assist/assist_testutil.hpp"
#include "assist/scans/match_scan_service.hpp"
#include "assist/scans/scans_testutil.hpp"
#include "corvanta/connection_suggestions.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
namespace core = corvanta_core;

namespace {

using Step = std::expected<void, QString>;

// The text is wrapped in an array so that a bare string, which is no JSON document by itself for
// Qt's classic parser, can be read too. Malformed text gives an undefined value rather than a
// failure.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Each call makes a source with a new id but the same slug, "Acme". The capital matters: the
// cloud's records in these tests say "acme", so a match between the two must ignore case.
Source acme(const QList<QJsonValue>& patterns) {
    Source s;
    s.id = QUuid::createUuid();
    s.name = QStringLiteral("Acme Billing");
    s.slug = QStringLiteral("Acme");
    // Without this capability offerableSources drops the source, as the noAuth case in offerable()
    // shows.
    Capability auth;
    auth.slug = QStringLiteral("authentication");
    s.capabilities.append(auth);
    QList<AnyCodable> delivered;
    for (const QJsonValue& p : patterns) {
        delivered.append(AnyCodable(p));
    }
    s.detectionPatterns = delivered;
    return s;
}

// The cloud as the test sees it: what was posted, fetched and dismissed.
class FakeCloud final : public ConnectSuggestionCloud {
  public:
    QList<int> batchSizes;
    int fetches = 0;
    QList<SuggestedIntegrationResponse> suggestions;
    QList<QPair<QString, QString>> dismissals;  // slug, level
    std::optional<QString> failDismiss;
    // Runs while a batch is in flight (a dismissal, say).
    std::function<void()> duringPost;

    QCoro::Task<Step> postMatches(ConnectMatchBatch batch) override {
        // Recorded before the hook runs, so a batch that is interrupted by a dismissal still
        // counts as sent.
        batchSizes.append(int(batch.matches.size()));
        if (duringPost) {
            // The hook is emptied before it is called, so it runs for one post only; later batches
            // and passes go through undisturbed.
            std::exchange(duringPost, {})();
        }
        co_return Step{};
    }
    QCoro::Task<std::expected<QList<SuggestedIntegrationResponse>, QString>> fetchSuggestions()
        override {
        ++fetches;
        co_return suggestions;
    }
    QCoro::Task<Step> dismiss(QString slug, SuggestionDismissRequest request) override {
        // Logged before the failure check, so refused dismissals appear in the list as well.
        dismissals.append({slug, request.level});
        if (failDismiss) {
            co_return std::unexpected(*failDismiss);
        }
        co_return Step{};
    }
    QCoro::Task<Step> undoDismiss(QString slug) override {
        // An undo shares the list with the dismissals, under the level "undo", which keeps the
        // order of the two visible.
        dismissals.append({slug, QStringLiteral("undo")});
        co_return Step{};
    }
};

// Member order matters here. The settings path needs dir to exist first, and scan comes last so
// that it is destroyed first, while the clock, change center and catalogue it was given are still
// alive.
struct MatchFixture {
    ScratchAccount account;
    ManualClock clock;
    ChangeCenter center;
    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
    FakeScanCatalogue catalogue;
    int updates = 0;
    QStringList logs;
    std::unique_ptr<MatchScanService> scan;

    MatchFixture() {
        catalogue.sourceList = {
            acme({json(R"({"type":"sender_domain","value":"billing.example"})")})};
        // Must come before bills(): its messages name the channel and source ids 3 and 1 that are
        // seeded here.
        seedChannel(*account.storage);
        center.observe(QStringLiteral("ConnectSuggestionsUpdated"),
                       [this](const ChangeNotification&) { ++updates; });
        MatchScanService::Environment env;
        // Reads the member on every call, so a test that swaps the storage is seen by the service
        // at once.
        env.core = [this] { return account.storage; };
        env.database = account.database();
        env.cloud = cloud;
        env.settings = settings;
        env.changes = &center;
        // Timers and the current time come from the same clock, so advancing it moves both
        // together.
        env.schedule = clock.scheduler();
        env.now = clock.clock();
        env.log = [this](const QString& line) { logs.append(line); };
        // The service is built but not started; tests that call runPass directly need no timer,
        // and only debounce() calls start().
        scan = std::make_unique<MatchScanService>(catalogue, std::move(env));
    }
    // Runs before any member is destroyed, so blocks and resumptions still pending can finish
    // while what they refer to exists.
    ~MatchFixture() { settle(account); }

    void pass() {
        // waitFor spins an event loop until the task ends, which lets results from the worker
        // thread come back to this thread.
        QCoro::Task<> task = scan->runPass();
        QCoro::waitFor(task);
    }
    template <class T>
    T await(QCoro::Task<T>& task) {
        return QCoro::waitFor(task);
    }
    // Messages from the billing domain, one per conversation.
    void bills(int count) {
        // Message n has its own id, key and thread and is n seconds older than the first. Its
        // title, such as "Invoice 7", satisfies both "^Invoice" and "[0-9]+$" besides the sender
        // rule, so one message can give up to three matches.
        for (int n = 0; n < count; ++n) {
            core::Message m;
            m.id = scanIdOf(1000 + n);
            m.channel_id = scanIdOf(3);
            m.key = scanIdOf(3) + ":b" + std::to_string(n);
            m.thread_id = "b" + std::to_string(n);
            m.title = "Invoice " + std::to_string(n);
            m.type = "email";
            m.status = "pending";
            m.sender = "Billing <noreply@billing.example>";
            m.timestamp = clock.now.secondsSince1970 - 100 - n;
            m.created_at = m.timestamp;
            m.updated_at = m.timestamp;
            m.source_id = scanIdOf(1);
            // A failed insert ends this helper, not the calling test, though the test is still
            // recorded as failed.
            QVERIFY(account.storage->upsert_message(m).has_value());
        }
    }
    // Lists as of 1,000,000 s ahead, about 11.6 days. That lies beyond the 600 s and 3600 s
    // snoozes used below, so a snoozed row is still expected in the result.
    std::vector<core::ConnectSuggestion> cached() const {
        return core::list_connect_suggestions(*account.storage, clock.now.secondsSince1970 + 1e6, 0)
            .value();
    }
};

}  // namespace

class MatchScanTest : public QObject {
    Q_OBJECT
  private slots:
    // One path segment whatever the id holds.
    void dismissPath_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "abc"
                               << "/suggestions/abc/dismiss";
        // An empty id leaves an empty segment; the double slash is kept rather than collapsed.
        QTest::newRow("empty") << ""
                               << "/suggestions//dismiss";
        // The accented letter is encoded as its two UTF-8 bytes, C3 and A9.
        QTest::newRow("space and accent") << "a b\u00e9"
                                          << "/suggestions/a%20b%C3%A9/dismiss";
        QTest::newRow("slash") << "a/b"
                               << "/suggestions/a%2Fb/dismiss";
        // The percent sign is itself encoded as %25, so an id that already looks encoded comes
        // back unchanged after one decoding.
        QTest::newRow("encoded twice") << "a%20b"
                                       << "/suggestions/a%2520b/dismiss";
        QTest::newRow("reserved") << ";?#[]"
                                  << "/suggestions/%3B%3F%23%5B%5D/dismiss";
        QTest::newRow("kept") << "@:=+,'()!$&*-._~"
                              << "/suggestions/@:=+,'()!$&*-._~/dismiss";
        // A segment that is exactly one or two dots means "here" or "parent" in a URL path, so its
        // dots are encoded. Dots within a longer name, as in a..b, carry no such meaning and stay.
        QTest::newRow("dot") << "."
                             << "/suggestions/%2E/dismiss";
        QTest::newRow("dot dot") << ".."
                                 << "/suggestions/%2E%2E/dismiss";
        QTest::newRow("dots in a name") << "a..b"
                                        << "/suggestions/a..b/dismiss";
    }
    void dismissPath() {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QCOMPARE(suggestionDismissPath(id), path);
    }

    // Positions count malformed elements; confidence only as a floating-point number; the
    // minimum count clamped or truncated.
    void deliveredPatterns() {
        const Source s = acme(
            {json(R"("not an object")"), json(R"({"type":"subject_regex"})"),
             json(R"({"type":"subject_regex","value":"x","confidence":1})"),
             json(R"({"type":"subject_regex","value":"x","confidence":0.9,"header":3})"),
             json(R"({"type":"header_match","value":"v","header":"List-Id","match_count_min":-3})"),
             json(R"({"type":"body_keyword","value":"k","match_count_min":7.9})"),
             json(R"({"type":"body_keyword","value":"k","match_count_min":5000000000})"),
             json(R"({"type":"body_keyword","value":"k","match_count_min":"3"})")});
        const DeliveredRules d = deliveredDetectionRules(s);
        // Element 0 is not an object and element 1 has no value; the other six of the eight become
        // rules.
        QCOMPARE(d.malformed, 2);
        QCOMPARE(d.rules.size(), std::size_t(6));
        // The first usable rule sits third in the delivered list, so its index is 2 and not 0.
        // Posted matches carry this index, so skipping malformed elements must not shift it.
        QCOMPARE(d.rules[0].rule_index, 2u);
        QCOMPARE(d.rules[0].source_slug, std::string("Acme"));
        QVERIFY(!d.rules[0].confidence);
        QCOMPARE(d.rules[1].confidence, std::optional(0.9));
        // A field of the wrong type is dropped by itself: the numeric header is lost, but the rule
        // and its confidence of 0.9 remain.
        QVERIFY(!d.rules[1].header);
        QCOMPARE(d.rules[2].header, std::optional<std::string>("List-Id"));
        // The count is unsigned: -3 becomes 0, 7.9 is cut to 7, and 5000000000 stops at
        // 4294967295, the largest 32-bit value. The text "3" is no number, so that rule has no
        // minimum.
        QCOMPARE(d.rules[2].match_count_min, std::optional(0u));
        QCOMPARE(d.rules[3].match_count_min, std::optional(7u));
        QCOMPARE(d.rules[4].match_count_min, std::optional(4294967295u));
        QVERIFY(!d.rules[5].match_count_min);
    }

    void wireRecords() {
        const QJsonObject forGood = writeSuggestionDismissRequest({QStringLiteral("forever"), {}});
        // The whole object is compared, so this also shows that snooze_until is left out, not
        // written as null, when there is no instant.
        QCOMPARE(forGood, (QJsonObject{{QStringLiteral("level"), QStringLiteral("forever")}}));
        // The fraction .7 is cut off, not rounded; rounding would end the text in 08:00:01.
        const QJsonObject snooze =
            writeSuggestionDismissRequest({QStringLiteral("snooze"), Instant{1'800'000'000.7}});
        QCOMPARE(snooze.value(QStringLiteral("snooze_until")).toString(),
                 QStringLiteral("2027-01-15T08:00:00Z"));
        const QJsonObject batch = writeConnectMatchBatch(
            {{{QStringLiteral("acme"), 2, 0.5, Instant{1'800'000'000}, QStringLiteral("k")}}});
        // QJsonObject returns its keys sorted, so the comparison checks the field names whatever
        // order the writer inserts them in.
        QCOMPARE(
            batch.value(QStringLiteral("matches")).toArray().at(0).toObject().keys(),
            (QStringList{"confidence", "dedup_key", "occurred_at", "rule_index", "source_slug"}));

        // Builds a page with one item in which only last_seen_at varies, so each result below
        // depends on that date alone.
        const auto list = [](const char* lastSeen) {
            QJsonObject item{{QStringLiteral("source_slug"), QStringLiteral("a")},
                             {QStringLiteral("source_name"), QStringLiteral("A")},
                             {QStringLiteral("match_count"), 3},
                             {QStringLiteral("score"), 0.5},
                             {QStringLiteral("last_seen_at"), QString::fromLatin1(lastSeen)}};
            return readSuggestedIntegrationList(
                QJsonObject{{QStringLiteral("items"), QJsonArray{item}},
                            {QStringLiteral("total"), 1},
                            {QStringLiteral("limit"), 10},
                            {QStringLiteral("offset"), 0}});
        };
        QVERIFY(list("2026-12-01").has_value());
        QVERIFY(list("2026-12-01T10:00:00.250Z").has_value());
        QVERIFY(list("2026-12-01T10:00:00Z").has_value());
        // One unreadable date makes the whole list fail instead of dropping the item.
        QVERIFY(!list("yesterday").has_value());
        // The level is read as free text, so a word other than "forever" or "snooze" passes; a
        // missing level does not.
        QVERIFY(readSuggestionDismissResponse(json(R"({"source_slug":"a","level":"forGood"})")));
        QVERIFY(!readSuggestionDismissResponse(json(R"({"source_slug":"a"})")));
        QVERIFY(!readConnectMatchResponse(json(R"({"recorded":1})")));
    }

    void offerable() {
        // Microsoft and Apple are left out although they have the authentication capability and no
        // connection, and whatever the case of their slugs.
        Source hidden = acme({});
        hidden.slug = QStringLiteral("Microsoft");
        Source apple = acme({});
        apple.slug = QStringLiteral("APPLE");
        Source noAuth = acme({});
        noAuth.slug = QStringLiteral("plain");
        noAuth.capabilities.clear();
        Source connected = acme({});
        connected.slug = QStringLiteral("slack");
        Source open = acme({});
        open.slug = QStringLiteral("notion");
        Connection c;
        // The connection's source differs from the listed one only in the case of its slug,
        // "Slack" against "slack".
        c.source = connected;
        c.source.slug = QStringLiteral("Slack");
        const QList<Source> out = MatchScanService::offerableSources(
            {hidden, apple, noAuth, connected, open, acme({})}, {c});
        // The two survivors keep their input order and their own spelling, so "Acme" is not
        // lowered.
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0].slug, QStringLiteral("notion"));
        QCOMPARE(out[1].slug, QStringLiteral("Acme"));
    }

    // Ten changes within a second give one pass, 2 s after the last; a request during a pass
    // gives exactly one more.
    void debounce() {
        MatchFixture f;
        f.scan->start();
        // The settings file is new, so the stored value can only come from start(), which writes
        // the default of enabled.
        QCOMPARE(f.settings->value(QLatin1String(MatchScanService::kEnabledKey)).toBool(), true);
        f.clock.advance(5);
        // The catalogue counts one read of the sources per pass, which makes sourceReads the pass
        // counter throughout this test.
        QTRY_VERIFY(!f.scan->passRunning() && f.catalogue.sourceReads == 1);
        for (int i = 0; i < 10; ++i) {
            f.center.post({QStringLiteral("data.messages.updated"), {}, {}});
            // Lets whatever the post queued run before the clock moves, so each change restarts
            // the delay at its own time.
            QCoreApplication::processEvents();
            f.clock.advance(0.1);
        }
        // The last change came 0.1 s ago: its pass is due 1.9 s from now.
        f.clock.advance(1.8);
        // Only 1.9 s have gone by since the last change, so the pass is not yet due; the next 0.15
        // s bring it to 2.05 s.
        QCOMPARE(f.catalogue.sourceReads, 1);
        f.clock.advance(0.15);
        QTRY_VERIFY(!f.scan->passRunning() && f.catalogue.sourceReads == 2);
        f.clock.advance(10);
        QCoreApplication::processEvents();
        QCOMPARE(f.catalogue.sourceReads, 2);

        // The task is started but not awaited, so both requests arrive while the pass is suspended
        // on its work.
        QCoro::Task<> running = f.scan->runPass();
        f.scan->requestPass();
        f.scan->requestPass();
        QCoro::waitFor(running);
        // The two requests have merged into one pass, which waits out the usual 2 s instead of
        // following at once. Reads go from 2 to 3 for the running pass and to 4 for this one.
        QVERIFY(f.scan->passScheduled());
        f.clock.advance(2);
        QTRY_VERIFY(!f.scan->passRunning() && f.catalogue.sourceReads == 4);
        QVERIFY(!f.scan->passScheduled());
        f.scan->stop();
        QCOMPARE(f.clock.pendingTimers(), std::size_t(0));
    }

    // 900 matches are posted 400, 400 and 100, each batch marked after its own post; the
    // cloud's suggestions are cached once a day.
    void batchesAndDailyFetch() {
        MatchFixture f;
        f.catalogue.sourceList = {
            acme({json(R"({"type":"sender_domain","value":"billing.example"})"),
                  json(R"({"type":"subject_regex","value":"^Invoice"})"),
                  json(R"({"type":"subject_regex","value":"[0-9]+$"})")})};
        // 300 messages that each satisfy all three rules give the 900 matches.
        f.bills(300);
        SuggestedIntegrationResponse s{QStringLiteral("acme"), QStringLiteral("Acme"), 300, 0.9,
                                       Instant{1'699'000'000}};
        // No catalogue source has the slug zoom, so this suggestion must not reach the cache; only
        // acme is expected there.
        SuggestedIntegrationResponse other{QStringLiteral("zoom"), QStringLiteral("Zoom"), 3, 0.9,
                                           Instant{1'699'000'000}};
        f.cloud->suggestions = {s, other};
        f.pass();
        QCOMPARE(f.cloud->batchSizes, (QList<int>{400, 400, 100}));
        QCOMPARE(f.cloud->fetches, 1);
        QCOMPARE(f.cached().size(), std::size_t(1));
        QCOMPARE(f.cached()[0].source_slug, std::string("acme"));
        // Posted matches are not offered again; the day's fetch is done.
        f.pass();
        // Still three batches in total, so the second pass posted nothing.
        QCOMPARE(f.cloud->batchSizes.size(), 3);
        QCOMPARE(f.cloud->fetches, 1);
    }

    // A dismissal while a batch is in flight: that batch is not marked and no further batch is
    // sent; a later pass offers its matches again.
    void dismissalDuringPost() {
        MatchFixture f;
        f.catalogue.sourceList = {
            acme({json(R"({"type":"sender_domain","value":"billing.example"})"),
                  json(R"({"type":"subject_regex","value":"^Invoice"})")})};
        // Two rules on 300 messages give 600 matches, which undisturbed would go out as 400 and
        // 200.
        f.bills(300);
        f.cloud->duringPost = [&f] {
            // A QCoro task starts at once and carries on after its handle is dropped, so the
            // dismissal takes effect during the post without being awaited.
            QCoro::Task<Step> d = f.scan->dismiss(QStringLiteral("acme"), std::nullopt);
            (void)d;
        };
        f.pass();
        QCOMPARE(f.cloud->batchSizes, (QList<int>{400}));
        // The interrupted pass ends before its fetch as well.
        QCOMPARE(f.cloud->fetches, 0);
        f.pass();
        // The list is cumulative. The second pass sends all 600 matches again, which shows that
        // the first 400 were not marked.
        QCOMPARE(f.cloud->batchSizes, (QList<int>{400, 400, 200}));
    }

    void dismissals() {
        MatchFixture f;
        f.cloud->suggestions = {
            {QStringLiteral("acme"), QStringLiteral("Acme"), 3, 0.9, Instant{1'699'000'000}}};
        f.pass();
        QCOMPARE(f.cached().size(), std::size_t(1));
        // No instant means a dismissal for good, sent to the cloud as "forever"; an instant would
        // make it a snooze.
        QCoro::Task<Step> forGood = f.scan->dismiss(QStringLiteral("acme"), std::nullopt);
        QVERIFY(f.await(forGood).has_value());
        QVERIFY(f.cached().empty());
        QCOMPARE(f.cloud->dismissals.last().second, QStringLiteral("forever"));
        QCoro::Task<Step> undo = f.scan->undoDismiss(QStringLiteral("acme"));
        QVERIFY(f.await(undo).has_value());
        QCOMPARE(f.cached().size(), std::size_t(1));

        f.cloud->failDismiss = QStringLiteral("offline");
        QCoro::Task<Step> failed =
            f.scan->dismiss(QStringLiteral("acme"), Instant{f.clock.now.secondsSince1970 + 3600});
        QCOMPARE(f.await(failed).error(), QStringLiteral("offline"));
        // When the cloud refuses, the cached row must look as it did before: still open and
        // without a snooze time.
        QCOMPARE(f.cached()[0].status, std::string("open"));
        QVERIFY(!f.cached()[0].snooze_until);

        // failDismiss is still set, so this step has to succeed without an accepted dismissal from
        // the cloud. It hides the suggestion for 600 s.
        QCoro::Task<Step> started = f.scan->noteConnectStarted(QStringLiteral("acme"));
        QVERIFY(f.await(started).has_value());
        QCOMPARE(f.cached()[0].snooze_until, std::optional(f.clock.now.secondsSince1970 + 600));
    }

    // Turning the setting off clears the cache at once and keeps every pass from working.
    void disabling() {
        MatchFixture f;
        f.cloud->suggestions = {
            {QStringLiteral("acme"), QStringLiteral("Acme"), 3, 0.9, Instant{1'699'000'000}}};
        f.pass();
        // The first pass has already sent notifications, so the count is taken here and exactly
        // one more is expected for the clearing.
        const int updates = f.updates;
        f.scan->setEnabled(false);
        QTRY_VERIFY(f.cached().empty() && f.updates == updates + 1);
        f.scan->requestPass();
        QVERIFY(!f.scan->passScheduled());
        f.pass();
        QCOMPARE(f.cloud->fetches, 1);
    }

    void emptyCatalogueTouchesNothing() {
        MatchFixture f;
        f.catalogue.sourceList.clear();
        f.pass();
        QCOMPARE(f.updates, 0);
        // Seeding writes to the storage directly, so the counter starts at zero and would show a
        // single block handed over by the pass.
        QCOMPARE(f.account.blocks, 0);
    }
};

QTEST_GUILESS_MAIN(MatchScanTest)
#include "match_scan_service_test.moc"
