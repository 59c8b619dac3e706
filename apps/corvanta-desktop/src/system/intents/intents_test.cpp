// The intents over a small world: readiness and the app lock, quick add's answers, search's
// sentences, the day's agenda, the task lists offered for picking and the snooze of a task.

#include <QTest>

#include "models/uuid_text.hpp"
#include "system/intents/intents_testutil.hpp"
#include "system/intents/today_agenda.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::intents_test;

namespace {

using Type = Activity::ActivityType;
using Status = Activity::Status;

// The all-day mark is set apart from the times; callers still pass the full span, such as midnight
// of 11 June to midnight of 12 June.
Activity eventOf(const QString& title, Instant start, Instant end, bool allDay = false) {
    Activity a = activityOf(title, Type::event, start, end);
    a.isAllDay = allDay;
    return a;
}

// The activity's own hour is put on 2 June, away from the days under test, so a task that shows up
// on the agenda of 11 June got there through the due date in its metadata.
Activity taskDue(const QString& title, Instant due, Status status = Status::ready,
                 Type type = Type::task) {
    Activity a = activityOf(title, type, local(2025, 6, 2, 8), local(2025, 6, 2, 9), status);
    SchedulingMetadata m;
    m.schedulingType = SchedulingType::scheduled;
    m.timeframe = Timeframe::custom;
    m.dueDate = due;
    return a.updatingMetadata(m);
}

// Builds and words the agenda in one step. The zone and the locale are fixed, so texts such as
// "11:00 AM" do not depend on the machine that runs the tests.
QString agendaSummary(const QList<Activity>& activities, Instant now) {
    return TodayAgenda::build(activities, now, kBerlin)
        .summary(kBerlin, QLocale(QLocale::English, QLocale::UnitedStates));
}

// Keeps the order of the entries, so a comparison of titles checks the sorting as well as the
// membership.
QStringList titlesOf(const QList<TodayAgenda::Entry>& entries) {
    QStringList out;
    for (const auto& e : entries) {
        out.append(e.title);
    }
    return out;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and calls a slot once for each row of
// the slot with the same name and the suffix _data. Tests that need a world build their own, so no
// recorded call leaks from one test into the next.
class IntentsTest : public QObject {
    Q_OBJECT

  private slots:
    // The three texts, and the rule that every data intent answers "not ready" before it reads
    // or writes anything while no account database is open; opening quick capture needs none.
    void readinessAndErrors() {
        QCOMPARE(intentErrorDescription(CorvantaIntentError::notReady),
                 QStringLiteral("Open Corvanta and unlock it, then try again."));
        QCOMPARE(intentErrorDescription(CorvantaIntentError::emptyInput),
                 QStringLiteral("Please say or type what you'd like to add."));
        QCOMPARE(intentErrorDescription(CorvantaIntentError::activityNotFound),
                 QStringLiteral("That task is no longer available to snooze."));

        IntentWorld world;
        world.open = false;
        // A matching task and a search hit are in place, so the empty answers below come from the
        // closed database and not from a lack of data.
        world.published = {taskOf(QStringLiteral("Pay rent"))};
        world.searchAnswer = hitsTitled({QStringLiteral("Pay rent")});
        const CorvantaIntents intents = world.intents();
        const auto notReady = IntentFailure::of(CorvantaIntentError::notReady);
        QCOMPARE(quickAddAtOnce(intents, QStringLiteral("Call the bank")).error(), notReady);
        QCOMPARE(intents.todayAgenda().error(), notReady);
        QCOMPARE(intents.search(QStringLiteral("rent")).error(), notReady);
        QCOMPARE(
            intents.snoozeTask(uuidUpper(world.published.at(0).id), SnoozeDurationOption::tomorrow)
                .error(),
            notReady);
        // The two list calls have no error to return, so being not ready shows as an empty list.
        QVERIFY(intents.suggestedTasks().isEmpty());
        QVERIFY(intents.findTasks(QStringLiteral("rent")).isEmpty());
        QVERIFY(world.saved.isEmpty());
        QVERIFY(world.snoozed.isEmpty());
        QVERIFY(world.searches.isEmpty());
        QCOMPARE(notReady.errorName, QStringLiteral("app.corvanta.Intents.Error.NotReady"));

        // The database is still closed at this point, and the request reaches the palette callback
        // all the same.
        intents.openQuickCapture();
        QCOMPARE(world.paletteRequests, 1);
    }

    // A session-bus caller is not authenticated: while the app lock is engaged the intents
    // that read data out refuse (the snooze too: its answer names the task), quick add still
    // works.
    void readsWaitForTheAppLock() {
        // The database stays open by default, so the refusals below are due to the lock alone.
        IntentWorld world;
        world.locked = true;
        const Activity rent = taskOf(QStringLiteral("Pay rent"));
        world.published = {rent};
        world.searchAnswer = hitsTitled({QStringLiteral("Pay rent")});
        const CorvantaIntents intents = world.intents();
        const auto notReady = IntentFailure::of(CorvantaIntentError::notReady);
        QCOMPARE(intents.search(QStringLiteral("rent")).error(), notReady);
        QCOMPARE(intents.todayAgenda().error(), notReady);
        QVERIFY(intents.suggestedTasks().isEmpty());
        QVERIFY(intents.findTasks(QStringLiteral("rent")).isEmpty());
        QVERIFY(world.searches.isEmpty());

        // One id belongs to a published task and the other to none. Both get the same answer, so a
        // locked app does not reveal whether a task exists; looking the id up before asking the
        // gate would give activityNotFound for the second.
        for (const QString& id : {uuidUpper(rent.id), uuidUpper(QUuid::createUuid())}) {
            QCOMPARE(intents.snoozeTask(id, SnoozeDurationOption::tomorrow).error(), notReady);
        }
        QVERIFY(world.snoozed.isEmpty());

        QVERIFY(quickAddAtOnce(intents, QStringLiteral("Call the bank")).has_value());
        QCOMPARE(world.saved.size(), 1);

        // The intents object was made while the lock was engaged and is used again here. It must
        // therefore ask the gate on each call; a state remembered at construction would keep
        // refusing.
        world.locked = false;
        QVERIFY(intents.search(QStringLiteral("rent")).has_value());
        QCOMPARE(intents.suggestedTasks().size(), 1);
        QVERIFY(intents.snoozeTask(uuidUpper(rent.id), SnoozeDurationOption::tomorrow));
        QCOMPARE(world.snoozed.size(), 1);
    }

    // An empty errorName marks a row that succeeds, and answer then holds the spoken sentence;
    // otherwise answer holds the text of the error. The saves column counts writes that landed.
    void quickAdd_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("saveLands");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<int>("saves");
        // The spaces and the line break around the text must not reach the title quoted in the
        // answer.
        QTest::newRow("task") << "  Call the bank\n"
                              << true << QStringLiteral("Added “Call the bank” to Corvanta.") << ""
                              << 1;
        // A text with a time becomes an event, which changes the wording to "Added event", and the
        // title is cut down to what is left after parsing, here "Lunch".
        QTest::newRow("event") << "Lunch with Ana tomorrow at 1pm" << true
                               << QStringLiteral("Added event “Lunch” to Corvanta.") << "" << 1;
        // Saving would succeed in this row, so the refusal can only come from the check for blank
        // text.
        QTest::newRow("blank") << " \t\n " << true
                               << QStringLiteral("Please say or type what you'd like to add.")
                               << "app.corvanta.Intents.Error.EmptyInput" << 0;
        // A write that did not land is said, never announced as added.
        QTest::newRow("write refused")
            << "Call the bank" << false
            << QStringLiteral("The activity could not be saved. Please try again.")
            << "app.corvanta.Intents.Error.SaveFailed" << 0;
    }
    void quickAdd() {
        QFETCH(QString, text);
        QFETCH(bool, saveLands);
        QFETCH(QString, answer);
        QFETCH(QString, errorName);
        QFETCH(int, saves);
        IntentWorld world;
        world.saveLands = saveLands;
        const auto result = quickAddAtOnce(world.intents(), text);
        if (errorName.isEmpty()) {
            QVERIFY(result.has_value());
            QCOMPARE(*result, answer);
        } else {
            QVERIFY(!result.has_value());
            QCOMPARE(result.error().description, answer);
            QCOMPARE(result.error().errorName, errorName);
        }
        // The store records a write only when it lands, so the refused row expects 0 although the
        // save was asked for.
        QCOMPARE(world.saved.size(), saves);
        if (saves == 1) {
            // The parse and the build share the instant taken once.
            const Activity& a = world.saved.at(0);
            // An event takes its start from the text, so this check applies to tasks: their start
            // must equal the world's clock, 10:00 on 11 June, exactly.
            QVERIFY(a.type == Type::event || a.startTime == world.now);
        }
    }

    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("answer");
        // The answer quotes the query with its spaces, although the search itself receives
        // "zebra". Trimming before the sentence is built would break this row.
        QTest::newRow("none, query as typed")
            << "  zebra " << QStringList{} << QStringLiteral("No results for “  zebra ”.");
        // A count of 1 takes the singular "result"; the next row has the plural.
        QTest::newRow("one") << "rent" << QStringList{"Pay rent"}
                             << QStringLiteral("Found 1 result. Top matches: Pay rent.");
        QTest::newRow("two") << "rent" << QStringList{"A", "B"}
                             << QStringLiteral("Found 2 results. Top matches: A, B.");
        // The count covers the five hits while the list of names stops after the third.
        QTest::newRow("five, first three named")
            << "rent" << QStringList{"A", "B", "C", "D", "E"}
            << QStringLiteral("Found 5 results. Top matches: A, B, C.");
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        QFETCH(QString, answer);
        IntentWorld world;
        // The world returns these hits whatever the query is, so the rows test the wording and the
        // arguments passed on, not the matching.
        world.searchAnswer = hitsTitled(titles);
        const auto result = world.intents().search(query);
        QVERIFY(result.has_value());
        QCOMPARE(*result, answer);
        // The search gets the trimmed query and the limit of 8.
        QCOMPARE(world.searches.size(), 1);
        QCOMPARE(world.searches.at(0).first, query.trimmed());
        QCOMPARE(world.searches.at(0).second, 8u);
    }

