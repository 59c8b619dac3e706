/*
 * Runs the detail controller against an in-memory store and a hand-driven scheduler, so a test
 * decides when a load answers, what fails and how far time moves. Most cases open a controller on
 * a stored activity, change a field or the stored copy, then compare three things: the store's
 * record of writes and deletes, the row as now stored, and what the controller shows. Related data
 * arrives after a test finishes the pending load by hand, while reads, writes, deletes and counts
 * answer within the call. Delayed work such as the saved flash, the title focus and the notes save
 * runs when the scheduler is advanced.
 */
#include <QTest>
#include <deque>
#include <map>

#include "activitydetail/activity_detail_controller.hpp"
#include "activitydetail/activity_detail_testutil.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;

namespace {

// The store as the data manager would hold it: reads see the latest write, loads stay pending
// until the test finishes them, and each operation can be made to fail.
class FakeStore final : public testing::MessageGroupFakeStore {
  public:
    // A load that was asked for but not answered. The id lets a test tell whose load it is when
    // two activities have been shown in turn.
    struct PendingLoad {
        QUuid id;
        std::function<void(std::expected<ActivityRelatedData, QString>)> done;
    };

    // The rows by id. Tests also change or erase entries here directly, which plays a sync or a
    // deletion the controller has not been told about.
    std::map<QUuid, Activity> stored;
    std::map<QUuid, qint64> relatedCounts;
    // Successful writes in order; a refused write leaves no entry, so the size counts what really
    // reached the store.
    QList<Activity> writes;
    QList<Activity> providerUpdates;
    QList<QUuid> deletes;
    // Unanswered loads, oldest first. Finishing one shifts those behind it down by one, so an
    // index is valid just until the next finish.
    std::deque<PendingLoad> loads;
    // Each flag is tested first in its operation, so a failure records nothing and leaves the rows
    // untouched. A load has no flag: its error is handed to finishLoad.
    bool failRead = false;
    bool failWrite = false;
    bool failDelete = false;
    bool failCount = false;

    std::expected<std::optional<Activity>, QString> readActivity(const QUuid& id) override {
        if (failRead) {
            return std::unexpected(QStringLiteral("read failed"));
        }
        // A missing row is a successful read that holds no activity, distinct from the error
        // above. The controller has to handle both, and saveFailures covers them separately.
        const auto it = stored.find(id);
        return it == stored.end() ? std::nullopt : std::optional(it->second);
    }
    std::expected<void, QString> writeActivity(const Activity& a) override {
        if (failWrite) {
            return std::unexpected(QStringLiteral("disk full"));
        }
        writes.push_back(a);
        // The row is replaced whole, so anything the controller failed to carry over from the
        // stored activity would be lost here and show up in a comparison.
        stored[a.id] = a;
        return {};
    }
    void scheduleProviderEventUpdate(const Activity& a) override { providerUpdates.push_back(a); }
    std::expected<void, QString> deleteActivity(const QUuid& id) override {
        if (failDelete) {
            return std::unexpected(QStringLiteral("locked"));
        }
        deletes.push_back(id);
        stored.erase(id);
        return {};
    }
    std::expected<qint64, QString> countRelated(const QUuid& id) override {
        if (failCount) {
            return std::unexpected(QStringLiteral("count failed"));
        }
        // An id without an entry is counted as 0, because the map's index operator inserts a zero
        // for a new key. Tests that set no count therefore have an activity with nothing attached.
        return relatedCounts[id];
    }
    // Keeps the callback and returns without calling it, so a controller that has just appeared is
    // still waiting for its checklist and references.
    void loadRelated(
        const QUuid& id,
        std::function<void(std::expected<ActivityRelatedData, QString>)> done) override {
        loads.push_back({id, std::move(done)});
    }

    // Not exercised here: the section actions have their own tests.
    void saveChecklistItem(const ActivityItem&) override {}
    void deleteChecklistItem(const QUuid&) override {}
    void saveChecklistItems(const QList<ActivityItem>&) override {}
    void readChecklist(const QUuid&, Done<QList<ActivityItem>>) override {}
    void replaceChecklist(const QUuid&, const QList<ActivityItem>&, Done<void>) override {}
    void insertResource(const ActivityResource&, Done<void>) override {}
    void deleteResource(const QUuid&, Done<void>) override {}
    // Answers within the call and hands back the activity unchanged, without touching the rows.
    void completeActivity(const Activity& a, Instant, std::function<void(Activity)> done) override {
        done(a);
    }
    void deleteCalendarEvent(const Activity&) override {}
    void deleteEventOccurrence(const Activity&, Instant) override {}
    void deleteEventSeries(const Activity&, Done<void> done) override {
        done(std::unexpected(QStringLiteral("not stored")));
    }
    std::optional<qsizetype> ownAttendeeIndex(const Activity&) override { return std::nullopt; }
    bool canRespondToEvent(const Activity&) override { return false; }
    void respondToEvent(const Activity&, DetailAttendeeResponse,
                        std::function<void(std::optional<Activity>)> done) override {
        done(std::nullopt);
    }

