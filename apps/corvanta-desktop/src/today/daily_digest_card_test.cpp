/*
 * Tests the card model, the glance row's helpers and the check of a digest against the day's
 * snapshot. The helper tests call plain functions with fixed times on one December day in Berlin.
 * The card tests use a fixture whose snapshot reads and model answers wait until the test releases
 * them, so a test decides which load finishes first and can look at the states in between. Reads
 * are numbered in the order they start, and the card and the service share one loader, so a test
 * has to release the right index. Results arrive through the event loop, hence the QTRY macros
 * after a release.
 */
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include "data/change_names.hpp"
#include "today/daily_digest_card.hpp"
#include "today/digest_card_rows.hpp"
#include "today/digest_card_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// In December Berlin is one hour ahead of UTC, so shortly after local midnight the local and the
// UTC day differ, which dayIdentifier() relies on.
const Calendar kDigestCardBerlin{QTimeZone("Europe/Berlin"), 2};

// Every time lies on the same fixed day. The optional can be dereferenced because no clock change
// falls on that date, so each local time exists.
Instant at(int h, int mi, int s = 0) {
    return Instant{kDigestCardBerlin.instant(QDate(2026, 12, 15), QTime(h, mi))->secondsSince1970 +
                   s};
}

TimeInterval span(int h1, int m1, int h2, int m2) {
    return {at(h1, m1), at(h2, m2)};
}

DailyDigestEvent digestEvent(const char* title, Instant start, Instant end, bool allDay = false) {
    return {QString::fromLatin1(title), start, end, allDay};
}

// Reduces a row to its keys, so that one comparison covers which items are there and in what
// order.
QStringList keys(const QList<GlanceItem>& items) {
    QStringList out;
    for (const GlanceItem& item : items) {
        out << item.key;
    }
    return out;
}

// Reads that wait until the test releases them, one promise per read.
class HeldLoader final : public DailyDigestSnapshotLoader {
  public:
    // The body runs up to the co_await as soon as it is called, so `pending` has grown by the time
    // the caller gets its task back.
    QCoro::Task<DailyDigestSourceData> read() override {
        auto promise = std::make_shared<QPromise<DailyDigestSourceData>>();
        promise->start();
        pending.append(promise);
        QFuture<DailyDigestSourceData> future = promise->future();
        DailyDigestSourceData data = co_await future;
        co_return data;
    }
    // Shorthand for tests in which only the unread count matters; the rest of the day stays empty.
    void release(int index, qint64 unread) {
        DailyDigestSourceData data;
        data.unreadCount = unread;
        release(index, data);
    }
    // The promise stays in the list after its release, so later reads keep their index and an
    // older read can be released after a newer one.
    void release(int index, const DailyDigestSourceData& data) {
        pending[index]->addResult(data);
        pending[index]->finish();
    }
    QList<std::shared_ptr<QPromise<DailyDigestSourceData>>> pending;
};

// A model whose answer the test releases; its pieces go out first.
class HeldDigestCardModel final : public DailyDigestModel {
  public:
    // The card does not ask this: its readiness comes from the reads' `modelReady`, which lets a
    // test take the card offline while the service still has a model.
    bool isModelResident() const override { return true; }
    QCoro::Task<AIResult<QString>> streamResponse(QString, std::shared_ptr<AIStreamCancellation>,
                                                  std::function<void(QString)> receive) override {
        // The pieces go out before the promise exists and without a suspension between. A test
        // that sees streamed text can therefore call answer() straight away.
        for (const QString& piece : pieces) {
            receive(piece);
        }
        promise = std::make_shared<QPromise<AIResult<QString>>>();
        promise->start();
        QFuture<AIResult<QString>> future = promise->future();
        AIResult<QString> result = co_await future;
        co_return result;
    }
    // Taking the promise out leaves the member null, so a later wait for a non-null promise means
    // the model was asked again. The local copy keeps it alive while it finishes.
    void answer(const QString& text) {
        auto held = std::move(promise);
        held->addResult(AIResult<QString>(text));
        held->finish();
    }
    QStringList pieces;
    std::shared_ptr<QPromise<AIResult<QString>>> promise;
};