    // Covers a blank query, which is refused before the search is called, and the mapping from a
    // stored result type to the kind shown to the user.
    void searchEdges() {
        IntentWorld world;
        const CorvantaIntents intents = world.intents();
        QCOMPARE(intents.search(QStringLiteral(" \n")).error(),
                 IntentFailure::of(CorvantaIntentError::emptyInput));
        QVERIFY(world.searches.isEmpty());

        // An activity is presented as "Task"; the other three types keep their words and gain
        // capitals.
        const struct {
            const char* type;
            const char* kind;
        } kinds[] = {{"message", "Message"},
                     {"activity", "Task"},
                     {"contact", "Contact"},
                     {"calendar event", "Calendar Event"}};
        for (const auto& k : kinds) {
            // The expected hit is made from title, kind and id alone, so the empty text and the
            // 0.5 of the result play no part in the comparison.
            const SearchResult r{QString::fromLatin1(k.type), QStringLiteral("id-1"),
                                 QStringLiteral("T"), QString(), 0.5};
            QCOMPARE(IntentSearchHit::of(r),
                     (IntentSearchHit{QStringLiteral("T"), QString::fromLatin1(k.kind),
                                      QStringLiteral("id-1")}));
        }
    }

    // The same review, 10:00 to 11:00, is looked at from several moments: at 8:30 it is next, at
    // 10:00 it is in progress and at 11:00 it is over. The start belongs to an event and the end
    // does not.
    void agendaSummary_data() {
        QTest::addColumn<QList<Activity>>("activities");
        QTest::addColumn<Instant>("now");
        QTest::addColumn<QString>("summary");
        const Instant ten = local(2025, 6, 11, 10);
        const Activity review = eventOf(QStringLiteral("Design review"), local(2025, 6, 11, 10),
                                        local(2025, 6, 11, 11));
        QTest::newRow("nothing") << QList<Activity>{} << ten
                                 << QStringLiteral("You have nothing scheduled for today.");
        // The span covers 10:00, yet an all-day event is counted without being announced as
        // happening now.
        QTest::newRow("all-day alone")
            << QList<Activity>{eventOf(QStringLiteral("Offsite"), local(2025, 6, 11),
                                       local(2025, 6, 12), true)}
            << ten << QStringLiteral("You have 1 event today.");
        QTest::newRow("starts now") << QList<Activity>{review} << ten
                                    << QStringLiteral(
                                           "You have 1 event today. Happening now: Design "
                                           "review, until 11:00 AM.");
        // An event that has ended still counts for the day. With nothing in progress or ahead, the
        // summary stops after the count.
        QTest::newRow("ended now") << QList<Activity>{review} << local(2025, 6, 11, 11)
                                   << QStringLiteral("You have 1 event today.");
        QTest::newRow("next up")
            << QList<Activity>{review} << local(2025, 6, 11, 8, 30)
            << QStringLiteral("You have 1 event today. Next up: Design review at 10:00 AM.");
        // The later start comes first in the list, so the choice must go by start time: 9:00 beats
        // 9:30. The time in the sentence is the end of the event named, 3:30 PM.
        QTest::newRow("two in progress, earlier named")
            << QList<Activity>{eventOf(QStringLiteral("Late"), local(2025, 6, 11, 9, 30),
                                       local(2025, 6, 11, 12)),
                               eventOf(QStringLiteral("Early"), local(2025, 6, 11, 9),
                                       local(2025, 6, 11, 15, 30))}
            << ten
            << QStringLiteral("You have 2 events today. Happening now: Early, until 3:30 PM.");
        // At 10:15 the review is in progress and the gym at 18:00 is still ahead. The event in
        // progress wins, and no "Next up" follows. Tasks have their own count beside the events.
        QTest::newRow("events and a task")
            << QList<Activity>{review,
                               eventOf(QStringLiteral("Gym"), local(2025, 6, 11, 18),
                                       local(2025, 6, 11, 19)),
                               taskDue(QStringLiteral("File taxes"), local(2025, 6, 11, 17))}
            << local(2025, 6, 11, 10, 15)
            << QStringLiteral(
                   "You have 2 events and 1 task today. Happening now: Design review, "
                   "until 11:00 AM.");
        // The call was due at 9:00, an hour before now, and still counts because its due time lies
        // within the day. The one due on 10 June does not, which leaves 2. Tasks alone bring no
        // "Next up" sentence.
        QTest::newRow("tasks only")
            << QList<Activity>{taskDue(QStringLiteral("File taxes"), local(2025, 6, 11, 17)),
                               taskDue(QStringLiteral("Call"), local(2025, 6, 11, 9)),
                               taskDue(QStringLiteral("Old"), local(2025, 6, 10, 9))}
            << ten << QStringLiteral("You have 2 tasks today.");
    }
    void agendaSummary() {
        QFETCH(QList<Activity>, activities);
        QFETCH(Instant, now);
        QFETCH(QString, summary);
        // The leading colons reach the helper at the top of the file. Without them the name would
        // resolve to this slot, which takes no arguments, and the call would not compile.
        QCOMPARE(::agendaSummary(activities, now), summary);
    }