    // Answers one pending load with a result or an error. The entry is moved out and erased before
    // the callback runs, because the callback may start another load and so change the queue. An
    // index past the end throws from at().
    void finishLoad(std::size_t index, std::expected<ActivityRelatedData, QString> result) {
        auto load = std::move(loads.at(index));
        loads.erase(loads.begin() + static_cast<std::ptrdiff_t>(index));
        load.done(std::move(result));
    }
    // Gives the same data to each pending load, oldest first. The queue is checked again after
    // every answer, so a load started by a callback is finished too.
    void finishAll(const ActivityRelatedData& data = {}) {
        while (!loads.empty()) {
            finishLoad(0, data);
        }
    }
};

// A new random id each time keeps activities apart, and the fixed times, 3,600 apart, keep results
// independent of the clock. Tests that need the id later read it from the activity or the
// controller.
Activity makeActivity(const QString& title,
                      Activity::ActivityType type = Activity::ActivityType::task) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = type;
    a.title = title;
    a.startTime = Instant{1'800'000'000.0};
    a.endTime = Instant{1'800'003'600.0};
    return a;
}

// The item must carry the activity's id to belong to it; the fields not set here keep their
// defaults, as the tests compare just titles and counts.
ActivityItem itemOf(const Activity& a, const QString& title) {
    ActivityItem item;
    item.id = QUuid::createUuid();
    item.activityId = a.id;
    item.title = title;
    return item;
}

// Holds what a controller works on. The toast handler captures this fixture's address, so it must
// not be moved and must outlive its controllers; declaring it first in a test gives that, since
// locals are destroyed in reverse order.
struct Fixture {
    FakeStore store;
    ManualScheduler scheduler;
    QStringList toasts;

    // A controller over the stored activity, not yet shown (what the host's factory makes).
    std::unique_ptr<ActivityDetailController> make(const Activity& a) {
        // Stores the row first, because a save re-reads it and an id with no row counts as deleted
        // elsewhere. This also overwrites an existing row with the same id.
        store.stored[a.id] = a;
        auto c = std::make_unique<ActivityDetailController>(a, store, scheduler, Calendar{});
        c->setToastHandler([this](const QString& t) { toasts.push_back(t); });
        return c;
    }
    // Appearing starts the first related-data load, so a controller from here has one entry
    // waiting in the store's queue until the test finishes it.
    std::unique_ptr<ActivityDetailController> open(const Activity& a) {
        auto c = make(a);
        c->handleAppear();
        return c;
    }
};

const auto kTitle = ActivityField::of(ActivityField::Kind::title);
const auto kNotes = ActivityField::of(ActivityField::Kind::description);

}  // namespace

// Lets a reminder list travel through QVariant, which the data columns of reminderEdits rely on.
Q_DECLARE_METATYPE(QList<ActivityReminder>)

class ActivityDetailControllerTest : public QObject {
    Q_OBJECT

