/*
 * Checks the daily digest from its snapshot to the stored result, with no real model or database
 * behind it. Snapshot building, signatures, the cache and groundedDigest are called directly,
 * while the service runs on DigestFixture, whose loader returns set data and whose model holds its
 * answer back. A test of a run sets the loader's data, calls start() until the model is reached,
 * looks at the service mid-run, calls answer() and then waits on the task. Times are offsets from
 * one fixed midnight, so the expected values don't depend on the machine's clock.
 */
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include "ai/digest/daily_digest_service.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

// 2026-12-15T00:00:00Z
constexpr double kDay = 1'797'292'800;
constexpr double kHour = 3600;

// A default Calendar reads instants in UTC, so the tests' day runs from kDay up to, but not
// including, kDay + 24 * kHour.
const Calendar kUtc{};

// The defaults make a message that counts as unread mail: not read and still pending. Tests
// override one of the two to have it left out.
Message mail(const char* title, double at, bool read = false,
             Message::Status status = Message::Status::pending) {
    Message m;
    m.id = QUuid::createUuid();
    m.title = QString::fromUtf8(title);
    m.timestamp = Instant{at};
    m.isRead = read;
    m.status = status;
    return m;
}

// An event in the `ready` state. The id is new on each call, so two events with equal titles and
// times are still separate activities.
Activity calendarEvent(const char* title, double start, double end,
                       Activity::Status status = Activity::Status::ready) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = Activity::ActivityType::event;
    a.title = QString::fromUtf8(title);
    a.startTime = Instant{start};
    a.endTime = Instant{end};
    a.status = status;
    return a;
}

// A timed task: overdue once its end has passed.
Activity digestTask(const char* title, double end,
                    Activity::Status status = Activity::Status::ready) {
    // The start lies an hour before the end, but it is the end that decides whether the task is
    // overdue.
    Activity a = calendarEvent(title, end - kHour, end, status);
    a.type = Activity::ActivityType::task;
    return a;
}

// Stands in for the database reads. A test sets `data` before the run, and snapshot() from the
// base class then builds on it as usual.
class FixedLoader final : public DailyDigestSnapshotLoader {
  public:
    QCoro::Task<DailyDigestSourceData> read() override {
        ++reads;
        // This copies the member, so the same data serves the next run or a second snapshot.
        co_return data;
    }
    DailyDigestSourceData data;
    int reads = 0;
};

// A model whose answer the test releases; the pieces go out before it.
class HeldModel final : public DailyDigestModel {
  public:
    bool isModelResident() const override { return resident; }
    QCoro::Task<AIResult<QString>> streamResponse(
        QString prompt, std::shared_ptr<AIStreamCancellation> cancellation,
        std::function<void(QString)> receive) override {
        ++calls;
        prompts.append(prompt);
        // Kept so that a test can see whether the service cancelled this very run.
        cancel = cancellation;
        for (const QString& piece : pieces) {
            receive(piece);
        }
        // Made after the pieces have gone out, because start() takes a non-null promise as the
        // sign that the model was reached. Creating it earlier would let a test go on before the
        // pieces were delivered.
        promise = std::make_shared<QPromise<AIResult<QString>>>();
        promise->start();
        QFuture<AIResult<QString>> future = promise->future();
        // The run stays suspended here until answer() finishes the promise, which gives a test
        // time to look at the service or reset it.
        co_return co_await future;
    }
    // Ends the held run with a text or an error. Call it once per run, after start() has returned.
    void answer(AIResult<QString> result) {
        // Moving the promise out leaves the member null, so a later start() waits for the new
        // run's promise and isn't satisfied by the old one.
        auto held = std::move(promise);
        held->addResult(std::move(result));
        held->finish();
    }
    bool resident = true;
    int calls = 0;
    QStringList prompts;
    // Together they make "Busy day", which is what `streamingSummary` should show before the
    // answer arrives.
    QStringList pieces{"Busy ", "day"};
    std::shared_ptr<AIStreamCancellation> cancel;
    std::shared_ptr<QPromise<AIResult<QString>>> promise;
};