    // Which events and tasks make the day, and in which order.
    void agendaEntries() {
        const Instant now = local(2025, 6, 11, 10);
        // The series starts on 1 June, ten days before the day under test, so it appears only if
        // the rule is expanded to an occurrence on 11 June.
        Activity daily =
            eventOf(QStringLiteral("Standup"), local(2025, 6, 1, 9, 30), local(2025, 6, 1, 9, 45));
        daily.recurrenceRule = QStringLiteral("FREQ=DAILY");
        // It lies in the middle of the day, so nothing but its status can keep it out.
        Activity cancelled =
            eventOf(QStringLiteral("Cancelled"), local(2025, 6, 11, 12), local(2025, 6, 11, 13));
        cancelled.status = Status::cancelled;
        // It has no due date set here, only an hour of its own from 14:00 to 15:00, and is
        // expected among the due tasks by that start.
        Activity timedTask = activityOf(QStringLiteral("Timed task"), Type::task,
                                        local(2025, 6, 11, 14), local(2025, 6, 11, 15));
        // The first three events sit on the edges of the day. The one from 23:00 to 1:00 reaches
        // into 11 June and belongs; one ending at 0:00 on 11 June and one starting at 0:00 on 12
        // June merely touch it and do not.
        const QList<Activity> activities{
            eventOf(QStringLiteral("Overnight"), local(2025, 6, 10, 23), local(2025, 6, 11, 1)),
            eventOf(QStringLiteral("Ends at midnight"), local(2025, 6, 10, 22), local(2025, 6, 11)),
            eventOf(QStringLiteral("Tomorrow at midnight"), local(2025, 6, 12),
                    local(2025, 6, 12, 1)),
            eventOf(QStringLiteral("Same minute A"), local(2025, 6, 11, 16),
                    local(2025, 6, 11, 17)),
            eventOf(QStringLiteral("Same minute B"), local(2025, 6, 11, 16),
                    local(2025, 6, 11, 16, 30)),
            daily,
            cancelled,
            timedTask,
            taskOf(QStringLiteral("Someday")),
            taskDue(QStringLiteral("Due 17:00"), local(2025, 6, 11, 17)),
            taskDue(QStringLiteral("Due 17:00 too"), local(2025, 6, 11, 17)),
            taskDue(QStringLiteral("Done"), local(2025, 6, 11, 12), Status::completed),
            taskDue(QStringLiteral("Reminder"), local(2025, 6, 11, 12), Status::ready,
                    Type::reminder),
            taskDue(QStringLiteral("Yesterday"), local(2025, 6, 10, 12)),
        };
        const TodayAgenda agenda = TodayAgenda::build(activities, now, kBerlin);
        // The date of the agenda is the instant of local midnight, not the moment it was built.
        QCOMPARE(agenda.date, local(2025, 6, 11));
        QCOMPARE(agenda.generatedAt, now);
        // Sorted by start, so the event begun the evening before leads. A and B both start at
        // 16:00 and keep the order of the list, although B ends at 16:30 and A at 17:00: the end
        // is no tie-breaker.
        QCOMPARE(titlesOf(agenda.events),
                 (QStringList{"Overnight", "Standup", "Same minute A", "Same minute B"}));
        // The generated occurrence carries its own times.
        QCOMPARE(agenda.events.at(1).time, local(2025, 6, 11, 9, 30));
        QCOMPARE(agenda.events.at(1).endTime, local(2025, 6, 11, 9, 45));
        QCOMPARE(agenda.events.at(1).kind, TodayAgenda::Entry::Kind::event);
        // The someday task, the completed one, the reminder and the one due yesterday are left
        // out. Sorting is by time, 14:00 before 17:00, and the two due at 17:00 keep the list's
        // order.
        QCOMPARE(titlesOf(agenda.dueTasks),
                 (QStringList{"Timed task", "Due 17:00", "Due 17:00 too"}));
        const TodayAgenda::Entry& due = agenda.dueTasks.at(1);
        QCOMPARE(due.time, local(2025, 6, 11, 17));
        // A due date is a moment without a length, so the entry ends where it starts.
        QCOMPARE(due.endTime, due.time);
        QCOMPARE(due.kind, TodayAgenda::Entry::Kind::task);
    }