// Members are destroyed in reverse order, so the card goes before the service and the change
// centre it points to. The callbacks hold the fixture's address and write to `queued` or read
// `now`, so a test can move the clock by assigning `now`.
struct CardFixture {
    QTemporaryDir scratch;
    ChangeCenter center;
    std::shared_ptr<HeldLoader> loader = std::make_shared<HeldLoader>();
    std::shared_ptr<HeldDigestCardModel> model = std::make_shared<HeldDigestCardModel>();
    std::unique_ptr<DailyDigestService> service;
    std::unique_ptr<DailyDigestCardModel> card;
    std::shared_ptr<testing::HeldDigestReads> reads = std::make_shared<testing::HeldDigestReads>();
    QList<Action> queued;
    Instant now = at(9, 0);

    // `kept`: the digest the cache holds from an earlier run when the service starts.
    explicit CardFixture(std::optional<DailyDigest> kept = std::nullopt) {
        // The file has to be written before the service is built, since the service is meant to
        // find it as left over from an earlier run.
        if (kept) {
            DailyDigestCache(scratch.filePath("digest.json")).save(*kept);
        }
        // The spaces are there on purpose: the greeting has to trim them.
        reads->name = QStringLiteral(" Ada ");
        DailyDigestService::Environment env;
        env.model = model;
        env.loader = loader;
        env.cache = std::make_shared<DailyDigestCache>(scratch.filePath("digest.json"));
        // aKeptDigestIsCheckedAgainstTheSnapshot() stores its digest under this same user id.
        env.currentUserId = [] { return QStringLiteral("0b7e1d2c-0000-4000-8000-000000000001"); };
        env.calendar = [] { return kDigestCardBerlin; };
        service = std::make_unique<DailyDigestService>(std::move(env));
        // The designated initialisers have to keep the order in which Environment declares its
        // fields. The weekly review is left out, so this card offers none.
        card = std::make_unique<DailyDigestCardModel>(DailyDigestCardModel::Environment{
            .service = service.get(),
            .loader = loader,
            .reads = reads,
            .enqueueBackground = [this](const Action& a) { queued << a; },
            .center = &center,
            .now = [this] { return now; },
            .calendar = [] { return kDigestCardBerlin; }});
    }
};

// A day for the card: `unread` unread messages in the inbox, the newest titled by `subjects`
// in order; `overdue` tasks, the oldest first of twelve titles; the events of `events`, each at
// 10:00 for an hour.
DailyDigestSourceData dayOf(qint64 unread, int overdue, QStringList subjects = {},
                            QStringList events = {}) {
    DailyDigestSourceData data;
    // The count is independent of the message list: dayOf(42, 0) reports 42 unread messages and
    // lists none, so no subject can be named.
    data.unreadCount = unread;
    for (qsizetype i = 0; i < subjects.size(); ++i) {
        Message m;
        m.id = QUuid::createUuid();
        m.title = subjects[i];
        // Messages go back one minute at a time from 08:00, which makes the first subject the
        // newest.
        m.timestamp = Instant{at(8, 0).secondsSince1970 - 60.0 * static_cast<double>(i)};
        m.status = Message::Status::pending;
        data.messages.append(m);
    }
    // There are twelve titles, so `overdue` may be at most 12.
    static const QStringList tasks{"Report", "Slides",  "Budget",  "Visa",  "Taxes",  "Rota",
                                   "Survey", "Minutes", "Invoice", "Lease", "Permit", "Roster"};
    for (int i = 0; i < overdue; ++i) {
        Activity a;
        a.id = QUuid::createUuid();
        a.type = Activity::ActivityType::task;
        a.title = tasks[i];
        // Whole days before 08:00, the oldest first: with 12 tasks "Report" was due 12 days ago
        // and "Roster" one day ago. With a single task "Report" was due yesterday.
        a.endTime = Instant{at(8, 0).secondsSince1970 - 86400.0 * (overdue - i)};
        a.startTime = Instant{a.endTime.secondsSince1970 - 3600};
        a.status = Activity::Status::ready;
        data.activities.append(a);
    }
    for (const QString& title : events) {
        Activity a;
        a.id = QUuid::createUuid();
        a.type = Activity::ActivityType::event;
        a.title = title;
        a.startTime = at(10, 0);
        a.endTime = at(11, 0);
        a.status = Activity::Status::ready;
        data.activities.append(a);
    }
    return data;
}

}  // namespace