struct DigestFixture {
    DigestFixture() { make(); }
    // Builds a new service over the same model, loader and cache, as a restart of the app would.
    // Call it again after saving to the cache so that the service starts from the saved digest.
    void make() {
        DailyDigestService::Environment env;
        env.model = model;
        env.loader = loader;
        env.cache = cache;
        // Reads `user` at each call, so a test switches accounts by assigning to it, without
        // another make(). The captured `this` means the fixture must stay where it was built.
        env.currentUserId = [this] { return user; };
        env.calendar = [] { return kUtc; };
        service = std::make_unique<DailyDigestService>(std::move(env));
    }
    // Starts a run and lets it reach the model.
    QCoro::Task<bool> start(double at) {
        // The task starts running at once, but the snapshot is built on the thread pool, so the
        // event loop has to turn before the model is called. The wait below does that for up to
        // two seconds.
        QCoro::Task<bool> run = service->generate(Instant{at});
        (void)QTest::qWaitFor([&] { return model->promise != nullptr; }, 2000);
        return run;
    }

    // Declared before `cache`, whose path is taken from it. Members are destroyed in reverse
    // order, so the service goes first and the folder last.
    QTemporaryDir scratch;
    QString user = QStringLiteral("0b7e1d2c-0000-4000-8000-000000000001");
    std::shared_ptr<HeldModel> model = std::make_shared<HeldModel>();
    std::shared_ptr<FixedLoader> loader = std::make_shared<FixedLoader>();
    std::shared_ptr<DailyDigestCache> cache =
        std::make_shared<DailyDigestCache>(scratch.path() + QStringLiteral("/conf/digest.json"));
    std::unique_ptr<DailyDigestService> service;
};