    // The day the clocks go forward lasts 23 hours: an event at 23:30 belongs to it, one at
    // 00:00 the next day does not.
    void agendaOnAClockChange() {
        const Instant now = local(2025, 3, 30, 12);
        const QList<Activity> activities{
            eventOf(QStringLiteral("Late"), local(2025, 3, 30, 23, 30), local(2025, 3, 30, 23, 45)),
            eventOf(QStringLiteral("Next day"), local(2025, 3, 31), local(2025, 3, 31, 1)),
        };
        const TodayAgenda agenda = TodayAgenda::build(activities, now, kBerlin);
        QCOMPARE(agenda.date, local(2025, 3, 30));
        QCOMPARE(titlesOf(agenda.events), QStringList{"Late"});
        // Shows that the test day really is short: 82800 seconds from midnight to midnight. An end
        // of day found by adding 86400 seconds would fall at 1:00 on 31 March and let "Next day"
        // in.
        QCOMPARE(local(2025, 3, 31).secondsSince1970 - agenda.date.secondsSince1970, 23 * 3600.0);
    }

    // The list holds an event at index 0, a completed task at 1 and open tasks from 2 on, so "Task
    // 0" is at index 2 and "Task 1" at index 3.
    void taskLists() {
        QList<Activity> many;
        many.append(
            eventOf(QStringLiteral("An event"), local(2025, 6, 11, 9), local(2025, 6, 11, 10)));
        many.append(taskOf(QStringLiteral("Closed"), Status::completed));
        for (int i = 0; i < 25; ++i) {
            many.append(taskOf(QStringLiteral("Task %1").arg(i)));
        }
        // The event and the completed task are skipped before the limit of 10 is applied;
        // otherwise the last title would be "Task 7" and not "Task 9".
        const QList<ActivityEntity> suggested = ActivityEntityQuery::suggestedEntities(many);
        QCOMPARE(suggested.size(), 10);
        QCOMPARE(suggested.first(), ActivityEntity::of(many.at(2)));
        QCOMPARE(suggested.last().title, QStringLiteral("Task 9"));
        QCOMPARE(suggested.first().id, uuidUpper(many.at(2).id));

        // Blank text does not mean no matches: it gives the open tasks from the top of the list,
        // here with a limit of 8.
        const QList<ActivityEntity> blank =
            ActivityEntityQuery::entities(QStringLiteral("  "), many);
        QCOMPARE(blank.size(), 8);
        QCOMPARE(blank.first().title, QStringLiteral("Task 0"));

        // Lookup: exact upper-case text, the list's order, closed items and events dropped.
        Activity reminder = taskOf(QStringLiteral("A reminder"));
        reminder.type = Type::reminder;
        const QList<Activity> mixed{many.at(0), reminder, many.at(3)};
        // The ids ask for "Task 1", the reminder, the event and the reminder again. The answer
        // follows the list, so the reminder comes first, and the repeated id adds no second entry.
        // A reminder counts as a task here, unlike on the agenda.
        QCOMPARE(
            ActivityEntityQuery::entities(
                QStringList{uuidUpper(many.at(3).id), uuidUpper(reminder.id),
                            uuidUpper(many.at(0).id), uuidUpper(reminder.id)},
                mixed),
            (QList<ActivityEntity>{ActivityEntity::of(reminder), ActivityEntity::of(many.at(3))}));
        // The lookup compares text, so a lower-case id finds nothing, whereas snoozeTask accepts
        // one.
        QVERIFY(
            ActivityEntityQuery::entities(QStringList{uuidLower(reminder.id)}, mixed).isEmpty());

        QCOMPARE(ActivityEntity{}.displayTitle(), QStringLiteral("Untitled task"));
    }

