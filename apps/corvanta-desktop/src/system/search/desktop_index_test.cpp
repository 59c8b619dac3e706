// The desktop index: which activities it holds and in what form, the debounced rebuild, the
// setting, sign-out, and rebuilds that lose their race against a switch-off or a later one.

#include <QPromise>
#include <QSettings>
#include <QTest>

#include "data/change_names.hpp"
#include "system/search/desktop_index.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;

namespace {

// Each call makes a new id, so activities with equal titles remain separate items in the index.
Activity activity(const QString& title, Activity::ActivityType type = Activity::ActivityType::task,
                  Activity::Status status = Activity::Status::ready) {
    Activity a;
    a.id = QUuid::createUuid();
    a.title = title;
    a.type = type;
    a.status = status;
    return a;
}

// A scheduler, a change centre and a source whose queries answer when told.
struct IndexFixture {
    // The index keeps references to the scheduler and the change center. Declared after them, it
    // is destroyed first, and its destructor can still cancel and unregister.
    ManualScheduler scheduler;
    ChangeCenter changes;
    DesktopIndexService index{scheduler, changes};
    QList<Activity> stored;
    QList<std::shared_ptr<QPromise<QList<Activity>>>> queries;
    // When true, a query's future is already finished as the source returns it; when false, the
    // query waits in queries until answer is called.
    bool answerAtOnce = true;

    // The source reads stored at each query, so a test can change the list between two rebuilds.
    IndexFixture() {
        index.setActivitySource([this] {
            auto promise = std::make_shared<QPromise<QList<Activity>>>();
            promise->start();
            QFuture<QList<Activity>> future = promise->future();
            if (answerAtOnce) {
                promise->addResult(stored);
                promise->finish();
            } else {
                // Keeping the promise matters: a QPromise destroyed before it finishes cancels its
                // future.
                queries.append(promise);
            }
            return future;
        });
    }
    // Queries are numbered in the order they were started, so calling answer(1) before answer(0)
    // lets the later rebuild finish first.
    void answer(qsizetype i, const QList<Activity>& with) {
        queries.at(i)->addResult(with);
        queries.at(i)->finish();
        QCoreApplication::processEvents();
    }
    // Queued observer calls, the queued clear and rebuild results arrive through the event loop,
    // so a check made without settling could see the old state. The scheduler's clock does not
    // move here; that takes advanceTo.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    void post() { changes.post({changes::activitiesUpdated, {}, {}}); }
    QStringList titles() const {
        QStringList out;
        for (const DesktopIndexItem& item : index.items()) {
            out << item.title;
        }
        return out;
    }
};

}  // namespace

class DesktopIndexTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls init before every test function and data row. The setting lives in QSettings,
    // outside the fixture, and would carry over from one test to the next; once removed it reads
    // as off.
    void init() { QSettings().remove(QLatin1String(DesktopIndexService::kEnabledKey)); }

    void keywords_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("keywords");
        // "Q3" has two characters and falls out, while "2025" stays because digits count as word
        // characters.
        QTest::newRow("mixed") << "Review Q3 budget, 2025 plan & notes"
                               << QStringList{"2025", "budget", "notes", "plan", "review"};
        // The hyphen cuts "plan-ahead" in two, and the three spellings of "plan" merge into one
        // keyword.
        QTest::newRow("duplicates, case") << "Plan PLAN plan-ahead" << QStringList{"ahead", "plan"};
        // Keywords are lower-cased but keep their accents, unlike the folded titles that search
        // compares.
        QTest::newRow("letters beyond ASCII")
            << "Café résumé · naïve" << QStringList{"café", "naïve", "résumé"};
        QTest::newRow("only short words") << "a b cd" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void keywords() {
        QFETCH(QString, title);
        QFETCH(QStringList, keywords);
        QStringList got = titleKeywords(title).values();
        std::ranges::sort(got);
        QCOMPARE(got, keywords);
    }

    // Which activities become items, and the item of each.
    void items() {
        // The spaces around the title show that the item keeps it as stored while the keyword
        // comes out bare.
        const Activity event = activity(QStringLiteral("  Plan  "), Activity::ActivityType::event);
        const QList<Activity> all{
            event,
            activity(QStringLiteral(" \n\t ")),
            activity(QStringLiteral("Gone"), Activity::ActivityType::task,
                     Activity::Status::cancelled),
            activity(QStringLiteral("Removed"), Activity::ActivityType::task,
                     Activity::Status::deleted),
            activity(QStringLiteral("Done"), Activity::ActivityType::task,
                     Activity::Status::completed),
            activity(QStringLiteral("Call back"), Activity::ActivityType::reminder),
        };
        QList<DesktopIndexItem> got;
        for (const Activity& a : all) {
            if (auto item = desktopIndexItem(a)) {
                got << *item;
            }
        }
        // Of the six activities the blank, the cancelled and the deleted one give no item; the
        // event, the completed task and the reminder remain in that order.
        QCOMPARE(got.size(), 3);
        // Identifier and domain are spelled out, so a change to uuidUpper or kDomain shows up
        // here.
        QCOMPARE(got.at(0), (DesktopIndexItem{event.id.toString(QUuid::WithoutBraces).toUpper(),
                                              QStringLiteral("app.corvanta.activity"),
                                              QStringLiteral("  Plan  "), QStringLiteral("Event"),
                                              QStringList{QStringLiteral("plan")}}));
        QCOMPARE(got.at(1).kind, QStringLiteral("Task"));
        QCOMPARE(got.at(2).kind, QStringLiteral("Reminder"));
        QCOMPARE(got.at(2).keywords, (QStringList{"back", "call"}));
    }

    // With the setting absent, changes rebuild nothing; on, a burst of ten changes within half
    // a second rebuilds once, 0.8 s after the last.
    void debouncedRebuild() {
        IndexFixture f;
        f.stored = {activity(QStringLiteral("Plan"))};
        f.index.startObserving();
        f.post();
        f.settle();
        // Five seconds is far past the 800 ms wait, so an empty index means that no rebuild was
        // scheduled at all.
        f.scheduler.advanceTo(5s);
        QVERIFY(f.index.items().isEmpty());

        // Written straight to the settings because setEnabled would schedule a rebuild of its own
        // and blur the count.
        QSettings().setValue(QLatin1String(DesktopIndexService::kEnabledKey), true);
        int rebuilds = 0;
        connect(&f.index, &DesktopIndexService::itemsChanged, this, [&] { ++rebuilds; });
        for (int i = 0; i < 10; ++i) {
            f.scheduler.advanceTo(5s + i * 50ms);
            f.post();
            // Settling inside the loop lets each change reach scheduleReindex while the clock
            // stands at that change's own time; otherwise the wait would be measured from a later
            // moment.
            f.settle();
        }
        // The tenth change comes at 5 s + 9 * 50 ms = 5.45 s, so the rebuild is due at 6.25 s. At
        // 6.249 s nothing may have happened yet.
        f.scheduler.advanceTo(5s + 450ms + 799ms);
        f.settle();
        QCOMPARE(rebuilds, 0);
        f.scheduler.advanceTo(5s + 450ms + 800ms);
        f.settle();
        QCOMPARE(rebuilds, 1);
        QCOMPARE(f.titles(), QStringList{"Plan"});
    }

    // Off removes every item and stops observing; on rebuilds from all activities.
    void switchOffAndOn() {
        IndexFixture f;
        f.stored = {activity(QStringLiteral("One")), activity(QStringLiteral("Two"))};
        f.index.setEnabled(true);
        QVERIFY(f.index.isObserving());
        // The rebuild was scheduled at time 0 and is due at 0.8 s.
        f.scheduler.advanceTo(1s);
        f.settle();
        QCOMPARE(f.titles(), (QStringList{"One", "Two"}));

        f.index.setEnabled(false);
        // Switching off only queues the clear, so the items are gone after this and not before.
        f.settle();
        QVERIFY(!f.index.isObserving());
        QVERIFY(f.index.items().isEmpty());
        QVERIFY(!DesktopIndexService::isEnabled());

        f.stored.append(activity(QStringLiteral("Three")));
        f.index.setEnabled(true);
        // Scheduled at 1 s, the rebuild is due at 1.8 s.
        f.scheduler.advanceTo(2s);
        f.settle();
        QCOMPARE(f.titles(), (QStringList{"One", "Two", "Three"}));
    }

    // A rebuild whose query is still running when the switch goes off adds nothing; nor does
    // one whose account signed out meanwhile, nor one overtaken by a later rebuild.
    void rebuildsThatLoseTheirRace_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("switched off") << "off";
        QTest::newRow("signed out") << "signOut";
        QTest::newRow("later rebuild finished first") << "later";
    }
    void rebuildsThatLoseTheirRace() {
        QFETCH(QString, meanwhile);
        IndexFixture f;
        QSettings().setValue(QLatin1String(DesktopIndexService::kEnabledKey), true);
        // Holds the queries open so that something can happen between the start of a rebuild and
        // its result.
        f.answerAtOnce = false;
        const QList<Activity> old{activity(QStringLiteral("Old account"))};
        (void)f.index.reindex();
        // reindex skips the debounce and calls the source before it returns, so the query is there
        // without settling.
        QCOMPARE(f.queries.size(), 1);
        if (meanwhile == QLatin1String("off")) {
            // The setting is already off when the old answer arrives, so it is dropped whether the
            // queued clear has run or not.
            f.index.setEnabled(false);
        } else if (meanwhile == QLatin1String("signOut")) {
            // The setting stays on in this case, so it is the generation, moved on by clearIndex
            // and setActivitySource, that rejects the old answer.
            f.index.stopObserving();
            f.index.clearIndex();
            f.index.setActivitySource({});
        } else {
            (void)f.index.reindex();
            // The fixture's setActivitySource made the generation 1, the first rebuild took 2 and
            // this one 3. "Current" goes in, and the answer to query 0 then finds 3 instead of 2.
            f.answer(1, {activity(QStringLiteral("Current"))});
        }
        f.answer(0, old);
        f.settle();
        QCOMPARE(f.titles(),
                 meanwhile == QLatin1String("later") ? QStringList{"Current"} : QStringList{});
    }

    // Every term must be in the title, compared without case and accents; the subsearch keeps
    // the previous results' order and drops unknown identifiers.
    void search_data() {
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QStringList>("titles");
        // Terms match anywhere in a title, hence "plans" and "PLANE".
        QTest::newRow("one term") << QStringList{"plan"}
                                  << QStringList{"Plan budget", "Café plans", "PLANE ticket"};
        QTest::newRow("all terms") << QStringList{"plan", "budget"} << QStringList{"Plan budget"};
        QTest::newRow("accent and case") << QStringList{"CAFE"} << QStringList{"Café plans"};
        QTest::newRow("accented term") << QStringList{"café"} << QStringList{"Café plans"};
        QTest::newRow("no match") << QStringList{"zzz"} << QStringList{};
        // Blank terms are dropped, and a search left without terms finds nothing rather than
        // everything.
        QTest::newRow("blank terms") << QStringList{" ", ""} << QStringList{};
    }
    void search() {
        QFETCH(QStringList, terms);
        QFETCH(QStringList, titles);
        IndexFixture f;
        f.stored = {activity(QStringLiteral("Plan budget")), activity(QStringLiteral("Café plans")),
                    activity(QStringLiteral("PLANE ticket")), activity(QStringLiteral("Other"))};
        // reindex returns at once while the setting is off, so this has to come first.
        QSettings().setValue(QLatin1String(DesktopIndexService::kEnabledKey), true);
        (void)f.index.reindex();
        f.settle();
        QStringList got;
        for (const QString& id : f.index.search(terms)) {
            QVERIFY(f.index.item(id) != nullptr);
            got << f.index.item(id)->title;
        }
        QCOMPARE(got, titles);
        // A narrower subsearch over the results in reverse order, with a stranger among them.
        QStringList previous = f.index.search(terms);
        std::ranges::reverse(previous);
        previous.prepend(QStringLiteral("not-an-item"));
        QStringList narrowed;
        // For the term "plan" the reversed results are "PLANE ticket", "Café plans", "Plan
        // budget". The added "t" removes the middle one, and the other two must keep that order.
        for (const QString& id : f.index.search(terms + QStringList{"t"}, &previous)) {
            narrowed << f.index.item(id)->title;
        }
        QStringList expected;
        // Walks the expected titles backwards, because a subsearch answers in the order of the
        // identifiers it is given.
        for (auto it = titles.crbegin(); it != titles.crend(); ++it) {
            if (it->contains(QLatin1Char('t'), Qt::CaseInsensitive)) {
                expected << *it;
            }
        }
        QCOMPARE(narrowed, expected);
    }
};

// A core application is enough: the tests need an event loop for queued calls but no window.
QTEST_GUILESS_MAIN(DesktopIndexTest)
#include "desktop_index_test.moc"