core::CoreLlmError coreError(core::CoreLlmErrorKind kind, const char* message = "") {
    return core::CoreLlmError{{kind, message, {}}};
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The slots share no state: those that need a
// service make their own fixture.
class DailyDigestTest : public QObject {
    Q_OBJECT

  private slots:
    void snapshotPicksTheDaysContent() {
        const double now = kDay + 10 * kHour;
        QList<Message> messages;
        for (int i = 0; i < 7; ++i) {
            // The newest two have no title.
            messages.append(
                mail(i >= 5 ? "" : QByteArray("m" + QByteArray::number(i)).data(), kDay + i * 60));
        }
        // These three are newer than the rest and each breaks one condition, so any that slipped
        // through would head the subjects and raise the count above 7.
        messages.append(mail("read", kDay + 9000, true));
        messages.append(mail("archived", kDay + 9000, false, Message::Status::archived));
        messages.append(mail("draft", kDay + 9000, false, Message::Status::draft));
        const QList<Activity> activities = {
            calendarEvent("late night", kDay - kHour, kDay + kHour),
            calendarEvent("ends at start", kDay - kHour, kDay),
            calendarEvent("tomorrow", kDay + 24 * kHour, kDay + 25 * kHour),
            calendarEvent("cancelled", kDay + 9 * kHour, kDay + 10 * kHour,
                          Activity::Status::cancelled),
            calendarEvent("Standup", kDay + 9 * kHour, kDay + 9 * kHour + 900),
            digestTask("due now", now),
            digestTask("a second ago", now - 1),
            digestTask("done", now - 100, Activity::Status::completed),
            digestTask("t1", kDay - 6 * kHour),
            digestTask("t2", kDay - 5 * kHour),
            digestTask("t3", kDay - 4 * kHour),
            digestTask("t4", kDay - 3 * kHour),
            digestTask("t5", kDay - 2 * kHour),
        };
        // With no exact count given, the unread count comes from the list itself.
        const auto context =
            DailyDigestContext::build(messages, activities, Instant{now}, kUtc, std::nullopt);
        QCOMPARE(context.unreadCount, 7);
        // Newest first, at most three. The untitled m5 and m6 still count as unread but yield
        // their places to m4, m3 and m2.
        QCOMPARE(context.recentUnreadSubjects, (QStringList{"m4", "m3", "m2"}));
        QStringList events;
        for (const auto& e : context.eventsToday) {
            events << e.title;
        }
        // An event belongs to the day if it touches it: "late night" began at 23:00 the day
        // before, and one that ends exactly at midnight still counts. One that starts at the next
        // midnight does not, nor does a cancelled one, and tasks are kept out.
        QCOMPARE(events, (QStringList{"late night", "ends at start", "Standup"}));
        QStringList overdue;
        for (const auto& t : context.overdueTasks) {
            overdue << t.title;
        }
        // Sorted by due time, oldest first, then cut to five, which drops "a second ago" although
        // it was added before the others. "due now" ends exactly at `now` and isn't overdue yet.
        QCOMPARE(overdue, (QStringList{"t1", "t2", "t3", "t4", "t5"}));
        // Five are listed, but the summary counts all of them ("a second ago" too).
        QCOMPARE(context.overdueCount, 6);
        // Six overdue less the five listed leaves 1. The suffix makes the signature change when a
        // task beyond the listed ones becomes overdue.
        QVERIFY(context.signatureText().endsWith(u"+1"));
        // A given count wins over the seven in the list, since the list may have been cut short by
        // the read limit.
        QCOMPARE(DailyDigestContext::build(messages, {}, Instant{now}, kUtc, 42).unreadCount, 42);
    }

    void signatureIgnoresTheTimeOfDay() {
        const auto empty = DailyDigestContext::build({}, {}, Instant{kDay + 60}, kUtc, {});
        QCOMPARE(empty.signatureText(),
                 QStringLiteral("day:2026-12-15\nunread:0\nsubjects:\nevents:\noverdue:"));
        const double nine = kDay + 9 * kHour;
        // Each call makes new activities with new ids, so equal signatures below also show that
        // ids play no part in them.
        const auto day = [&](double now, const char* title, qint64 unread) {
            return DailyDigestContext::build({},
                                             {calendarEvent(title, nine, nine + 900),
                                              digestTask("Send invoice", kDay - 7 * kHour)},
                                             Instant{now}, kUtc, unread);
        };
        const auto morning = day(kDay + 8 * kHour, "Standup", 3);
        const QString minute = QString::number(static_cast<qint64>(nine / 60));
        // Times enter the text as whole minutes since the epoch. 09:00 is 1797325200 s, or minute
        // 29955420, and the 900 s event ends at 29955435.
        QVERIFY(morning.signatureText().contains(
            QStringLiteral("events:Standup@%1-%2/0").arg(minute).arg(minute.toLongLong() + 15)));
        QVERIFY(morning.signatureText().endsWith(
            QStringLiteral("overdue:Send invoice@%1")
                .arg(static_cast<qint64>((kDay - 7 * kHour) / 60))));
        QCOMPARE(morning.signature().size(), 64);
        // By 20:00 Standup is long over, yet the signature equals the one from 08:00. If it moved
        // with the clock, each check could find the snapshot changed.
        QCOMPARE(day(kDay + 20 * kHour, "Standup", 3).signature(), morning.signature());
        QVERIFY(day(kDay + 8 * kHour, "Stand-up", 3).signature() != morning.signature());
        QVERIFY(day(kDay + 8 * kHour, "Standup", 4).signature() != morning.signature());
    }

    void cacheKeepsTheDigestPrivately() {
        QTemporaryDir scratch;
        DailyDigestCache cache(scratch.path() + QStringLiteral("/conf/digest.json"));
        // Neither the file nor its `conf` folder exists yet. Loading gives nothing, and the first
        // save has to create both.
        QVERIFY(!cache.load());
        // The text needs escaping and holds non-ASCII characters, and 0.125 is exact in binary, so
        // the loaded digest can be compared for strict equality.
        const DailyDigest digest{QStringLiteral("Quote \" and\nnewline — café"),
                                 Instant{kDay + 0.125}, QString(64, u'a'), QStringLiteral("u1")};
        cache.save(digest);
        QCOMPARE(cache.load(), std::optional<DailyDigest>(digest));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(cache.path()).constData(), &info), 0);
        // The digest quotes mail and tasks, so only the owner may read or write the file.
        QCOMPARE(info.st_mode & 0777, 0600u);
        struct Case {
            const char* name;
            QByteArray bytes;
        };
        // Each file replaces the good one and has one thing wrong. A missing field, a date of the
        // wrong type or cut-off JSON must read as no digest, not as a partly filled one.
        for (const Case& c :
             {Case{"no signature", R"({"summary":"s","generatedAt":1,"userId":"u1"})"},
              Case{"no user", R"({"summary":"s","generatedAt":1,"signature":"x"})"},
              Case{"date as text",
                   R"({"summary":"s","generatedAt":"1","signature":"x","userId":"u1"})"},
              Case{"damaged", "{\"summ"}}) {
            QFile file(cache.path());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.bytes);
            file.close();
            QVERIFY2(!cache.load(), c.name);
        }
        // The last case left a damaged file behind, and saving must replace it.
        cache.save(digest);
        cache.clear();
        QVERIFY(!cache.load());
    }

    void stalenessTable() {
        DigestFixture f;
        // With no digest at all the answer is yes, even when the caller has no signature to
        // compare.
        QVERIFY(f.service->needsRegeneration(std::nullopt, Instant{kDay}, kUtc));
        const QString sig(64, u'a');
        const double made = kDay + 8 * kHour;
        f.cache->save({QStringLiteral("s"), Instant{made}, sig, f.user});
        f.make();
        struct Case {
            const char* name;
            std::optional<QString> signature;
            double now;
            bool stale;
        };
        const QString other(64, u'b');
        for (const Case& c : {
                 // Ages count from 08:00, and both limits are inclusive. A changed snapshot is
                 // left alone at 1799 s and rewritten at 1800 s; an unchanged one is left at 21540
                 // s and rewritten at 21600 s. A digest dated a minute ahead counts as young.
                 Case{"same, young", sig, made + 600, false},
                 Case{"no signature, young", std::nullopt, made + 600, false},
                 Case{"changed within half an hour", other, made + 1799, false},
                 Case{"changed after half an hour", other, made + 1800, true},
                 Case{"5h59 same", sig, made + 6 * kHour - 60, false},
                 Case{"6h same", sig, made + 6 * kHour, true},
                 Case{"dated later", sig, made - 60, false},
                 Case{"next day", sig, kDay + 24 * kHour + 60, true},
             }) {
            QVERIFY2(f.service->needsRegeneration(c.signature, Instant{c.now}, kUtc) == c.stale,
                     c.name);
        }
        // 23:30 is stale at 00:10.
        f.cache->save({QStringLiteral("s"), Instant{kDay + 23.5 * kHour}, sig, f.user});
        f.make();
        // The digest is 40 minutes old and its signature matches, so the new day alone makes it
        // stale. The "next day" row above is 16 hours old and would be stale by age as well.
        QVERIFY(f.service->needsRegeneration(sig, Instant{kDay + 24 * kHour + 600}, kUtc));
        // Another account's digest is neither shown nor reused.
        f.user = QStringLiteral("someone-else");
        QVERIFY(!f.service->current());
        // Six minutes old, same day and same signature: the other user is the one reason left to
        // write it again.
        QVERIFY(f.service->needsRegeneration(sig, Instant{kDay + 23.6 * kHour}, kUtc));
    }

    void aRunPublishesTheFinishedDigest() {
        DigestFixture f;
        f.loader->data.messages = {mail("Invoice", kDay + 60)};
        f.loader->data.unreadCount = 1;
        const double now = kDay + 8 * kHour;
        QCoro::Task<bool> run = f.start(now);
        QVERIFY(f.service->isGenerating());
        QTRY_COMPARE(f.service->streamingSummary(), QStringLiteral("Busy day"));
        // A second request while running changes nothing.
        QVERIFY(QCoro::waitFor(f.service->generate(Instant{now})));
        QCOMPARE(f.model->calls, 1);
        f.model->answer(QStringLiteral("One unread message: Invoice."));
        // A task can't be copied, so it is moved into the wait, which turns the event loop until
        // the run is done.
        QVERIFY(QCoro::waitFor(std::move(run)));
        QVERIFY(!f.service->isGenerating());
        QVERIFY(f.service->streamingSummary().isEmpty());
        const auto digest = f.service->current();
        QVERIFY(digest);
        QCOMPARE(digest->summary, QStringLiteral("One unread message: Invoice."));
        // The digest carries the instant handed to generate(), not the time the answer came.
        QCOMPARE(digest->generatedAt, Instant{now});
        QCOMPARE(digest->userId, f.user);
        QCOMPARE(f.cache->load(), digest);
        QVERIFY(f.model->prompts.first().contains(QStringLiteral("Invoice")));
    }

    void aDigestStatingWhatItWasNotGivenFallsBackToTheData() {
        struct Case {
            const char* answer;
            const char* summary;
        };
        for (const Case& c : {
                 // Here "12" isn't the unread count of 1, and the next answer addresses someone
                 // the prompt doesn't mention. Either is enough to replace the whole text with the
                 // snapshot's own sentence; the third answer states nothing unfounded and stays
                 // word for word.
                 Case{"You have 12 unread messages and the Budget report is overdue.",
                      "You have 1 unread message: \u201cInvoice\u201d."},
                 Case{"Looks like a quiet morning ahead, Quinn.",
                      "You have 1 unread message: \u201cInvoice\u201d."},
                 Case{"One unread message: the Invoice. Nothing overdue.",
                      "One unread message: the Invoice. Nothing overdue."},
             }) {
            DigestFixture f;
            f.loader->data.messages = {mail("Invoice", kDay + 60)};
            f.loader->data.unreadCount = 1;
            QCoro::Task<bool> run = f.start(kDay + 8 * kHour);
            QTRY_COMPARE(f.model->calls, 1);
            f.model->answer(QString::fromUtf8(c.answer));
            QVERIFY(QCoro::waitFor(std::move(run)));
            const auto digest = f.service->current();
            QVERIFY(digest);
            QCOMPARE(digest->summary, QString::fromUtf8(c.summary));
        }
    }

    // Snapshots and answers: what the card shows.
    void theSummarysFiguresAreTheSnapshots_data() {
        // Fills the table for the test of the same name, which runs once per row. A value's type
        // must match its column, hence 42LL for qint64 and a plain int for `events`.
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<qint64>("overdue");  // the first three listed
        QTest::addColumn<int>("events");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        // These are the pieces of the fallback text, which gives overdue tasks first, then unread
        // mail, then the calendar. An expected value built from them means the answer was refused.
        const QString unread42 = "You have 42 unread messages.";
        const QString busy =
            "12 tasks are overdue, the oldest \u201cReport\u201d and \u201cSlides\u201d. " +
            unread42;
        const QString standup = "First on today's calendar: \u201cStandup\u201d at 9:00 AM.";
        QTest::newRow("the unread count as the inbox's size")
            << 42LL << 0LL << 0 << "Your inbox has 42 items waiting." << unread42;
        QTest::newRow("the unread count named")
            << 42LL << 0LL << 0 << "You have 42 unread messages."
            << "You have 42 unread messages.";
        // Both numbers are in the prompt, so checking the figures alone would pass this; each has
        // to stand with what it counts.
        QTest::newRow("the counts swapped")
            << 42LL << 12LL << 0 << "You have 12 unread messages and 42 overdue tasks." << busy;
        QTest::newRow("both counts right")
            << 42LL << 12LL << 0 << "42 unread messages and 12 overdue tasks, Report first."
            << "42 unread messages and 12 overdue tasks, Report first.";
        QTest::newRow("the overdue tasks left out")
            << 42LL << 12LL << 0 << "You have 42 unread messages."
            << "You have 42 unread messages. 12 tasks are overdue, the oldest \u201cReport\u201d.";
        // The count is right and isn't repeated. Only the oldest task's title is added.
        QTest::newRow("the overdue count given, no task named")
            << 42LL << 12LL << 0 << "42 unread messages and 12 overdue tasks."
            << "42 unread messages and 12 overdue tasks. The oldest overdue task is "
               "\u201cReport\u201d.";
        QTest::newRow("the one overdue task left out")
            << 5LL << 1LL << 0 << "You have 5 unread messages."
            << "You have 5 unread messages. 1 task is overdue: \u201cReport\u201d.";
        QTest::newRow("the listed overdue tasks counted as all of them")
            << 42LL << 12LL << 0 << "You have 42 unread messages and 3 overdue tasks, Report first."
            << busy;
        // 12 overdue less 3 listed is 9, a figure that must not pass for the total, just like the
        // 3 in the row above.
        QTest::newRow("the tasks past the listed ones counted as all of them")
            << 42LL << 12LL << 0 << "You have 42 unread messages and 9 overdue tasks, Report first."
            << busy;
        QTest::newRow("a count of meetings the day does not have")
            << 42LL << 0LL << 1 << "42 unread messages and two meetings, Standup first."
            << unread42 + " " + standup;
        QTest::newRow("one overdue task in words on a day of twelve")
            << 42LL << 12LL << 0 << "You have 42 unread messages and one overdue task, Report."
            << busy;
        // "one" here refers back to a task and isn't a count, so it must not be held against the
        // 2.
        QTest::newRow("one as a pronoun beside the overdue count")
            << 3LL << 2LL << 0
            << "2 overdue tasks; the oldest overdue one is Report. 3 unread messages wait."
            << "2 overdue tasks; the oldest overdue one is Report. 3 unread messages wait.";
        QTest::newRow("the overdue count in words")
            << 3LL << 2LL << 0 << "Two overdue tasks need you, and 3 unread messages wait."
            << "Two overdue tasks need you, and 3 unread messages wait. The oldest overdue task "
               "is \u201cReport\u201d.";
        // Naming the single overdue task covers it, so no sentence is added about its count.
        QTest::newRow("the one overdue task by its title")
            << 5LL << 1LL << 0 << "Report is overdue, and 5 unread messages wait."
            << "Report is overdue, and 5 unread messages wait.";
        QTest::newRow("the data lines written back")
            << 42LL << 0LL << 0
            << "Unread mail: 42 unread messages (not the inbox's total). Events today: none."
            << unread42;
        QTest::newRow("the events counted")
            << 0LL << 0LL << 2 << "You have 2 meetings today, Standup first."
            << "You have 2 meetings today, Standup first.";
        QTest::newRow("the event count given to the mail")
            << 0LL << 0LL << 2 << "2 messages arrived overnight." << standup;
        QTest::newRow("a quiet day") << 0LL << 0LL << 0 << "Looks like a quiet morning ahead."
                                     << "Looks like a quiet morning ahead.";
        QTest::newRow("overdue tasks the day does not have")
            << 0LL << 0LL << 0
            << "Overdue tasks are due today, so I'll review them as soon as possible."
            << "Looks like a quiet morning ahead.";
        QTest::newRow("no overdue tasks said so")
            << 0LL << 0LL << 0 << "Nothing is overdue, and there are no meetings today."
            << "Nothing is overdue, and there are no meetings today.";
        // The word "overdue" is allowed on a day without overdue tasks when it is denied,
        // contractions included.
        QTest::newRow("tasks that aren't overdue")
            << 0LL << 0LL << 0 << "Your tasks aren't overdue yet."
            << "Your tasks aren't overdue yet.";
        // It states nothing false, but with 42 unread messages a text that mentions none of the
        // day's facts is refused. The quiet-day row passes because there is nothing to mention.
        QTest::newRow("a day with mail that names nothing of it")
            << 42LL << 0LL << 0
            << "It's important to check the inbox for any unread messages that might require "
               "attention."
            << unread42;
        QTest::newRow("the day's meeting by its title")
            << 0LL << 0LL << 1 << "Standup is the one thing on the calendar."
            << "Standup is the one thing on the calendar.";
        QTest::newRow("the unread messages counted as conversations")
            << 42LL << 0LL << 0 << "You have 42 unread conversations." << unread42;
        // Being overdue belongs to Report. Said of Standup, a known title but a meeting, it makes
        // the answer fail.
        QTest::newRow("a meeting called overdue")
            << 42LL << 1LL << 1 << "Standup is overdue, and 42 unread messages wait."
            << "1 task is overdue: \u201cReport\u201d. " + unread42 + " " + standup;
        QTest::newRow("the overdue task called overdue beside the meeting")
            << 42LL << 1LL << 1 << "Report is overdue; 42 unread messages and Standup at 9:00 AM."
            << "Report is overdue; 42 unread messages and Standup at 9:00 AM.";
        QTest::newRow("the summary in the first person")
            << 42LL << 0LL << 0 << "I'm expecting a quiet morning with 42 unread messages."
            << unread42;
        QTest::newRow("the person's own plan in the model's mouth")
            << 0LL << 0LL << 1 << "My first meeting is Standup, so I'll prepare for it." << standup;
    }
    void theSummarysFiguresAreTheSnapshots() {
        QFETCH(qint64, unread);
        QFETCH(qint64, overdue);
        QFETCH(int, events);
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        // Filled by hand and not through build(), so that counts and lists can be set apart from
        // each other.
        DailyDigestContext context;
        context.now = Instant{kDay + 8 * kHour};
        context.calendar = kUtc;
        context.unreadCount = unread;
        context.overdueCount = overdue;
        const QStringList titles{"Report", "Slides", "Budget"};
        // At most three titles are listed while overdueCount keeps the full number, so 12 gives 3
        // listed and 9 more.
        for (qint64 i = 0; i < std::min<qint64>(overdue, 3); ++i) {
            context.overdueTasks.append({titles[i], Instant{kDay - 20 * kHour}});
        }
        for (int i = 0; i < events; ++i) {
            context.eventsToday.append({QStringLiteral("Standup"), Instant{kDay + 9 * kHour},
                                        Instant{kDay + 10 * kHour}, false});
        }
        QCOMPARE(groundedDigest(answer, context), shown);
        // The card checks what it shows again: the shown text holds for its snapshot.
        QCOMPARE(groundedDigest(shown, context), shown);
    }

    void failuresAndOffline() {
        DigestFixture f;
        f.model->resident = false;
        // False asks the caller to try again later; the error text tells the user why nothing
        // came.
        QVERIFY(!QCoro::waitFor(f.service->generate(Instant{kDay})));
        QCOMPARE(f.service->lastErrorText(), QStringLiteral("On-device AI is offline."));
        QVERIFY(!f.service->isGenerating());
        f.model->resident = true;

        struct Case {
            const char* name;
            AIOperationError error;
            bool done;
            QString lastError;
        };
        for (const Case& c :
             {Case{"preempted", {coreError(core::CoreLlmErrorKind::Preempted)}, false, {}},
              Case{"not loaded",
                   {AIServiceError::make(AIServiceErrorKind::modelNotLoaded)},
                   true,
                   "AI model is not loaded"},
              Case{"core",
                   {coreError(core::CoreLlmErrorKind::Other, "boom")},
                   true,
                   "llm error: boom"}}) {
            DigestFixture g;
            g.cache->save({QStringLiteral("earlier"), Instant{kDay}, QString(64, u'a'), g.user});
            g.make();
            QCoro::Task<bool> run = g.start(kDay + kHour);
            g.model->answer(std::unexpected(c.error));
            QVERIFY2(QCoro::waitFor(std::move(run)) == c.done, c.name);
            QCOMPARE(g.service->lastErrorText(), c.lastError);
            QVERIFY(g.service->streamingSummary().isEmpty());
            // A failed run leaves the previous digest in place.
            QCOMPARE(g.service->current()->summary, QStringLiteral("earlier"));
        }
    }

    void resetDropsALateAnswer() {
        DigestFixture f;
        QCoro::Task<bool> run = f.start(kDay + kHour);
        f.service->reset();
        // reset() cancels the token the model was given and clears the running state at once,
        // while the model still holds its answer.
        QVERIFY(f.model->cancel->isCancelled());
        QVERIFY(!f.service->isGenerating());
        f.model->answer(QStringLiteral("late"));
        // A superseded run counts as done, so it returns true, yet its text reaches neither the
        // service nor the cache file.
        QVERIFY(QCoro::waitFor(std::move(run)));
        QVERIFY(!f.service->current());
        QVERIFY(!f.cache->load());
        // regenerate while running does nothing, even offline.
        QCoro::Task<bool> again = f.start(kDay + kHour);
        // Going offline in the middle of a run must not turn the refresh into an error, because
        // the run already going still delivers.
        f.model->resident = false;
        f.service->regenerate(Instant{kDay + kHour});
        QVERIFY(f.service->lastErrorText().isEmpty());
        // Answered before the test ends, so that no coroutine is left waiting when the fixture is
        // destroyed.
        f.model->answer(QStringLiteral("ok"));
        QVERIFY(QCoro::waitFor(std::move(again)));
    }

    // The card and the digest read one snapshot: a mostly-read inbox of 600 messages makes one
    // digest, and later checks with the same data find it fresh.
    void aLargeMostlyReadInboxGeneratesOnce() {
        DigestFixture f;
        QList<Message> inbox;
        for (int i = 0; i < 600; ++i) {
            inbox.append(mail("subject", kDay + i, i % 50 != 0));
        }
        // Rows 0, 50, up to 550 are unread, 12 in all, but the first 500 hold only 10. The exact
        // count therefore has to come from `unreadCount`.
        f.loader->data.messages = inbox.mid(0, 500);
        f.loader->data.activities = {calendarEvent("Standup", kDay + 9 * kHour, kDay + 10 * kHour)};
        f.loader->data.unreadCount = 12;
        // Takes the card's route, straight through the loader's snapshot() and past the service.
        const auto cardSignature = [&](double now) {
            return QCoro::waitFor(f.loader->snapshot(Instant{now}, kUtc)).signature();
        };
        const double now = kDay + 8 * kHour;
        int runs = 0;
        // Five checks, at 0, 5, 10, 15 and 20 minutes. The first finds no digest and runs; the
        // other four must find that one still good.
        for (int minute = 0; minute < 25; minute += 5) {
            const double at = now + minute * 60;
            if (f.service->needsRegeneration(cardSignature(at), Instant{at}, kUtc)) {
                ++runs;
                QCoro::Task<bool> run = f.start(at);
                f.model->answer(QStringLiteral("digest"));
                QVERIFY(QCoro::waitFor(std::move(run)));
            }
        }
        QCOMPARE(runs, 1);
        QCOMPARE(f.model->calls, 1);
    }
};

// The tests need an event loop for the tasks and timed waits but no GUI. The .moc include below is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(DailyDigestTest)
#include "daily_digest_test.moc"