  private slots:
    // A panel edit made on the screen's copy lands on the stored activity field by field: what
    // a sync changed meanwhile stays, unless the edit changed that same field.
    void panelEditsApplyOnlyTheirFields() {
        // Three versions take part: the copy the edit began from, the row as a sync left it, and
        // the edited copy. A field counts as edited when the first and the last differ.
        Activity before = makeActivity(QStringLiteral("Plan"));
        before.priorityRaw = Activity::Priority::low;
        before.location = QStringLiteral("Room 1");
        Activity stored = before;
        stored.title = QStringLiteral("Plan (renamed on the phone)");
        stored.location = QStringLiteral("Room 2");
        stored.description = QStringLiteral("Notes from sync");

        Activity edited = before;
        edited.priorityRaw = Activity::Priority::high;
        edited.isAllDay = true;
        // Priority and the all-day flag differ between before and edited, so they are copied. The
        // title is "Plan" in both, so the renamed title in the stored row stays.
        applyEditedFields(stored, before, edited);
        QCOMPARE(stored.priorityRaw, std::optional(Activity::Priority::high));
        QVERIFY(stored.isAllDay);
        QCOMPARE(stored.title, QStringLiteral("Plan (renamed on the phone)"));
        QCOMPARE(stored.location, std::optional<QString>(QStringLiteral("Room 2")));
        QCOMPARE(stored.description, std::optional<QString>(QStringLiteral("Notes from sync")));

        // The same field edited on both sides: the edit wins.
        Activity relocated = before;
        // Starts from before again, not from edited, so the location is the one difference: "Room
        // 1" became "Room 3", which replaces the synced "Room 2".
        relocated.location = QStringLiteral("Room 3");
        applyEditedFields(stored, before, relocated);
        QCOMPARE(stored.location, std::optional<QString>(QStringLiteral("Room 3")));

        // A scheduling edit changes only the description's block; synced notes stay.
        SchedulingMetadata block = before.schedulingMetadata();
        // The block lives inside the description text, so this edit and the synced notes meet in
        // one field. Copying the description whole would replace "Notes from sync" with a text
        // that holds just the block.
        block.dueDate = Instant{1'800'086'400.0};
        const Activity scheduled = before.updatingMetadata(block);
        applyEditedFields(stored, before, scheduled);
        QCOMPARE(stored.schedulingMetadata(), block);
        QCOMPARE(stored.cleanDescription(), QStringLiteral("Notes from sync"));
    }

    // Qt Test runs titleCommit once per row, pairing the two by the _data suffix. The writes
    // column also gives the expected number of provider updates and, when above 0, the saved
    // flash.
    void titleCommit_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("storedAfter");
        // The typed text is trimmed before it is compared: "  Plan \n" becomes "Plan", equals the
        // stored title and is not written.
        QTest::newRow("blanks around the stored title") << "Plan"
                                                        << "  Plan \n"
                                                        << 0 << "Plan";
        QTest::newRow("word appended") << "Plan"
                                       << "Plan trip " << 1 << "Plan trip";
        // An empty or blank field is not taken as a new title, so a stored title cannot be erased
        // by clearing the field.
        QTest::newRow("field emptied") << "Plan"
                                       << "" << 0 << "Plan";
        QTest::newRow("field blank") << "Plan"
                                     << "   " << 0 << "Plan";
        // The comparison is case-sensitive, so a change of case alone is a real edit.
        QTest::newRow("case change") << "Plan"
                                     << "plan" << 1 << "plan";
        QTest::newRow("untitled gets a title") << ""
                                               << " Call Ann" << 1 << "Call Ann";
    }
    // Return, then a focus move, then a second move: only the first commit can write.
    void titleCommit() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(int, writes);
        QFETCH(QString, storedAfter);
        Fixture f;
        auto c = f.open(makeActivity(stored));
        c->handleFocusChange(kTitle);
        c->setEditedTitle(typed);
        c->commitTitle();
        // Leaving the title field commits again. After the first commit the stored title already
        // equals the trimmed text, so this one finds nothing to do; without that check one edit
        // would be written and sent to the provider twice.
        c->handleFocusChange(kNotes);
        c->handleFocusChange(std::nullopt);
        QCOMPARE(f.store.writes.size(), writes);
        QCOMPARE(f.store.stored.at(c->activity().id).title, storedAfter);
        QCOMPARE(c->activity().title, storedAfter);
        QCOMPARE(c->editedTitle(), typed);  // the field is never rewritten by a commit
        QCOMPARE(c->didJustSave(), writes > 0);
        // The write-back is requested once per stored write, here even for a task without a
        // channel; whether a provider is involved is not decided by the controller.
        QCOMPARE(f.store.providerUpdates.size(), writes);
        QVERIFY(f.toasts.isEmpty());
    }

    // A save applies only its own field to the activity as stored now: a location that sync
    // wrote while the screen showed the old value survives a title edit.
    void saveKeepsChangesThatArrivedMeanwhile() {
        Fixture f;
        auto c = f.open(makeActivity(QStringLiteral("Standup"), Activity::ActivityType::event));
        // Changes the row behind the controller's back. Without a re-read before the write, the
        // save would put the old empty location back.
        f.store.stored[c->activity().id].location = QStringLiteral("Room 4");
        c->setEditedTitle(QStringLiteral("Daily standup"));
        c->commitTitle();
        QCOMPARE(f.store.writes.size(), 1);
        QCOMPARE(f.store.writes[0].title, QStringLiteral("Daily standup"));
        QCOMPARE(f.store.writes[0].location, std::optional(QStringLiteral("Room 4")));
        // The controller takes over the activity that was written, so the synced location also
        // reaches the screen through the save.
        QCOMPARE(c->activity().location, std::optional(QStringLiteral("Room 4")));
    }

    // Each row breaks one step of a save: reading the current row, finding it, or writing it back.
    void saveFailures_data() {
        QTest::addColumn<bool>("failRead");
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<bool>("deletedElsewhere");
        QTest::newRow("write fails") << false << true << false;
        QTest::newRow("re-read fails") << true << false << false;
        QTest::newRow("activity deleted elsewhere") << false << false << true;
    }
    // A failed save gives a toast and no flash, writes nothing, keeps the typed title in the
    // field, and the next commit tries again.
    void saveFailures() {
        QFETCH(bool, failRead);
        QFETCH(bool, failWrite);
        QFETCH(bool, deletedElsewhere);
        Fixture f;
        const Activity a = makeActivity(QStringLiteral("Plan"));
        auto c = f.open(a);
        // The failures are switched on after opening, so it is the save that meets them.
        f.store.failRead = failRead;
        f.store.failWrite = failWrite;
        if (deletedElsewhere) {
            f.store.stored.erase(a.id);
        }
        c->setEditedTitle(QStringLiteral("Plan trip"));
        c->commitTitle();
        QCOMPARE(f.toasts.size(), 1);
        QVERIFY(!c->didJustSave());
        QVERIFY(f.store.writes.isEmpty());
        QVERIFY(f.store.providerUpdates.isEmpty());
        QCOMPARE(c->editedTitle(), QStringLiteral("Plan trip"));
        // The shown activity changes only once the write has succeeded, so after a failure it
        // still holds the stored title while the field holds the typed one.
        QCOMPARE(c->activity().title, QStringLiteral("Plan"));
        // An update from the store does not take the edit away.
        c->applyIncomingActivity(a);
        // The field differs from the activity's title, which marks it as an unsaved edit; an
        // incoming value must not replace it, or the retry below would have nothing to save.
        QCOMPARE(c->editedTitle(), QStringLiteral("Plan trip"));
        // With the row gone there is nothing to retry on, so the second half applies to the two
        // recoverable failures.
        if (deletedElsewhere) {
            return;
        }
        f.store.failRead = false;
        f.store.failWrite = false;
        c->commitTitle();
        QCOMPARE(f.store.writes.size(), 1);
        QCOMPARE(f.store.stored.at(a.id).title, QStringLiteral("Plan trip"));
        QVERIFY(c->didJustSave());
    }