    void taskSearch_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // The query is trimmed, and case and accents are ignored on both sides, so "CAFE" finds
        // "Café".
        QTest::newRow("case, diacritics and blanks")
            << QStringList{"Order from the cafe", "Café order", "Tea"} << "  CAFE "
            << QStringList{"Café order", "Order from the cafe"};
        // Both titles have "ta" inside a word. A sort that minds case would put the capital D
        // before the small b and fail this row.
        QTest::newRow("inside matches by title without case")
            << QStringList{"Data export", "beta test"} << "ta"
            << QStringList{"beta test", "Data export"};
        // "Call" and "call" are equal once case is ignored, so the sort has to be stable.
        QTest::newRow("equal titles keep the list's order")
            << QStringList{"Call", "call", "Recall"} << "call"
            << QStringList{"Call", "call", "Recall"};
        QTest::newRow("none") << QStringList{"Tea"} << "coffee" << QStringList{};
    }
    void taskSearch() {
        QFETCH(QStringList, titles);
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QList<Activity> activities;
        for (const QString& t : titles) {
            activities.append(taskOf(t));
        }
        QStringList got;
        // The limit and the locale are passed in, so the order of titles does not follow the
        // settings of the machine.
        for (const Activity& a : ActivityEntityQuery::search(
                 text, activities, 8, QLocale(QLocale::English, QLocale::UnitedStates))) {
            got.append(a.title);
        }
        QCOMPARE(got, found);
    }

    // The duration travels through the table as an int and is cast back to the option in the test.
    void snooze_data() {
        QTest::addColumn<Instant>("now");
        QTest::addColumn<int>("duration");
        QTest::addColumn<Instant>("wake");
        QTest::addColumn<QString>("answer");
        // Wednesday 11 June 2025.
        QTest::newRow("tomorrow") << local(2025, 6, 11, 10) << int(SnoozeDurationOption::tomorrow)
                                  << local(2025, 6, 12, 9)
                                  << QStringLiteral(
                                         "Snoozed “Call the bank” until tomorrow at "
                                         "9:00 AM.");
        // Later today means three hours from now: 10:00 becomes 13:00.
        QTest::newRow("later today")
            << local(2025, 6, 11, 10) << int(SnoozeDurationOption::laterToday)
            << local(2025, 6, 11, 13)
            << QStringLiteral(
                   "Snoozed “Call the bank” until today at "
                   "1:00 PM.");
        // Three hours after 22:30 is 1:30 on 12 June. The day word follows the wake time and not
        // the option chosen, so the answer says "tomorrow".
        QTest::newRow("later today past midnight")
            << local(2025, 6, 11, 22, 30) << int(SnoozeDurationOption::laterToday)
            << local(2025, 6, 12, 1, 30)
            << QStringLiteral("Snoozed “Call the bank” until tomorrow at 1:30 AM.");
        // From Wednesday the weekend begins on Saturday 14 June at 9:00, near enough for the
        // weekday to name it.
        QTest::newRow("weekend") << local(2025, 6, 11, 10) << int(SnoozeDurationOption::thisWeekend)
                                 << local(2025, 6, 14, 9)
                                 << QStringLiteral(
                                        "Snoozed “Call the bank” until Saturday at "
                                        "9:00 AM.");
        // On a Monday, next week is the Monday seven days on and not the same day. The answer
        // gives the date, as "Monday" would be ambiguous there.
        QTest::newRow("next week, from a Monday")
            << local(2025, 6, 9, 10) << int(SnoozeDurationOption::nextWeek) << local(2025, 6, 16, 9)
            << QStringLiteral("Snoozed “Call the bank” until Jun 16 at 9:00 AM.");
    }
    void snooze() {
        QFETCH(Instant, now);
        QFETCH(int, duration);
        QFETCH(Instant, wake);
        QFETCH(QString, answer);
        IntentWorld world;
        world.now = now;
        Activity bank = taskOf(QStringLiteral("Call the bank"));
        world.published = {bank};
        // The entity may hold an older title and a lower-case id; the current title answers.
        const auto result = world.intents().snoozeTask(uuidLower(bank.id),
                                                       static_cast<SnoozeDurationOption>(duration));
        QVERIFY(result.has_value());
        QCOMPARE(*result, answer);
        QCOMPARE(world.snoozed.size(), 1);
        // The store receives the full activity found in the published list, not just its id.
        QCOMPARE(world.snoozed.at(0).first, bank);
        QCOMPARE(world.snoozed.at(0).second, wake);
    }

    void snoozeRefusals() {
        IntentWorld world;
        const Activity done = taskOf(QStringLiteral("Done"), Status::completed);
        const Activity meeting =
            eventOf(QStringLiteral("Meeting"), local(2025, 6, 11, 9), local(2025, 6, 11, 10));
        world.published = {done, meeting};
        const CorvantaIntents intents = world.intents();
        const auto notFound = IntentFailure::of(CorvantaIntentError::activityNotFound);
        // A completed task, an event, an unknown id, a text that is no UUID and an empty text are
        // told apart nowhere: they all give activityNotFound, and nothing is snoozed.
        for (const QString& id :
             {uuidUpper(done.id), uuidUpper(meeting.id), uuidUpper(QUuid::createUuid()),
              QStringLiteral("not-a-uuid"), QString()}) {
            QCOMPARE(intents.snoozeTask(id, SnoozeDurationOption::tomorrow).error(), notFound);
        }
        QVERIFY(world.snoozed.isEmpty());
        // Raw values are matched by name, and a name without an option gives nullopt instead of a
        // default duration.
        QCOMPARE(snoozeDurationFromRawValue(QStringLiteral("nextWeek")),
                 std::optional(SnoozeDurationOption::nextWeek));
        QCOMPARE(snoozeDurationFromRawValue(QStringLiteral("custom")), std::nullopt);
    }
};

// Runs the class without a GUI application, so no display is needed. The moc output is included
// below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(IntentsTest)
#include "intents_test.moc"