// Lets the type serve as a test data column. The macro has to stand at global scope, outside the
// namespaces.
Q_DECLARE_METATYPE(corvanta::desktop::DailyDigestSourceData)

class DailyDigestCardTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs before the other tests. The calendars passed around name Berlin already; this puts code
    // that asks for the process's local zone on the same clock.
    void initTestCase() { qputenv("TZ", "Europe/Berlin"); }

    // Clipped to the window, touching blocks merged, the earliest of equal gaps, nothing
    // once the window is empty.
    void freeBlocks() {
        struct Case {
            const char* name;
            QList<TimeInterval> busy;
            Instant from;
            Instant to;
            std::optional<TimeInterval> expected;
        };
        // Some rows traced: in "touching merge" the gaps are 9:30 to 10:00 and 12:00 to 13:00, so
        // the hour wins. In "ended before now clipped away" 10:00 to 15:00 beats 16:00 to 18:00.
        // In "overlapping, unsorted" the two blocks become 10:00 to 16:00, and the two hours after
        // them beat the one before, so the stretch up to the window's end counts too.
        for (const Case& c : {
                 Case{"no busy time", {}, at(9, 0), at(18, 0), span(9, 0, 18, 0)},
                 Case{"touching merge",
                      {span(10, 0, 11, 0), span(11, 0, 12, 0), span(13, 0, 18, 0)},
                      at(9, 30),
                      at(18, 0),
                      span(12, 0, 13, 0)},
                 Case{"equal gaps: earliest",
                      {span(10, 0, 11, 0), span(12, 0, 18, 0)},
                      at(9, 0),
                      at(18, 0),
                      span(9, 0, 10, 0)},
                 Case{"ended before now clipped away",
                      {span(7, 0, 9, 0), span(15, 0, 16, 0)},
                      at(10, 0),
                      at(18, 0),
                      span(10, 0, 15, 0)},
                 Case{"overlapping, unsorted",
                      {span(14, 0, 16, 0), span(10, 0, 15, 0)},
                      at(9, 0),
                      at(18, 0),
                      span(16, 0, 18, 0)},
                 Case{"fully busy", {span(8, 0, 19, 0)}, at(9, 0), at(18, 0), std::nullopt},
                 Case{"after 18:00", {}, at(18, 30), at(18, 0), std::nullopt},
                 Case{"at 18:00", {}, at(18, 0), at(18, 0), std::nullopt},
             }) {
            // The row's name is the failure message, because a plain comparison of intervals would
            // not say which case broke.
            QVERIFY2(longestFreeBlock(c.busy, c.from, c.to) == c.expected, c.name);
        }
        QCOMPARE(workdayEnd(at(9, 0), kDigestCardBerlin), at(18, 0));
    }

    void durationsAndHours() {
        struct D {
            double seconds;
            const char* text;
        };
        // Seconds round to the nearest minute, halves up, before they are split into hours: 3570 s
        // is 59.5 min, becomes 60 and reads "1 hr". A part that is zero is left out beside a full
        // hour.
        for (const D& d : {D{29, "0 min"}, D{30, "1 min"}, D{899, "15 min"}, D{3570, "1 hr"},
                           D{3600, "1 hr"}, D{5400, "1 hr 30 min"}, D{9000, "2 hr 30 min"}}) {
            QCOMPARE(formatDigestDuration(d.seconds), QString::fromLatin1(d.text));
        }
        struct H {
            int hour;
            const char* text;
        };
        // Hours outside 0 to 23 wrap around the day, so 24 reads as midnight and -1 as 23.
        for (const H& h : {H{0, "12 AM"}, H{9, "9 AM"}, H{12, "12 PM"}, H{13, "1 PM"},
                           H{23, "11 PM"}, H{24, "12 AM"}, H{-1, "11 PM"}}) {
            QCOMPARE(formatDigestHour(h.hour), QString::fromLatin1(h.text));
        }
    }

    void greetings() {
        struct Case {
            int hour;
            std::optional<QString> name;
            const char* text;
        };
        // The hours sit on the edges: afternoon starts at 12 and evening at 17. A name of nothing
        // but white space counts as no name, so no comma is left behind.
        for (const Case& c : {Case{11, QStringLiteral("Ada"), "Good morning, Ada"},
                              Case{12, std::nullopt, "Good afternoon"},
                              Case{16, QStringLiteral("  \t "), "Good afternoon"},
                              Case{17, QStringLiteral("  Ada\t"), "Good evening, Ada"}}) {
            QCOMPARE(digestGreeting(c.hour, c.name), QString::fromLatin1(c.text));
        }
    }

    // One id per local day, laid out as version 5 of the RFC variant; it changes at local
    // midnight, not at UTC midnight.
    void dayIdentifier() {
        // 00:30 in Berlin is 23:30 UTC of the day before, while 23:59 is 22:59 UTC of the day
        // itself. An id built on UTC days would differ between the two.
        const QUuid morning = todayViewActionId(at(0, 30), kDigestCardBerlin);
        QCOMPARE(todayViewActionId(at(23, 59), kDigestCardBerlin), morning);
        // One minute after 23:59 is local midnight, the first instant of the next day.
        QVERIFY(todayViewActionId(Instant{at(23, 59).secondsSince1970 + 60}, kDigestCardBerlin) !=
                morning);
        const QString text = morning.toString(QUuid::WithoutBraces);
        // In the 8-4-4-4-12 text form character 14 is the version digit and character 19 holds the
        // variant bits, which for the RFC variant gives 8, 9, a or b.
        QCOMPARE(text.at(14), QChar(u'5'));
        QVERIFY(QStringLiteral("89ab").contains(text.at(19)));
        QCOMPARE(digestDayKey(at(0, 30), kDigestCardBerlin), QStringLiteral("2026-12-15"));
        const Action action = todayViewAction(at(9, 0), kDigestCardBerlin);
        QCOMPARE(action.queue, QStringLiteral("background"));
        QCOMPARE(action.actionType, ActionType::generateTodayView);
        QCOMPARE(action.entityType, QStringLiteral("digest"));
    }

    // The glance row: the event under way is "happening now" and over at its end; only the
    // first five events count; the free block shows from 15 minutes; unread and overdue only
    // when there are some.
    void glanceRow() {
        DailyDigestContext digest;
        // The all-day event must not count as busy time. If it did, there would be no free block,
        // while the row is expected to offer 10:00 to 18:00, which is 8 hours.
        digest.eventsToday = {digestEvent("Standup", at(9, 0), at(10, 0)),
                              digestEvent("Offsite", at(0, 0), at(23, 59), true)};
        QList<GlanceItem> items = glanceItems(digest, std::nullopt, at(9, 30), kDigestCardBerlin);
        QCOMPARE(keys(items), (QStringList{"calendar", "free"}));
        QCOMPARE(items[0].label, QStringLiteral("happening now"));
        QCOMPARE(items[1].value, QStringLiteral("8 hr"));
        // An event's end is exclusive: at 10:00 sharp Standup is over, and the all-day event it
        // took precedence over moves up.
        items = glanceItems(digest, std::nullopt, at(10, 0), kDigestCardBerlin);
        QCOMPARE(items[0].value, QStringLiteral("Offsite"));
        QCOMPARE(items[0].label, QStringLiteral("all day"));

        // 17:45 to 18:00 is exactly 15 minutes; at 17:45:01 it is not shown.
        digest.eventsToday = {};
        QCOMPARE(keys(glanceItems(digest, std::nullopt, at(17, 45), kDigestCardBerlin)),
                 (QStringList{"calendar", "free"}));
        QCOMPARE(keys(glanceItems(digest, std::nullopt, at(17, 45, 1), kDigestCardBerlin)),
                 QStringList{"calendar"});

        // A sixth event neither is the next event nor busy time.
        for (int i = 0; i < 5; ++i) {
            // Five one-minute events from 7:00 to 7:05 fill the five places that count and are all
            // over by 9:00.
            digest.eventsToday.append(digestEvent("Past", at(7, i), at(7, i + 1)));
        }
        // If this event counted, it would be the next event and would split the day, leaving 13:00
        // to 18:00 as the longest block. "No more events" and "9 hr" below show that it is
        // ignored.
        digest.eventsToday.append(digestEvent("Sixth", at(12, 0), at(13, 0)));
        digest.unreadCount = 3;
        digest.overdueTasks = {{QStringLiteral("Taxes"), at(8, 0)}};
        items = glanceItems(digest, PeakProductivityWindow{9, 12}, at(9, 0), kDigestCardBerlin);
        QCOMPARE(keys(items), (QStringList{"calendar", "free", "unread", "overdue", "peak"}));
        QCOMPARE(items[0].value, QStringLiteral("No more events"));
        QCOMPARE(items[1].value, QStringLiteral("9 hr"));
        QCOMPARE(items[2].value, QStringLiteral("3"));
        QCOMPARE(items[4].value, QStringLiteral("9 AM–12 PM"));
    }

    // The overdue item counts every overdue task, as the summary written from the same snapshot
    // does, though the snapshot lists only the five oldest.
    void glanceOverdueCountsEveryTask() {
        // `listed` is the number of tasks the snapshot names and `overdue` its total. With 5
        // listed of 7 the row shows 7; with a total of 0 but two tasks listed it shows the 2 it
        // can see.
        const struct {
            int listed;
            qint64 overdue;
            const char* shown;
        } cases[] = {{1, 1, "1"}, {5, 5, "5"}, {5, 7, "7"}, {2, 0, "2"}};
        for (const auto& c : cases) {
            DailyDigestContext digest;
            for (int i = 0; i < c.listed; ++i) {
                digest.overdueTasks.append({QStringLiteral("Task %1").arg(i), at(8, i)});
            }
            digest.overdueCount = c.overdue;
            // 18:30 is past the end of the workday, so no free block gets between the two items
            // under test.
            const QList<GlanceItem> items =
                glanceItems(digest, std::nullopt, at(18, 30), kDigestCardBerlin);
            QCOMPARE(keys(items), (QStringList{"calendar", "overdue"}));
            QCOMPARE(items[1].value, QString::fromLatin1(c.shown));
        }
    }

    // What a screen reader hears of each item: value and label, and the unread count with its
    // unit (messages; the inbox header's "unread" counts conversations).
    void glanceItemsAsSpoken() {
        // The rows cover singular, plural and none; with no unread messages the item is absent and
        // not read out as zero. The overdue total stays 0 here, so the spoken "1" comes from the
        // listed task.
        const struct {
            qint64 unread;
            QStringList spoken;
        } cases[] = {
            {1, {"No more events, calendar clear", "1 unread message", "1, overdue"}},
            {44, {"No more events, calendar clear", "44 unread messages", "1, overdue"}},
            {0, {"No more events, calendar clear", "1, overdue"}},
        };
        for (const auto& c : cases) {
            DailyDigestContext digest;
            digest.unreadCount = c.unread;
            digest.overdueTasks = {{QStringLiteral("Taxes"), at(8, 0)}};
            QStringList spoken;
            // After 18:00 there is no free block.
            for (const GlanceItem& item :
                 glanceItems(digest, std::nullopt, at(18, 30), kDigestCardBerlin)) {
                spoken << item.spoken;
            }
            QCOMPARE(spoken, c.spoken);
        }
    }

    // Two changes in quick succession: only the second load publishes; then the stale digest
    // asks for one background entry with the day's id.
    void snapshotLoadsAndTheBackgroundEntry() {
        CardFixture f;
        f.card->appear();
        // No waiting is needed here: appear() starts the read before it returns. The posted change
        // below is queued to the card's thread, so its read has to be waited for.
        QCOMPARE(f.loader->pending.size(), 1);
        f.center.post({changes::messagesUpdated, {}, {}});
        QTRY_COMPARE(f.loader->pending.size(), 2);
        // The newer load finishes first, with 7 unread; the older one follows below with 2 and
        // must not overwrite it.
        f.loader->release(1, 7);
        QTRY_COMPARE(f.card->snapshot().unreadCount, 7);
        // The card queues the entry in the same callback that publishes the snapshot, so it is
        // there once the count is seen.
        QCOMPARE(f.queued.size(), 1);
        QCOMPARE(f.queued[0].id, todayViewActionId(f.now, kDigestCardBerlin));
        f.loader->release(0, 2);
        // That nothing happens cannot be polled for, so the test gives the late result time to
        // arrive and then looks at the state again.
        QTest::qWait(50);
        QCOMPARE(f.card->snapshot().unreadCount, 7);
        QCOMPARE(f.queued.size(), 1);
    }

    // A load still running when the card leaves publishes nothing.
    void leavingDropsTheLoad() {
        CardFixture f;
        f.card->appear();
        f.card->disappear();
        f.loader->release(0, 9);
        QTest::qWait(50);
        // 0 is the count of the empty snapshot the card starts with, so the released 9 was
        // dropped.
        QCOMPARE(f.card->snapshot().unreadCount, 0);
        QVERIFY(f.queued.isEmpty());
    }

    // The model turning ready before the first load: the empty snapshot is stale too, so
    // one entry is queued; a model that is not ready queues none.
    void modelReadyBeforeTheFirstLoad() {
        CardFixture f;
        f.reads->modelReady = false;
        // The fixture's model counts as ready when the card is built. This call makes the card
        // note that it is not, without which the second call would see no change and queue
        // nothing.
        f.card->modelReadinessChanged();
        QVERIFY(f.queued.isEmpty());
        f.reads->modelReady = true;
        f.card->modelReadinessChanged();
        QCOMPARE(f.queued.size(), 1);
    }

    // What the card shows of a digest written for one day (`written`) while its snapshot holds
    // another (`shown`, the same day or one that moved since): the model's text only while every
    // figure and name in it holds, else a few plain sentences of the snapshot.
    void theCardStatesOnlyWhatHolds_data() {
        QTest::addColumn<DailyDigestSourceData>("written");
        QTest::addColumn<DailyDigestSourceData>("shown");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text");
        // In this snapshot the unread count is the only fact, so a row's result depends on how the
        // answer uses the number 42.
        const DailyDigestSourceData unread42 = dayOf(42, 0);
        const DailyDigestSourceData busy = dayOf(42, 12);
        // The snapshot's own sentences for the busy day. Only the two oldest of the twelve tasks
        // are named, and the overdue tasks come before the unread mail.
        const QString busyText = QStringLiteral(
            "12 tasks are overdue, the oldest \u201cReport\u201d and \u201cSlides\u201d. You "
            "have 42 unread messages.");
        // The figure is right but is given as the size of the inbox, not as unread messages, so
        // the text is replaced.
        QTest::newRow("the unread count as the inbox's size")
            << unread42 << unread42 << "My inbox has 42 items."
            << "You have 42 unread messages.";
        QTest::newRow("the unread count named")
            << unread42 << unread42 << "You have 42 unread messages waiting."
            << "You have 42 unread messages waiting.";
        QTest::newRow("subjects, the newest named without its prefix")
            << dayOf(2, 0, {"Re: Invoice", "Lunch"}) << dayOf(2, 0, {"Re: Invoice", "Lunch"})
            << "Your inbox has 2 items."
            << "You have 2 unread messages, the newest \u201cInvoice\u201d.";
        // Even with a correct figure, an answer in the form of a data line is replaced by a
        // sentence.
        QTest::newRow("one unread message")
            << dayOf(1, 0, {"Lunch"}) << dayOf(1, 0, {"Lunch"}) << "Unread mail: 1 unread message."
            << "You have 1 unread message: \u201cLunch\u201d.";
        // The answer names no figure and no item, so nothing in it can contradict an empty day and
        // it stays.
        QTest::newRow("a quiet day")
            << dayOf(0, 0) << dayOf(0, 0) << "Looks like a quiet morning ahead."
            << "Looks like a quiet morning ahead.";
        // A true text that leaves out overdue work is not thrown away: it is kept, and a sentence
        // about the missing task is added after it.
        QTest::newRow("the one overdue task left out")
            << dayOf(3, 1) << dayOf(3, 1) << "You have 3 unread messages."
            << "You have 3 unread messages. 1 task is overdue: \u201cReport\u201d.";
        // Both figures hold, so the answer stays. As it names no overdue task, the oldest one is
        // added.
        QTest::newRow("twelve overdue, none named")
            << busy << busy << "You have 42 unread messages and 12 overdue tasks."
            << "You have 42 unread messages and 12 overdue tasks. The oldest overdue task is "
               "\u201cReport\u201d.";
        // The snapshot has 12 overdue tasks, so the 5 makes the whole answer give way, although
        // its 42 is right.
        QTest::newRow("twelve overdue, a wrong count")
            << busy << busy << "You have 42 unread messages and 5 overdue tasks." << busyText;
        QTest::newRow("the data lines written back")
            << busy << busy
            << "Unread mail: 42 unread messages (not the inbox's total). Overdue tasks (12): "
               "Report (12 days ago)."
            << busyText;
        QTest::newRow("two overdue, both named")
            << dayOf(0, 2) << dayOf(0, 2) << "Unread mail: none."
            << "2 tasks are overdue: \u201cReport\u201d and "
               "\u201cSlides\u201d.";
        // Standup is one of the day's events and not an overdue task, so the claim fails even
        // though the name exists. The replacement shows the order of the sentences: overdue,
        // unread, then the calendar.
        QTest::newRow("a meeting called overdue")
            << dayOf(3, 1, {}, {"Standup"}) << dayOf(3, 1, {}, {"Standup"})
            << "Standup is overdue, and 3 unread messages wait."
            << "1 task is overdue: \u201cReport\u201d. You have 3 unread messages. First on "
               "today's calendar: \u201cStandup\u201d at 10:00 AM.";
        QTest::newRow("moved: two more came in")
            << dayOf(4, 0) << dayOf(6, 0) << "4 unread messages wait."
            << "You have 6 unread messages.";
        // A changed snapshot alone does not discard a digest. The answer states only the 4 unread
        // messages, which is still true, so it stays word for word.
        QTest::newRow("moved: another event, the count still holds")
            << dayOf(4, 0, {}, {"Standup"}) << dayOf(4, 0, {}, {"Standup", "Review"})
            << "4 unread messages wait."
            << "4 unread messages wait.";
        // The unread count still holds, but the task the answer calls overdue is gone from the
        // newer snapshot.
        QTest::newRow("moved: the overdue task done")
            << dayOf(3, 1) << dayOf(3, 0) << "Report is overdue, and 3 unread messages wait."
            << "You have 3 unread messages.";
    }
    void theCardStatesOnlyWhatHolds() {
        QFETCH(DailyDigestSourceData, written);
        QFETCH(DailyDigestSourceData, shown);
        QFETCH(QString, answer);
        QFETCH(QString, text);
        CardFixture f;
        f.card->appear();
        // Read 0 belongs to the card and gets the day to be shown. The service reads for itself as
        // number 1 and gets the day the digest is written from, which is how the two can differ.
        f.loader->release(0, shown);
        QTRY_VERIFY(!f.card->loading());
        QCoro::Task<bool> run = f.service->generate(f.now);
        QTRY_COMPARE(f.loader->pending.size(), 2);
        f.loader->release(1, written);
        // A non-null promise shows that the service has taken its snapshot and asked the model, so
        // the answer can be given.
        QTRY_VERIFY(f.model->promise != nullptr);
        f.model->answer(answer);
        QTRY_COMPARE(f.card->digestState(), QStringLiteral("digest"));
        QCOMPARE(f.card->digestText(), text);
        // What the card shows holds for its snapshot when checked again.
        QCOMPARE(groundedDigest(text, f.card->snapshot()), text);
    }

    // A digest kept from an earlier run whose snapshot is the card's own is checked too: kept
    // data lines give way to the day's sentences, a kept text that holds stays.
    void aKeptDigestIsCheckedAgainstTheSnapshot() {
        const DailyDigestSourceData day = dayOf(42, 1);
        QString signature;
        {
            // This first fixture serves only to learn the signature that the card computes for
            // this day, so the kept digests below can carry exactly that one.
            CardFixture probe;
            probe.card->appear();
            probe.loader->release(0, day);
            QTRY_VERIFY(!probe.card->loading());
            signature = probe.card->snapshot().signature();
        }
        const QString user = QStringLiteral("0b7e1d2c-0000-4000-8000-000000000001");
        for (const auto& [kept, shown] : {
                 std::pair{QStringLiteral("Unread mail: 42 unread messages. Events today: none. "
                                          "Overdue tasks (1): Report (yesterday)."),
                           QStringLiteral("1 task is overdue: \u201cReport\u201d. You have 42 "
                                          "unread messages.")},
                 std::pair{QStringLiteral("Report is overdue, and 42 unread messages wait."),
                           QStringLiteral("Report is overdue, and 42 unread messages wait.")},
             }) {
            // The digest is dated 08:00 of the same day, an hour before the fixture's clock, and
            // carries the signature and user the fixture will have.
            CardFixture f(DailyDigest{kept, at(8, 0), signature, user});
            // Until a snapshot is published the card has nothing to check against and shows even
            // the kept data lines unchanged.
            QCOMPARE(f.card->digestText(), kept);
            f.card->appear();
            f.loader->release(0, day);
            QTRY_VERIFY(!f.card->loading());
            QCOMPARE(f.card->snapshot().signature(), signature);
            // The signatures are equal, yet the text is still checked: a matching signature does
            // not exempt a digest.
            QCOMPARE(f.card->digestText(), shown);
        }
    }

    // The digest section's states in their order, and the greeting with the trimmed name.
    void digestStates() {
        // appear() is never called here, so the card holds no snapshot of its own and shows the
        // digests exactly as the model wrote them. It also means that both reads in this test
        // belong to the service.
        CardFixture f;
        QCOMPARE(f.card->greeting(), QStringLiteral("Good morning, Ada"));
        QCOMPARE(f.card->digestState(), QStringLiteral("empty"));
        QCOMPARE(f.card->digestText(), QStringLiteral("No digest yet."));

        QCoro::Task<bool> run = f.service->generate(f.now);
        f.loader->release(0, 1);
        QTRY_VERIFY(f.model->promise != nullptr);
        // The model has been asked but has sent no piece, and there is no earlier digest to fall
        // back on.
        QCOMPARE(f.card->digestState(), QStringLiteral("progress"));
        QVERIFY(!f.card->canRefresh());
        f.model->answer(QStringLiteral("<b>One</b> unread message"));
        QTRY_COMPARE(f.card->digestState(), QStringLiteral("digest"));
        QCOMPARE(f.card->digestText(), QStringLiteral("<b>One</b> unread message"));

        // With a piece to send, the second run passes through "streaming", and the partial text
        // takes the place of the digest finished before.
        f.model->pieces = {QStringLiteral("Quiet ")};
        // Seven hours on, the clock stands at 16:00 of the same day.
        f.now = Instant{f.now.secondsSince1970 + 7 * 3600};
        QCoro::Task<bool> again = f.service->generate(f.now);
        QTRY_COMPARE(f.loader->pending.size(), 2);
        f.loader->release(1, 1);
        QTRY_COMPARE(f.card->digestState(), QStringLiteral("streaming"));
        QCOMPARE(f.card->digestText(), QStringLiteral("Quiet "));
        f.model->answer(QStringLiteral("Quiet day, one unread message"));
        QTRY_COMPARE(f.card->digestText(), QStringLiteral("Quiet day, one unread message"));

        // The finished digest is still in the service; readiness alone takes the card offline.
        f.reads->modelReady = false;
        f.card->modelReadinessChanged();
        QCOMPARE(f.card->digestState(), QStringLiteral("offline"));
        QCOMPARE(f.card->digestText(),
                 QStringLiteral("AI overview will appear once a model is ready."));
    }
};

// Supplies main() with an application object, whose event loop the queued changes and awaited
// futures need.
QTEST_MAIN(DailyDigestCardTest)
#include "daily_digest_card_test.moc"