    // An edit that leaves the stored value as it is writes nothing and schedules no
    // provider write-back.
    void saveWithoutChangeWritesNothing() {
        Fixture f;
        auto c = f.open(makeActivity(QStringLiteral("Plan"), Activity::ActivityType::event));
        // The edit does run, but the result equals the stored activity. The comparison of the two,
        // not the call itself, decides whether anything is written.
        c->save([](Activity& a) { a.title = QStringLiteral("Plan"); });
        QVERIFY(f.store.writes.isEmpty());
        QVERIFY(f.store.providerUpdates.isEmpty());
        QVERIFY(!c->didJustSave());
    }

    // A reminder is always stored in its reminder form, also for a title-only edit.
    void reminderSaveIsNormalised() {
        Fixture f;
        Activity r = makeActivity(QStringLiteral("Pay rent"), Activity::ActivityType::reminder);
        // Gives the normalised form something to remove; without a group the last check would pass
        // even if nothing were normalised.
        r.groupId = QUuid::createUuid();
        auto c = f.open(r);
        c->setEditedTitle(QStringLiteral("Pay rent today"));
        c->commitTitle();
        QCOMPARE(f.store.writes.size(), 1);
        Activity expected = r;
        expected.title = QStringLiteral("Pay rent today");
        QCOMPARE(f.store.writes[0], expected.normalizedReminder(Calendar{}));
        // Checked apart from the comparison above, which uses normalizedReminder itself and so
        // would not notice if that method kept the group.
        QVERIFY(!f.store.writes[0].groupId);
    }

    // Consecutive saves keep the flash on until 1.8 s after the last one.
    void savedFlashFollowsTheLastSave() {
        Fixture f;
        auto c = f.open(makeActivity(QStringLiteral("A")));
        c->save([](Activity& a) { a.title = QStringLiteral("B"); });
        f.scheduler.advanceTo(1000ms);
        c->save([](Activity& a) { a.title = QStringLiteral("C"); });
        QCOMPARE(f.store.stored.at(c->activity().id).title, QStringLiteral("C"));
        // The saves ran at 0 and 1000 ms. The first one's flash would end at 1800 ms, so still
        // seeing it at 2700 ms shows that the second save restarted the wait; 1000 + 1800 gives
        // the end at 2800 ms.
        f.scheduler.advanceTo(2700ms);
        QVERIFY(c->didJustSave());
        f.scheduler.advanceTo(2800ms);
        QVERIFY(!c->didJustSave());
    }

    // Opening, and taking values from the store, write nothing, even for a description that
    // carries a scheduling block.
    void openingWritesNothing() {
        Fixture f;
        // An empty title and a description with a block are the likeliest to cause a stray write:
        // the title takes the focus on opening, and the notes field shows a text that differs from
        // the raw description.
        Activity a = makeActivity(QString(), Activity::ActivityType::event);
        a = a.replacingDescription(QStringLiteral("Agenda"))
                .updatingMetadata(SchedulingMetadata::someday());
        auto c = f.open(a);
        f.store.finishAll();
        // Runs the work put off to the next turn, including the focus move into the empty title,
        // so that disappearing later happens with a field focused.
        f.scheduler.advanceTo(10ms);
        Activity newer = a;
        newer.location = QStringLiteral("Room 1");
        c->applyIncomingActivity(newer);
        f.store.finishAll();
        c->handleDisappear();
        QVERIFY(f.store.writes.isEmpty());
        QVERIFY(f.store.providerUpdates.isEmpty());
        // The field shows the description without its block. Comparing this text with the raw
        // description would look like an edit and cause a save.
        QCOMPARE(c->notesText(), QStringLiteral("Agenda"));
    }

    void titleFocusOnOpening_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("focused");
        QTest::newRow("empty title") << "" << true;
        // Blanks count as content here: the focus rule asks for a truly empty title, whereas
        // closing treats a blank one as no title.
        QTest::newRow("three blanks") << "   " << false;
        QTest::newRow("titled") << "Plan" << false;
    }
    // The focus goes into an empty title on the next turn, not inside the appear action.
    void titleFocusOnOpening() {
        QFETCH(QString, title);
        QFETCH(bool, focused);
        Fixture f;
        auto c = f.open(makeActivity(title));
        QVERIFY(!c->focusedField());
        // Advancing to the current time runs what is already due without letting any delay pass.
        f.scheduler.advanceTo(0ms);
        QCOMPARE(c->focusedField() == std::optional(kTitle), focused);
    }

    void incomingValues_data() {
        QTest::addColumn<QString>("typedTitle");
        QTest::addColumn<QString>("typedNotes");
        QTest::addColumn<int>("focus");  // -1 none, else the field kind
        QTest::addColumn<QString>("titleAfter");
        QTest::addColumn<QString>("notesAfter");
        QTest::newRow("no edits: both follow") << "Old"
                                               << "old notes" << -1 << "New"
                                               << "new notes";
        // "Old!" differs from the title the screen held, "Old", so it is an unsaved edit and
        // stays, while the untouched notes follow the store.
        QTest::newRow("unsaved title kept") << "Old!"
                                            << "old notes" << -1 << "Old!"
                                            << "new notes";
        // An emptied field is not protected as an edit and takes the incoming value, in line with
        // a blank title not being saved.
        QTest::newRow("emptied fields follow") << ""
                                               << "" << -1 << "New"
                                               << "new notes";
        QTest::newRow("edited notes kept") << "Old"
                                           << "mine" << -1 << "New"
                                           << "mine";
        // Focus alone protects a field, even when its text is unchanged, so the text does not move
        // under the cursor. The other field still follows.
        QTest::newRow("focused title not overwritten")
            << "Old"
            << "old notes" << int(ActivityField::Kind::title) << "Old"
            << "new notes";
        QTest::newRow("focused notes not overwritten")
            << "Old"
            << "old notes" << int(ActivityField::Kind::description) << "New"
            << "old notes";
    }
    void incomingValues() {
        QFETCH(QString, typedTitle);
        QFETCH(QString, typedNotes);
        QFETCH(int, focus);
        QFETCH(QString, titleAfter);
        QFETCH(QString, notesAfter);
        Fixture f;
        Activity a = makeActivity(QStringLiteral("Old"));
        a.description = QStringLiteral("old notes");
        auto c = f.open(a);
        c->setEditedTitle(typedTitle);
        c->setNotesText(typedNotes);
        // The test is for 0 and above, so a kind whose value is 0 still counts as a focus and just
        // -1 means none.
        if (focus >= 0) {
            c->handleFocusChange(ActivityField::of(static_cast<ActivityField::Kind>(focus)));
        }
        Activity incoming = a;
        incoming.title = QStringLiteral("New");
        incoming.description = QStringLiteral("new notes");
        incoming.location = QStringLiteral("Room 2");
        c->applyIncomingActivity(incoming);
        // The activity itself takes all incoming values in each row; holding back applies to the
        // two text fields alone. The next save therefore compares the typed text with the newest
        // title.
        QCOMPARE(c->activity(), incoming);
        QCOMPARE(c->editedTitle(), titleAfter);
        QCOMPARE(c->notesText(), notesAfter);
    }

    void activitiesUpdated_data() {
        QTest::addColumn<int>("touched");  // 0 absent, 1 only others, 2 includes this one
        QTest::addColumn<bool>("reloads");
        QTest::newRow("no touchedIds") << 0 << true;
        QTest::newRow("only other activities") << 1 << false;
        QTest::newRow("this activity among others") << 2 << true;
    }
    void activitiesUpdated() {
        QFETCH(int, touched);
        QFETCH(bool, reloads);
        Fixture f;
        auto c = f.open(makeActivity(QStringLiteral("A")));
        // Clears the load that opening started, so that any load found below was caused by the
        // update.
        f.store.finishAll();
        // An absent set means the sender did not say what changed, so the controller must reload;
        // a set without this id lets it skip the load.
        std::optional<QSet<QUuid>> ids;
        if (touched > 0) {
            ids = QSet<QUuid>{QUuid::createUuid()};
            if (touched == 2) {
                ids->insert(c->activity().id);
            }
        }
        c->handleActivitiesUpdated(ids);
        QCOMPARE(f.store.loads.size(), reloads ? 1u : 0u);
    }

    // An overtaken load drops its results, whichever order they arrive in; a failed load
    // keeps what is shown.
    void staleAndFailedLoads() {
        Fixture f;
        const Activity a = makeActivity(QStringLiteral("A"));
        auto c = f.open(a);
        c->reloadRelatedData();
        // One load came from appearing and one from the explicit reload; the later request is at
        // index 1.
        QCOMPARE(f.store.loads.size(), 2u);
        // The newer load answers first. Its entry is then erased, which leaves the overtaken one
        // at index 0 for the next call.
        f.store.finishLoad(1, ActivityRelatedData{{itemOf(a, QStringLiteral("new"))}, {}});
        f.store.finishLoad(
            0, ActivityRelatedData{
                   {itemOf(a, QStringLiteral("old")), itemOf(a, QStringLiteral("old 2"))}, {}});
        // The overtaken answer carried two items, so a size of 1 shows it neither replaced the
        // list nor was added to it.
        QCOMPARE(c->checklistItems().size(), 1);
        QCOMPARE(c->checklistItems()[0].title, QStringLiteral("new"));

        c->reloadRelatedData();
        // Both earlier loads are out of the queue, so the third is at index 0. Its error must not
        // empty a list the user is looking at.
        f.store.finishLoad(0, std::unexpected(QStringLiteral("busy")));
        QCOMPARE(c->checklistItems().size(), 1);
    }

    // An activity is deleted on closing when title, field and description are blank, it has
    // neither channel nor key, and nothing is attached. The rows after the first three each add
    // one reason to keep it.
    void closeDiscard_data() {
        QTest::addColumn<QString>("storedTitle");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("synced");  // a channel
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("loaded");     // -1 load pending, else items loaded
        QTest::addColumn<int>("resources");  // references loaded
        QTest::addColumn<int>("stored");     // items and references counted in the store
        QTest::addColumn<bool>("failCount");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("blank local task") << ""
                                          << ""
                                          << "" << false << "" << 0 << 0 << 0 << false << true;
        QTest::newRow("blank title field") << ""
                                           << "  \n"
                                           << "" << false << "" << 0 << 0 << 0 << false << true;
        QTest::newRow("not loaded, nothing stored")
            << ""
            << ""
            << "" << false << "" << -1 << 0 << 0 << false << true;
        // While the load is pending the controller cannot tell from its own list that the
        // checklist is empty, so it asks the store for a count; 2 keeps the activity.
        QTest::newRow("stored items before their load")
            << ""
            << ""
            << "" << false << "" << -1 << 0 << 2 << false << false;
        // A count that fails is treated as possible content: the activity stays, since deleting on
        // doubt could destroy stored items.
        QTest::newRow("count unreadable") << ""
                                          << ""
                                          << "" << false << "" << -1 << 0 << 0 << true << false;
        QTest::newRow("one checklist item") << ""
                                            << ""
                                            << "" << false << "" << 1 << 0 << 1 << false << false;
        QTest::newRow("one reference") << ""
                                       << ""
                                       << "" << false << "" << 0 << 1 << 1 << false << false;
        QTest::newRow("description") << ""
                                     << ""
                                     << "x" << false << "" << 0 << 0 << 0 << false << false;
        QTest::newRow("one-character title") << "a"
                                             << "a"
                                             << "" << false << "" << 0 << 0 << 0 << false << false;
        // The blank field is not committed, so the stored title "Plan" still stands and keeps the
        // activity.
        QTest::newRow("stored title, blank field")
            << "Plan"
            << "   "
            << "" << false << "" << 0 << 0 << 0 << false << false;
        QTest::newRow("synced, channel") << ""
                                         << ""
                                         << "" << true << "" << 0 << 0 << 0 << false << false;
        // A key without a channel is enough to mark the activity as synced, so neither may be
        // tested alone.
        QTest::newRow("synced, key only")
            << ""
            << ""
            << "" << false << "cal:ev1" << 0 << 0 << 0 << false << false;
    }
    void closeDiscard() {
        QFETCH(QString, storedTitle);
        QFETCH(QString, typed);
        QFETCH(QString, description);
        QFETCH(bool, synced);
        QFETCH(QString, key);
        QFETCH(int, loaded);
        QFETCH(int, resources);
        QFETCH(int, stored);
        QFETCH(bool, failCount);
        QFETCH(bool, deleted);
        Fixture f;
        Activity a = makeActivity(storedTitle);
        if (!description.isEmpty()) {
            a.description = description;
        }
        if (synced) {
            a.channelId = QUuid::createUuid();
        }
        if (!key.isEmpty()) {
            a.key = key;
        }
        auto c = f.open(a);
        f.store.relatedCounts[a.id] = stored;
        f.store.failCount = failCount;
        // With -1 the load from opening stays pending, and the resources column has no effect.
        if (loaded >= 0) {
            ActivityRelatedData data;
            for (int i = 0; i < loaded; ++i) {
                data.items.push_back(itemOf(a, QStringLiteral("step")));
            }
            for (int i = 0; i < resources; ++i) {
                ActivityResource r;
                r.id = QUuid::createUuid();
                r.activityId = a.id;
                data.resources.push_back(r);
            }
            f.store.finishAll(data);
        }
        c->setEditedTitle(typed);
        // Closing commits the title before it decides, so the typed text is judged together with
        // what is stored.
        const auto outcome = c->close();
        QCOMPARE(outcome == ActivityDetailController::CloseOutcome::deleted, deleted);
        QCOMPARE(f.store.deletes.size(), deleted ? 1 : 0);
        QCOMPARE(f.store.stored.contains(a.id), !deleted);
        if (!deleted) {
            QCOMPARE(f.store.stored.at(a.id).title, storedTitle);
        }
    }

    // The activity meets all conditions for deletion and the store refuses it; the caller must
    // learn this from the outcome instead of taking the activity as gone.
    void closeReportsAFailedDelete() {
        Fixture f;
        auto c = f.open(makeActivity(QString()));
        f.store.finishAll();
        f.store.failDelete = true;
        QCOMPARE(c->close(), ActivityDetailController::CloseOutcome::deleteFailed);
    }

    // Notes typed into an untitled activity and closed before their save runs keep it: the
    // pending save then stores them.
    void closeKeepsTypedNotes() {
        Fixture f;
        // The saver is declared before the controller and so outlives it. It takes the store and
        // scheduler itself, which lets a pending save run after the controller is gone.
        ActivityNotesSaver saver(f.store, f.scheduler, Calendar{});
        const Activity a = makeActivity(QString());
        auto c = f.open(a);
        c->setNotesSaver(&saver);
        // With the load answered and empty, the typed notes are the one thing left that can keep
        // the activity.
        f.store.finishAll();
        c->editNotes(QStringLiteral("Call the vendor"));
        QCOMPARE(c->close(), ActivityDetailController::CloseOutcome::kept);
        QVERIFY(f.store.deletes.isEmpty());
        // Destroyed before the delay has passed, so the save below cannot depend on the
        // controller.
        c.reset();
        f.scheduler.advanceTo(ActivityNotesSaver::kDelay);
        QVERIFY(f.store.stored.contains(a.id));
        QCOMPARE(f.store.stored.at(a.id).cleanDescription(), QStringLiteral("Call the vendor"));
    }

    // Close with a changed title saves once; the disappearing that follows finds no change.
    void closeWithChangedTitleSavesOnce() {
        Fixture f;
        // The host calls this factory when it needs a controller for a new id. The lambda holds
        // the fixture by reference, so the fixture must outlive the host.
        ActivityDetailHost host([&f](const Activity& a) { return f.make(a); });
        const Activity a = makeActivity(QStringLiteral("Plan"));
        host.show(a);
        host.current()->setEditedTitle(QStringLiteral("Plan trip"));
        QCOMPARE(host.current()->close(), ActivityDetailController::CloseOutcome::kept);
        // Takes the screen away, which commits the title a second time. The close above already
        // stored "Plan trip", so the count stays at 1.
        host.clear();
        QCOMPARE(f.store.writes.size(), 1);
        QCOMPARE(f.store.stored.at(a.id).title, QStringLiteral("Plan trip"));
    }

    // Showing another activity commits the shown one's title first and starts afresh; the
    // old activity's load finishing later touches nothing. The same id passes values in.
    void switchingActivities() {
        Fixture f;
        ActivityDetailHost host([&f](const Activity& a) { return f.make(a); });
        const Activity first = makeActivity(QStringLiteral("First"));
        const Activity second = makeActivity(QStringLiteral("Second"));
        host.show(first);
        host.current()->setEditedTitle(QStringLiteral("First, edited"));
        host.show(second);
        QCOMPARE(f.store.writes.size(), 1);
        QCOMPARE(f.store.writes[0].id, first.id);
        // Each shown activity started its own load: the first one's is at index 0 and the second
        // one's at index 1.
        QCOMPARE(f.store.loads.size(), 2u);
        QCOMPARE(f.store.loads[1].id, second.id);
        // Answers the first activity's load after the host has moved on. The result must not land
        // in the second one's list or mark its data as loaded.
        f.store.finishLoad(0, ActivityRelatedData{{itemOf(first, QStringLiteral("x"))}, {}});
        auto* c = host.current();
        QCOMPARE(c->activity().id, second.id);
        QCOMPARE(c->editedTitle(), QStringLiteral("Second"));
        QVERIFY(c->checklistItems().isEmpty());
        QVERIFY(!c->relatedDataLoaded());

        Activity newer = second;
        newer.title = QStringLiteral("Second, from sync");
        host.show(newer);
        // The same pointer shows that the controller was kept for the same id. A new one would
        // lose typed text and the running load.
        QCOMPARE(host.current(), c);
        QCOMPARE(c->editedTitle(), QStringLiteral("Second, from sync"));
    }

    // The largest unit that divides the minutes evenly is used: 2880 is 2 x 1440 and gives days,
    // 1500 is 25 x 60 but no multiple of 1440 and gives hours, and 90 fits neither and stays in
    // minutes. Zero has its own text, though every unit divides it.
    void reminderLabels_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "At time of event";
        QTest::newRow("1") << qint64(1) << "1 minute before";
        QTest::newRow("45") << qint64(45) << "45 minutes before";
        QTest::newRow("60") << qint64(60) << "1 hour before";
        QTest::newRow("90") << qint64(90) << "90 minutes before";
        QTest::newRow("120") << qint64(120) << "2 hours before";
        QTest::newRow("1440") << qint64(1440) << "1 day before";
        QTest::newRow("1500") << qint64(1500) << "25 hours before";
        QTest::newRow("2880") << qint64(2880) << "2 days before";
    }
    void reminderLabels() {
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        QCOMPARE(reminderLabel(minutes), text);
    }

    void reminderPresetRawValues() {
        QCOMPARE(reminderPresetFromRaw(QStringLiteral("oneHour")),
                 std::optional(ReminderPreset::oneHour));
        // Matching is exact, so a raw value in another case gives no preset instead of a near
        // match.
        QVERIFY(!reminderPresetFromRaw(QStringLiteral("OneHour")));
        QVERIFY(!reminderPresetFromRaw(QString()));
        // Goes through the whole preset list, so a listed preset whose raw value cannot be read
        // back fails here.
        for (const ReminderPreset p : kAllReminderPresets) {
            QCOMPARE(reminderPresetFromRaw(rawValue(p)), std::optional(p));
        }
    }

    // Shown largest offset first, equal offsets in stored order; the stored order stays.
    void remindersDisplayOrder() {
        Activity a = makeActivity(QStringLiteral("E"), Activity::ActivityType::event);
        a.reminders = QList<ActivityReminder>{{QStringLiteral("popup"), 10},
                                              {QStringLiteral("popup"), 1440},
                                              {QStringLiteral("email"), 0},
                                              {QStringLiteral("popup"), 0}};
        // The stored offsets 10, 1440, 0, 0 are shown as 1440, 10, 0, 0. The two zeros keep their
        // order, email before popup, which needs a stable sort.
        const auto shown = displayedReminders(a);
        QCOMPARE(shown.size(), 4);
        QCOMPARE(reminderLabel(shown[0].minutesBefore), QStringLiteral("1 day before"));
        QCOMPARE(shown[1].minutesBefore, 10);
        QCOMPARE(shown[2].method, QStringLiteral("email"));
        QCOMPARE(shown[3].method, QStringLiteral("popup"));
        // Still 10 after the call, so the sorting was done on a copy; sorting the activity's own
        // list would look like an edit at the next save.
        QCOMPARE(a.reminders->at(0).minutesBefore, 10);
    }

    void reminderEdits_data() {
        QTest::addColumn<QList<ActivityReminder>>("stored");  // empty: absent list
        QTest::addColumn<int>("op");  // 0 add ten minutes, 1 remove popup 10, 2 add one day
        QTest::addColumn<QList<ActivityReminder>>("after");  // empty: absent list
        QTest::addColumn<int>("writes");
        const ActivityReminder p10{QStringLiteral("popup"), 10};
        const ActivityReminder e10{QStringLiteral("email"), 10};
        const ActivityReminder p0{QStringLiteral("popup"), 0};
        const ActivityReminder p1440{QStringLiteral("popup"), 1440};
        using L = QList<ActivityReminder>;
        QTest::newRow("add to no list") << L{} << 0 << L{p10} << 1;
        QTest::newRow("add appends") << L{p0} << 2 << L{p0, p1440} << 1;
        // Adding compares the offset alone: an email reminder at 10 already covers ten minutes, so
        // no popup twin is added and nothing is written.
        QTest::newRow("offset held by another method") << L{e10} << 0 << L{e10} << 0;
        QTest::newRow("remove the only one") << L{p10} << 1 << L{} << 1;
        // Removing compares method and offset and takes out all matches: both popup reminders at
        // 10 go, while the email one at 10 stays, in a single write.
        QTest::newRow("remove both twins, keep other method")
            << L{p10, e10, p10, p0} << 1 << L{e10, p0} << 1;
        QTest::newRow("remove what is not there") << L{p0} << 1 << L{p0} << 0;
    }
    void reminderEdits() {
        QFETCH(QList<ActivityReminder>, stored);
        QFETCH(int, op);
        QFETCH(QList<ActivityReminder>, after);
        QFETCH(int, writes);
        Fixture f;
        Activity a = makeActivity(QStringLiteral("E"), Activity::ActivityType::event);
        if (!stored.isEmpty()) {
            a.reminders = stored;
        }
        auto c = f.open(a);
        if (op == 0) {
            c->addReminder(ReminderPreset::tenMinutes);
        } else if (op == 1) {
            c->removeReminder(QStringLiteral("popup"), 10);
        } else {
            c->addReminder(ReminderPreset::oneDay);
        }
        QCOMPARE(f.store.writes.size(), writes);
        // Removing the last reminder leaves an absent list, not an empty one. The two compare as
        // different, so storing an empty list would fail here.
        const auto expected = after.isEmpty() ? std::nullopt : std::optional(after);
        QCOMPARE(f.store.stored.at(a.id).reminders, expected);
        QCOMPARE(c->activity().reminders, expected);
        // Asks for the offset under either method, the same rule that adding uses.
        QCOMPARE(c->hasReminder(10),
                 after.contains(ActivityReminder{QStringLiteral("popup"), 10}) ||
                     after.contains(ActivityReminder{QStringLiteral("email"), 10}));
    }
};

// Runs the tests with a core application and no GUI. The moc output is included below because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(ActivityDetailControllerTest)
#include "activity_detail_controller_test.moc"
