/*
 * Exercises ActivityDetailController against an in-memory store, from its checklist and references
 * to completion, deletion and property edits. A case builds a Screen, which seeds the store, wires
 * the handlers and lets the controller appear, then acts on the controller and compares its state
 * with the store's recorded writes and the toasts. The store answers inside the call unless a hold
 * flag queues the answer, and fail flags turn writes or reads into errors. Time moves only when a
 * case advances the manual scheduler. Cases that open links replace the backend of the shared
 * UrlOpener and clear it again at the end.
 */
#include <QTest>
#include <algorithm>
#include <map>

#include "activitydetail/activity_detail_controller.hpp"
#include "activitydetail/activity_detail_testutil.hpp"
#include "records/thread_reference_metadata.hpp"
#include "ui/url_opener.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;

namespace {

// Pads n with zeros to twelve decimal digits, so uid(101) ends in 000000000101. Equal numbers give
// equal ids, which lets cases name a row without keeping its id.
QUuid uid(int n) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QChar(u'0')));
}

// The id is offset by 100 and the owner is uid(1), the id task() gives its activity: item(2, "B",
// 1) is found as uid(102).
ActivityItem item(int n, const QString& title, qint64 position, bool done = false) {
    return {uid(100 + n), uid(1), title, done, position, Instant{1000.0}, Instant{1000.0}};
}

// An in-memory store whose answers come at once; each kind of write can be made to fail.
class SectionStore final : public testing::MessageGroupFakeStore {
  public:
    // What a read finds now. A completion changes this map without adding to saves, so the two
    // need not agree.
    std::map<QUuid, Activity> stored;
    QList<ActivityItem> items;
    QList<ActivityResource> resources;
    // A log of activity writes that succeeded, in order; a refused write leaves no entry.
    QList<Activity> saves;
    // Lists handed to saveChecklistItems. They are only logged here and not applied to items, so
    // after a reorder the stored rows keep their old positions.
    QList<QList<ActivityItem>> batches;
    QList<QList<ActivityItem>> replaces;
    // The deletions asked for, in order, as short words that a case can compare in one step.
    QStringList calls;
    bool failSave = false;
    bool failResource = false;
    bool failChecklistRead = false;
    bool failReplace = false;
    bool seriesFound = true;
    // Runs inside the model's answer, before the stored checklist is read.
    std::function<void()> beforeChecklistRead;

    std::expected<std::optional<Activity>, QString> readActivity(const QUuid& id) override {
        const auto it = stored.find(id);
        return it == stored.end() ? std::optional<Activity>{} : std::optional(it->second);
    }
    std::expected<void, QString> writeActivity(const Activity& a) override {
        // The failure returns before anything is recorded, so both stored and saves show the state
        // from before the attempt.
        if (failSave) {
            return std::unexpected(QStringLiteral("disk full"));
        }
        saves.push_back(a);
        stored[a.id] = a;
        return {};
    }
    void scheduleProviderEventUpdate(const Activity&) override {}
    std::expected<void, QString> deleteActivity(const QUuid& id) override {
        calls << QStringLiteral("delete");
        stored.erase(id);
        return {};
    }
    std::expected<qint64, QString> countRelated(const QUuid&) override {
        // Ignores the id, as do the checklist reads and loads: one store serves a single activity
        // here.
        return items.size() + resources.size();
    }
    void loadRelated(const QUuid&, Done<ActivityRelatedData> done) override {
        // The snapshot is taken before the hold is looked at. A held load therefore answers with
        // the rows as they were when it was asked for, even if items has changed since.
        ActivityRelatedData found{items, resources, loadedThreads, loadedMessages};
        if (holdLoads) {
            // Read now, answered later: as the database queue reads a load before the writes
            // queued after it, and the answer reaches the screen afterwards.
            heldLoads.push_back(
                [done = std::move(done), found = std::move(found)] { done(found); });
            return;
        }
        done(std::move(found));
    }
    bool holdLoads = false;
    QList<std::function<void()>> heldLoads;
    void answerHeldLoads() {
        // Lifted before the answers run, so a load that an answer sets off is answered at once and
        // not queued again.
        holdLoads = false;
        // The list is moved out before the loop, since an answer may reach back into the store and
        // must not change the list being walked. Answers go out in the order the loads were asked
        // for.
        const auto loads = std::exchange(heldLoads, {});
        for (const auto& answer : loads) {
            answer();
        }
    }
    // What a load finds, and what the lookups of an opening answer (each counted).
    QHash<QUuid, Thread> loadedThreads;
    QHash<QUuid, Message> loadedMessages;
    // Answers for findThread, keyed by the reference's own id and not by the conversation's.
    // Unlike loadedThreads, these are not part of a load.
    std::map<QUuid, Thread> threadLookup;
    QHash<QString, QList<Message>> conversations;
    // Answers for readMessage. A message can be here and missing from loadedMessages, which is how
    // a case tells a lookup from a load.
    std::map<QUuid, Message> messageLookup;
    ActivityOrigin originAnswer;
    QStringList lookups;
    void findThread(const ActivityResource& r, Done<std::optional<Thread>> done) override {
        // Logged before the answer is worked out, so a lookup that finds nothing counts as well.
        lookups << QStringLiteral("thread");
        const auto it = threadLookup.find(r.id);
        done(it == threadLookup.end() ? std::nullopt : std::optional(it->second));
    }
    void conversationMessages(const Thread& t, Done<QList<Message>> done) override {
        lookups << QStringLiteral("messages");
        done(conversations.value(t.externalId.value_or(QString())));
    }
    void readMessage(const QUuid& id, Done<std::optional<Message>> done) override {
        lookups << QStringLiteral("message");
        const auto it = messageLookup.find(id);
        done(it == messageLookup.end() ? std::nullopt : std::optional(it->second));
    }
    ActivityOrigin origin(const QUuid& channelId) override {
        lookups << QStringLiteral("origin");
        // Answers only for the channel of the prepared origin; a different channel id, or no
        // prepared channel, gives an empty origin.
        return originAnswer.channel && originAnswer.channel->id == channelId ? originAnswer
                                                                             : ActivityOrigin{};
    }
    void saveChecklistItem(const ActivityItem& i) override {
        // Replaces by id, and adds when the id is new. The saved row moves to the end of the list,
        // so stored order says nothing about positions and cases sort before comparing.
        items.removeIf([&](const ActivityItem& x) { return x.id == i.id; });
        items.push_back(i);
    }
    void deleteChecklistItem(const QUuid& id) override {
        items.removeIf([&](const ActivityItem& x) { return x.id == id; });
    }
    void saveChecklistItems(const QList<ActivityItem>& list) override { batches.push_back(list); }
    void readChecklist(const QUuid&, Done<QList<ActivityItem>> done) override {
        // The hook runs before the failure flag and the rows are read, so it can still set
        // failChecklistRead or alter items for this very answer.
        if (beforeChecklistRead) {
            beforeChecklistRead();
        }
        if (failChecklistRead) {
            done(std::unexpected(QStringLiteral("database locked")));
        } else {
            done(items);
        }
    }
    void replaceChecklist(const QUuid&, const QList<ActivityItem>& list, Done<void> done) override {
        // A refused replace leaves both items and the log as they were.
        if (failReplace) {
            done(std::unexpected(QStringLiteral("disk full")));
            return;
        }
        replaces.push_back(list);
        items = list;
        done({});
    }
    void insertResource(const ActivityResource& r, Done<void> done) override {
        if (failResource) {
            done(std::unexpected(QStringLiteral("disk full")));
            return;
        }
        resources.push_back(r);
        done({});
    }
    void deleteResource(const QUuid& id, Done<void> done) override {
        if (failResource) {
            done(std::unexpected(QStringLiteral("disk full")));
            return;
        }
        resources.removeIf([&](const ActivityResource& r) { return r.id == id; });
        done({});
    }
    void completeActivity(const Activity& a, Instant, std::function<void(Activity)> done) override {
        Activity completed = a;
        // Failure is told through the answer itself: the activity comes back with its status
        // unchanged instead of completed, as this callback carries no error.
        if (!failSave) {
            completed.status = Activity::Status::completed;
            stored[a.id] = completed;
        }
        // Only the answer waits. The completed activity is already in stored by now, unlike a held
        // save, which has not been written yet.
        if (holdCompletions) {
            heldCompletions.push_back([done = std::move(done), completed] { done(completed); });
            return;
        }
        done(completed);
    }
    // Completions and saves kept (in heldCompletions, heldSaves) and answered when the test
    // calls them, as the database queue answers later.
    bool holdCompletions = false;
    QList<std::function<void()>> heldCompletions;
    bool holdSaves = false;
    QList<std::function<void()>> heldSaves;
    void saveActivity(const Activity& a, Done<void> done) override {
        if (holdSaves) {
            // The write itself is put off as well: saves stays empty until the closure is called,
            // and failSave is looked at only then. The closure uses this store, so it must be
            // called while the store exists.
            heldSaves.push_back([this, a, done = std::move(done)] { done(writeActivity(a)); });
            return;
        }
        ImmediateDetailStore::saveActivity(a, std::move(done));
    }
    void deleteCalendarEvent(const Activity&) override { calls << QStringLiteral("event"); }
    void deleteEventOccurrence(const Activity&, Instant at) override {
        // The time goes into the entry, as in "occurrence 300", so a case can see which of several
        // start times was used.
        calls << QStringLiteral("occurrence %1").arg(at.secondsSince1970);
    }
    void deleteEventSeries(const Activity&, Done<void> done) override {
        calls << QStringLiteral("series");
        if (seriesFound) {
            done({});
        } else {
            done(std::unexpected(QStringLiteral("not stored")));
        }
    }
    std::optional<qsizetype> ownAttendeeIndex(const Activity&) override { return std::nullopt; }
    bool canRespondToEvent(const Activity&) override { return false; }
    void respondToEvent(const Activity&, DetailAttendeeResponse,
                        std::function<void(std::optional<Activity>)> done) override {
        done(std::nullopt);
    }
};

// Answers from inside the request, so a regeneration runs to its end before regenerateChecklist()
// returns. If no answer is set, it gives an empty list of steps, not an error.
class FakeProposer final : public ChecklistProposer {
  public:
    std::expected<QStringList, QString> answer;
    void proposeChecklist(const Activity&, const QString&, const QString&,
                          std::function<void(std::expected<QStringList, QString>)> done) override {
        done(answer);
    }
};

// A ready task with the id that item() names as owner. Cases change the copy before they hand it
// to a Screen, since the controller starts from what it is given there.
Activity task(const QString& title = QStringLiteral("Plan the trip")) {
    Activity a;
    a.id = uid(1);
    a.type = Activity::ActivityType::task;
    a.title = title;
    a.status = Activity::Status::ready;
    return a;
}

// One controller with everything it talks to. The controller is declared last and so is destroyed
// first, while the store, scheduler, proposer and toast list are still there. The handlers capture
// this, so a Screen has to stay where it was built.
struct Screen {
    SectionStore store;
    ManualScheduler scheduler;
    FakeProposer proposer;
    QStringList toasts;
    int closes = 0;
    std::unique_ptr<ActivityDetailController> c;

    explicit Screen(const Activity& a, const QList<ActivityItem>& items = {}) {
        // The store is filled before the controller appears, so the first load already finds the
        // rows.
        store.stored[a.id] = a;
        store.items = items;
        c = std::make_unique<ActivityDetailController>(a, store, scheduler, Calendar{});
        c->setToastHandler([this](const QString& t) { toasts << t; });
        c->setCloseHandler([this] { ++closes; });
        c->setChecklistProposer(&proposer);
        // A fixed clock keeps results from depending on when the tests run.
        c->setClock([] { return Instant{5000.0}; });
        // Comes after the handlers, proposer and clock are set, so that whatever appearing starts
        // already finds them.
        c->handleAppear();
    }
};

QStringList titles(const QList<ActivityItem>& items) {
    QStringList out;
    for (const auto& i : items) {
        out << i.title;
    }
    return out;
}

}  // namespace

// Each private slot is a test. A slot ending in _data fills the table for the slot of the same
// name, which then runs once per row.
class ActivityDetailSectionsTest : public QObject {
    Q_OBJECT

  private slots:
    // ---- checklist

    void newItemsTakeOnePastTheLargestPosition() {
        // After a deletion the count (2) equals a kept position; max + 1 does not.
        Screen s(task(), {item(1, "A", 0), item(2, "B", 2)});
        // Spaces and tabs around a title are trimmed, and the second call, with nothing left after
        // trimming, adds no row.
        s.c->addChecklistItem(QStringLiteral("  C\t"));
        s.c->addChecklistItem(QStringLiteral(" \t "));
        QCOMPARE(titles(s.c->checklistItems()), (QStringList{"A", "B", "C"}));
        // The largest of the positions 0 and 2, plus one.
        QCOMPARE(s.c->checklistItems().last().position, 3);
        QCOMPARE(s.store.items.size(), 3);
    }

    void tickingTheLastOpenItemAsksToComplete() {
        // A is done already, so ticking B makes two of two and brings the prompt up.
        Screen s(task(), {item(1, "A", 0, true), item(2, "B", 1)});
        s.c->toggleChecklistItem(uid(102));
        QVERIFY(s.c->showChecklistCompletePrompt());
        QCOMPARE(checklistProgressText(s.c->checklistItems()), QStringLiteral("2/2 \u00B7 100%"));
        s.c->dismissChecklistCompletePrompt();
        // The same call unticks B again. One open item is left, so the prompt must not come back.
        s.c->toggleChecklistItem(uid(102));
        QVERIFY(!s.c->showChecklistCompletePrompt());
        QCOMPARE(checklistProgressText(s.c->checklistItems()), QStringLiteral("1/2 \u00B7 50%"));
    }

    // A load asked for before an edit of the checklist (another device's change, the sync's
    // write-back) answers after it with the rows as they were: the edit stays on screen, and the
    // checklist is read again with it.
    void anEarlierLoadDoesNotUndoAChecklistEdit_data() {
        QTest::addColumn<QString>("edit");
        QTest::addRow("tick") << "tick";
        QTest::addRow("add") << "add";
        QTest::addRow("rename") << "rename";
        QTest::addRow("delete") << "delete";
    }
    void anEarlierLoadDoesNotUndoAChecklistEdit() {
        QFETCH(QString, edit);
        Screen s(task(), {item(1, "A", 0), item(2, "B", 1)});
        // Set after the Screen is built, so the first load has been answered and the rows are on
        // screen. The reload below then captures the rows from before the edit.
        s.store.holdLoads = true;
        s.c->reloadRelatedData();
        if (edit == QLatin1String("tick")) {
            s.c->toggleChecklistItem(uid(101));
        } else if (edit == QLatin1String("add")) {
            s.c->addChecklistItem(QStringLiteral("C"));
        } else if (edit == QLatin1String("rename")) {
            // A rename needs both calls: the draft holds the typed text, and the commit saves it.
            s.c->setChecklistDraft(uid(101), QStringLiteral("A2"));
            s.c->commitChecklistDraft(uid(101));
        } else {
            s.c->deleteChecklistItem(uid(102));
        }
        // A saved row moves to the end of the store's list, so both sides are put in position
        // order before they are compared.
        const auto byPosition = [](QList<ActivityItem> list) {
            std::ranges::sort(list, {}, &ActivityItem::position);
            return list;
        };
        const QList<ActivityItem> edited = byPosition(s.c->checklistItems());
        // One load is the reload from above; the other was asked for by the time the edit was
        // done. The first carries the rows from before the edit and is answered first.
        QCOMPARE(s.store.heldLoads.size(), 2);
        s.store.answerHeldLoads();
        // Had the older answer simply been taken over, a ticked row would show as open again, or a
        // deleted one would be back.
        QCOMPARE(byPosition(s.c->checklistItems()), edited);
        QCOMPARE(edited, byPosition(s.store.items));
    }

    void draftsCommitTrimmedAndBlankRestores() {
        Screen s(task(), {item(1, "A", 0)});
        // A draft of only spaces is given up at commit, and the stored title stays.
        s.c->setChecklistDraft(uid(101), QStringLiteral("   "));
        s.c->commitChecklistDraft(uid(101));
        QCOMPARE(s.store.items.first().title, QStringLiteral("A"));
        s.c->setChecklistDraft(uid(101), QStringLiteral("  Pack  "));
        s.c->commitChecklistDraft(uid(101));
        QCOMPARE(s.store.items.first().title, QStringLiteral("Pack"));
        // A commit ends the draft whether it was saved or dropped, so none is left after the two
        // commits.
        QVERIFY(s.c->checklistDrafts().isEmpty());
    }

    void reordersWriteOnlyTheChangedRows_data() {
        QTest::addColumn<int>("dragged");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("written");
        // Only rows whose position changes are written. From A 0, B 1, C 2, moving C to the front
        // gives C 0, A 1, B 2, so three rows change.
        QTest::newRow("C before A") << 3 << 1 << false << QStringList{"C", "A", "B"} << 3;
        // B becomes 0 and A becomes 1 while C stays at 2, so two rows are written.
        QTest::newRow("A after B") << 1 << 2 << true << QStringList{"B", "A", "C"} << 2;
        // A is already before B: the drop changes nothing, and no batch may be sent at all.
        QTest::newRow("A before B") << 1 << 2 << false << QStringList{"A", "B", "C"} << 0;
    }
    void reordersWriteOnlyTheChangedRows() {
        QFETCH(int, dragged);
        QFETCH(int, target);
        QFETCH(bool, after);
        QFETCH(QStringList, order);
        QFETCH(int, written);
        Screen s(task(), {item(1, "A", 0), item(2, "B", 1), item(3, "C", 2)});
        // Rows 30 high from the top; the drag ends a quarter into the target row's half.
        s.c->setChecklistRowFrames({{uid(101), QRectF(0, 0, 200, 30)},
                                    {uid(102), QRectF(0, 30, 200, 30)},
                                    {uid(103), QRectF(0, 60, 200, 30)}});
        // Rows are numbered from 1. Target 2 with after gives 30 + 22 = 52, below that row's
        // middle at 45; without after it gives 38, above the middle. The half decides the side of
        // the drop.
        const double y = (target - 1) * 30.0 + (after ? 22.0 : 8.0);
        s.c->updateChecklistDrag(uid(100 + dragged), y);
        QCOMPARE(s.c->checklistDraggingItemId(), std::optional(uid(100 + dragged)));
        s.c->endChecklistDrag(uid(100 + dragged), y);
        QVERIFY(!s.c->checklistDraggingItemId());
        // Ending the drag clears both the dragged row and the drop mark, even when the order
        // stayed the same.
        QVERIFY(!s.c->checklistDropTarget());
        QCOMPARE(titles(s.c->checklistItems()), order);
        // No batch counts as zero rows written, which is what the unchanged order expects.
        QCOMPARE(s.store.batches.isEmpty() ? 0 : s.store.batches.first().size(), written);
        QVERIFY(s.store.batches.size() <= 1);
    }

    void stepsStopAtTheEnds() {
        Screen s(task(), {item(1, "A", 0), item(2, "B", 1)});
        // A is the first row, so a step upward has nowhere to go and must not cause a write.
        s.c->stepChecklistItem(uid(101), ReorderStep::upward);
        QVERIFY(s.store.batches.isEmpty());
        s.c->stepChecklistItem(uid(101), ReorderStep::downward);
        QCOMPARE(titles(s.c->checklistItems()), (QStringList{"B", "A"}));
    }

    // ---- converting an item

    void convertingDeletesTheItemOnlyAfterTheSave() {
        Activity grouped = task();
        // The group is set so that the case can check that the new activity takes it over from its
        // parent.
        grouped.groupId = uid(50);
        Screen s(grouped, {item(1, "Book hotel", 0, true), item(2, "B", 1)});
        // With the save refused, the item must stay on screen and in the store, or its text would
        // be lost. One toast tells of the failure.
        s.store.failSave = true;
        s.c->convertChecklistItemToActivity(uid(101));
        QCOMPARE(s.c->checklistItems().size(), 2);
        QCOMPARE(s.store.items.size(), 2);
        QCOMPARE(s.toasts.size(), 1);

        s.store.failSave = false;
        // The draft is never committed: converting takes the typed text as it stands, trimmed, in
        // place of the stored title.
        s.c->setChecklistDraft(uid(101), QStringLiteral("  Book the hotel \n"));
        s.c->convertChecklistItemToActivity(uid(101));
        QCOMPARE(titles(s.c->checklistItems()), QStringList{"B"});
        QCOMPARE(s.store.saves.size(), 1);
        const Activity& made = s.store.saves.first();
        QCOMPARE(made.title, QStringLiteral("Book the hotel"));
        // The item was ticked, yet the activity made from it starts as ready and not as completed.
        QCOMPARE(made.status, Activity::Status::ready);
        QCOMPARE(made.groupId, std::optional(uid(50)));
        // The new activity lasts one hour, although it counts as someday.
        QCOMPARE(made.endTime.secondsSince1970 - made.startTime.secondsSince1970, 3600.0);
        QCOMPARE(made.color, std::optional(QStringLiteral("#007AFF")));
        QVERIFY(made.isSomeday());
        QCOMPARE(s.toasts.last(), QStringLiteral("Converted to activity."));

        // A blank draft converts nothing.
        s.c->setChecklistDraft(uid(102), QStringLiteral("  "));
        s.c->convertChecklistItemToActivity(uid(102));
        QCOMPARE(s.store.saves.size(), 1);
    }

    // The item goes once its activity is stored; asked again meanwhile, it makes no second one.
    void convertingWaitsForTheStoredActivity() {
        Screen s(task(), {item(1, "Book hotel", 0), item(2, "B", 1)});
        s.store.holdSaves = true;
        s.c->convertChecklistItemToActivity(uid(101));
        // The first save is still waiting. Without a guard this call would queue a second save,
        // and the item would become two activities.
        s.c->convertChecklistItemToActivity(uid(101));
        QCOMPARE(s.store.heldSaves.size(), 1);
        QCOMPARE(titles(s.c->checklistItems()), (QStringList{"Book hotel", "B"}));
        QVERIFY(s.toasts.isEmpty());
        // Takes the waiting closure off the list and calls it, which does the write and then gives
        // the answer. Only then do the item's removal and the toast follow.
        s.store.heldSaves.takeFirst()();
        QCOMPARE(titles(s.c->checklistItems()), QStringList{"B"});
        QCOMPARE(s.store.saves.size(), 1);
        QCOMPARE(s.toasts, QStringList{"Converted to activity."});
    }

    // ---- the model's checklist

    void modelOutcomes_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hadItems");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QStringList>("result");
        const QStringList kept{"Old"};
        // Steps are trimmed and compared without regard to case or accents, so " Book flights ",
        // "book flights" and "BÖOK FLIGHTS" count as one, and the first spelling is kept. Five
        // steps leave three, which is just enough.
        QTest::newRow("five fold to three")
            << QStringList{" Book flights ", "book flights", "Pack", "BÖOK FLIGHTS", "Pay"}
            << QString() << false << QStringLiteral("Checklist generated.")
            << QStringList{"Book flights", "Pack", "Pay"};
        QTest::newRow("regenerated")
            << QStringList{"a", "b", "c"} << QString() << true
            << QStringLiteral("Checklist regenerated.") << QStringList{"a", "b", "c"};
        // The blank step does not count, which leaves two, one short of the least allowed. The old
        // list stays.
        QTest::newRow("two") << QStringList{"a", "b", " "} << QString() << true
                             << QStringLiteral(
                                    "AI couldn't make a useful 3\u20136 item checklist. Try again.")
                             << kept;
        // One step too many refuses the whole answer; it is not cut down to six.
        QTest::newRow("seven")
            << QStringList{"a", "b", "c", "d", "e", "f", "g"} << QString() << true
            << QStringLiteral("AI couldn't make a useful 3\u20136 item checklist. Try again.")
            << kept;
        QTest::newRow("model error")
            << QStringList{} << QStringLiteral("AI model is not loaded") << true
            << QStringLiteral("Couldn't regenerate the checklist: AI model is not loaded") << kept;
    }
    void modelOutcomes() {
        QFETCH(QStringList, steps);
        QFETCH(QString, error);
        QFETCH(bool, hadItems);
        QFETCH(QString, toast);
        QFETCH(QStringList, result);
        Screen s(task(),
                 hadItems ? QList<ActivityItem>{item(1, "Old", 0, true)} : QList<ActivityItem>{});
        if (error.isEmpty()) {
            s.proposer.answer = steps;
        } else {
            s.proposer.answer = std::unexpected(error);
        }
        // Confirmation is asked for only when there is a list that the new one would replace.
        QCOMPARE(s.c->checklistGenerationNeedsConfirmation(), hadItems);
        s.c->regenerateChecklist();
        QCOMPARE(s.toasts, QStringList{toast});
        QVERIFY(!s.c->isRegeneratingChecklist());
        QCOMPARE(titles(s.c->checklistItems()), result);
        QCOMPARE(titles(s.store.items), result);
        // Only accepted answers reach the store. Their rows are numbered from 0 and start
        // unticked, even though the old item was ticked; refused answers skip this check.
        if (s.store.replaces.size() == 1) {
            for (qsizetype i = 0; i < s.c->checklistItems().size(); ++i) {
                QCOMPARE(s.c->checklistItems().at(i).position, i);
                QVERIFY(!s.c->checklistItems().at(i).isCompleted);
            }
        }
    }

    void modelResultIsDroppedWhenAnythingChanged_data() {
        QTest::addColumn<int>("change");
        // A stored list that cannot be read cannot be compared, so this row expects the same toast
        // as a real change.
        QTest::newRow("stored read fails") << 0;
        QTest::newRow("item ticked") << 1;
        QTest::newRow("draft typed") << 2;
        QTest::newRow("title edited") << 3;
        QTest::newRow("stored list changed elsewhere") << 4;
        QTest::newRow("replace fails") << 5;
    }
    void modelResultIsDroppedWhenAnythingChanged() {
        QFETCH(int, change);
        Screen s(task(), {item(1, "Old", 0)});
        s.proposer.answer = QStringList{"a", "b", "c"};
        // Runs in the middle of regenerateChecklist(): the proposer has answered, and the stored
        // list has been asked for but not yet returned. A change made here stands for one made
        // while the model worked.
        s.store.beforeChecklistRead = [&] {
            switch (change) {
                case 0:
                    s.store.failChecklistRead = true;
                    break;
                case 1:
                    s.c->toggleChecklistItem(uid(101));
                    break;
                case 2:
                    s.c->setChecklistDraft(uid(101), QStringLiteral("Olde"));
                    break;
                case 3:
                    s.c->setEditedTitle(QStringLiteral("Other"));
                    break;
                case 4:
                    // Changes only the store and not the screen, so the controller can notice it
                    // only by looking at the list it reads back.
                    s.store.items.push_back(item(9, "Synced", 1));
                    break;
                case 5:
                    // Nothing has changed here, so the result gets as far as the write. Its
                    // failure has a toast of its own.
                    s.store.failReplace = true;
                    break;
            }
        };
        const QList<ActivityItem> before = s.store.items;
        s.c->regenerateChecklist();
        QCOMPARE(s.toasts.size(), 1);
        QCOMPARE(s.toasts.first(),
                 change == 5
                     ? QStringLiteral("Couldn't save the regenerated checklist. Try again.")
                     : QStringLiteral("The activity changed while AI was working. Try again."));
        // In none of the rows may the new list reach the store, the refused write included.
        QVERIFY(s.store.replaces.isEmpty());
        QCOMPARE(titles(s.c->checklistItems()).first(), QStringLiteral("Old"));
    }

    // ---- references

    void failedLinkWritesAreRolledBack() {
        Screen s(task());
        s.store.failResource = true;
        // The link must not stay in the list when its write is refused, or the screen would show a
        // reference that was never stored.
        s.c->addLink(QStringLiteral(" Docs "), QStringLiteral(" https://example.org/a "));
        QVERIFY(s.c->resources().isEmpty());
        QCOMPARE(s.toasts.size(), 1);

        s.store.failResource = false;
        s.c->addLink(QStringLiteral(" Docs "), QStringLiteral(" https://example.org/a "));
        // A link needs no title. The next call has only whitespace for its address and adds
        // nothing, which leaves two links.
        s.c->addLink(QString(), QStringLiteral("https://example.org/b"));
        s.c->addLink(QStringLiteral(" "), QStringLiteral("\t"));
        QCOMPARE(s.c->resources().size(), 2);
        QCOMPARE(s.c->resources().first().title, QStringLiteral("Docs"));
        QCOMPARE(s.c->resources().first().url,
                 std::optional(QStringLiteral("https://example.org/a")));

        s.store.failResource = true;
        const QUuid first = s.c->resources().first().id;
        // The refused removal puts the link back in its old place, ahead of the second one, and
        // not at the end.
        s.c->removeResource(first);
        QCOMPARE(s.c->resources().size(), 2);
        QCOMPARE(s.c->resources().first().id, first);
        QCOMPARE(s.toasts.size(), 2);
        s.store.failResource = false;
        s.c->removeResource(first);
        QCOMPARE(s.c->resources().size(), 1);
        QCOMPARE(s.store.resources.size(), 1);
    }

    void groupMessagesSkipReferencedOnesAndHideBehindAConversation() {
        Activity a = task();
        a.messageGroupId = uid(70);
        Screen s(a);
        for (int n : {71, 72, 73}) {
            Message m;
            m.id = uid(n);
            m.title = QStringLiteral("Mail %1").arg(n);
            s.store.messages.push_back(m);
        }
        s.store.groups[uid(70)] =
            MessageGroup{uid(70),     std::nullopt, QStringLiteral("g"),
                         Instant{1},  std::nullopt, {uid(71), uid(72), uid(73)},
                         std::nullopt};
        // Message 72 is both in the group and a reference of its own. It is left out of the
        // group's messages, so of the three only 71 and 73 remain.
        ActivityResource asReference{uid(80),
                                     a.id,
                                     ActivityResource::ResourceType::message,
                                     uid(72),
                                     QStringLiteral("Mail 72"),
                                     std::nullopt,
                                     std::nullopt,
                                     Instant{1},
                                     Instant{1}};
        s.store.resources = {asReference};
        s.c->reloadRelatedData();
        QCOMPARE(s.c->groupMessages().size(), 2);
        QCOMPARE(s.c->groupMessages().first().id, uid(71));

        s.c->removeMessageFromGroup(uid(71));
        s.c->removeMessageFromGroup(uid(99));  // saved even when it is not a member
        QCOMPARE(s.store.groupSaves.size(), 2);
        QCOMPARE(s.c->groupMessages().size(), 1);

        // The same reference with a new id and the conversation type. Once a conversation is
        // referenced, the group's messages are not listed at all, though 73 is still a member.
        ActivityResource thread = asReference;
        thread.id = uid(81);
        thread.resourceType = ActivityResource::ResourceType::thread;
        s.store.resources.push_back(thread);
        s.c->reloadRelatedData();
        QVERIFY(s.c->groupMessages().isEmpty());
    }

    // What opening a reference shows in the conversation pane, and which lookups it needs:
    // a loaded conversation asks only for its messages, once; a conversation without messages
    // falls back to its anchor message; a message opens only once loaded.
    void openingReferences_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("loaded");  // the conversation or message came with the load
        QTest::addColumn<bool>("threadFound");
        QTest::addColumn<bool>("hasExternalId");
        QTest::addColumn<bool>("anchorStored");
        QTest::addColumn<bool>("canOpen");
        QTest::addColumn<QString>("opened");  // first message id shown, or empty
        QTest::addColumn<QStringList>("lookups");
        const QString inThread = uid(91).toString();
        const QString anchor = uid(95).toString();
        QTest::newRow("loaded conversation") << "thread" << true << false << true << false << true
                                             << inThread << QStringList{"messages"};
        // The load did not bring the conversation, so it is looked up first, and its messages
        // after that.
        QTest::newRow("conversation found on opening")
            << "thread" << false << true << true << false << true << inThread
            << QStringList{"thread", "messages"};
        // Messages are fetched by the provider's conversation id. Without one that lookup is
        // skipped, and the anchor message is read directly.
        QTest::newRow("no provider id: the anchor") << "thread" << true << false << false << true
                                                    << true << anchor << QStringList{"message"};
        QTest::newRow("not found: the anchor") << "thread" << false << false << true << true << true
                                               << anchor << QStringList{"thread", "message"};
        // canOpen is still true: whether a conversation can be shown is known only after the
        // lookups, so opening is allowed and then shows nothing.
        QTest::newRow("nothing to show") << "thread" << false << false << true << false << true
                                         << QString() << QStringList{"thread", "message"};
        QTest::newRow("loaded message") << "message" << true << false << false << false << true
                                        << uid(72).toString() << QStringList{};
        // A message that did not come with the load cannot be opened, and no lookup is made to
        // find it.
        QTest::newRow("message not loaded")
            << "message" << false << false << false << false << false << QString() << QStringList{};
        QTest::newRow("contact") << "contact" << false << false << false << false << false
                                 << QString() << QStringList{};
    }
    void openingReferences() {
        QFETCH(QString, type);
        QFETCH(bool, loaded);
        QFETCH(bool, threadFound);
        QFETCH(bool, hasExternalId);
        QFETCH(bool, anchorStored);
        QFETCH(bool, canOpen);
        QFETCH(QString, opened);
        QFETCH(QStringList, lookups);
        const Activity a = task();
        Screen s(a);
        QList<MessageThread> shown;
        s.c->setThreadOpener([&shown](const MessageThread& t) { shown << t; });

        // Three ids are in play: uid(80) is the reference, uid(90) the conversation it points to,
        // and uid(95) the anchor message named in its metadata.
        ActivityResource r{uid(80),
                           a.id,
                           ActivityResource::ResourceType::thread,
                           uid(90),
                           QStringLiteral("Offsite"),
                           std::nullopt,
                           threadReferenceMetadataText({uid(95)}),
                           Instant{1},
                           Instant{1}};
        Thread thread;
        thread.id = uid(90);
        if (hasExternalId) {
            thread.externalId = QStringLiteral("conv-1");
        }
        Message inConversation;
        inConversation.id = uid(91);
        Message anchorMessage;
        anchorMessage.id = uid(95);
        if (type == u"thread") {
            if (loaded) {
                // Loaded conversations are keyed by the reference's id, while loaded messages
                // below are keyed by the message's own id.
                s.store.loadedThreads.insert(r.id, thread);
            }
            if (threadFound) {
                s.store.threadLookup[r.id] = thread;
            }
            s.store.conversations.insert(QStringLiteral("conv-1"), {inConversation});
            if (anchorStored) {
                s.store.messageLookup[uid(95)] = anchorMessage;
            }
        } else if (type == u"message") {
            r.resourceType = ActivityResource::ResourceType::message;
            r.resourceId = uid(72);
            Message m;
            m.id = uid(72);
            if (loaded) {
                s.store.loadedMessages.insert(m.id, m);
            }
        } else {
            r.resourceType = ActivityResource::ResourceType::contact;
        }
        s.store.resources = {r};
        s.c->reloadRelatedData();
        // Forgets the lookups made while loading, so the comparison covers only what opening the
        // reference asks for.
        s.store.lookups.clear();

        QCOMPARE(s.c->canOpenReference(r), canOpen);
        s.c->openReference(r.id);
        QCOMPARE(s.store.lookups, lookups);
        if (opened.isEmpty()) {
            QVERIFY(shown.isEmpty());
            return;
        }
        QCOMPARE(shown.size(), 1);
        // The shown message may come in the message list or only as the summary message, so the
        // check takes the first of the list and falls back to the summary.
        QCOMPARE(
            shown.first().messages.value(0, shown.first().summaryMessage.value_or(Message{})).id,
            QUuid(opened));
        if (opened == uid(91).toString()) {
            // The pane's id is the conversation's id in lower case without braces, not the
            // provider's id, which travels in its own field.
            QCOMPARE(shown.first().id, uid(90).toString(QUuid::WithoutBraces).toLower());
            QCOMPARE(shown.first().conversationExternalId, QStringLiteral("conv-1"));
            QVERIFY(shown.first().loadState == MessageThread::LoadState::complete);
            // Opened again: everything is cached now.
            s.store.lookups.clear();
            // The second opening shows the conversation again, but without a single lookup.
            s.c->openReference(r.id);
            QVERIFY(s.store.lookups.isEmpty());
            QCOMPARE(shown.size(), 2);
        }
    }

    void groupMessagesOpenAsOneMessageConversations() {
        Activity a = task();
        a.messageGroupId = uid(70);
        Screen s(a);
        Message m;
        m.id = uid(71);
        s.store.messages = {m};
        s.store.groups[uid(70)] =
            MessageGroup{uid(70),      std::nullopt, QStringLiteral("g"), Instant{1},
                         std::nullopt, {uid(71)},    std::nullopt};
        s.c->reloadRelatedData();
        QList<MessageThread> shown;
        s.c->setThreadOpener([&shown](const MessageThread& t) { shown << t; });
        // An id that is not among the group's messages opens nothing.
        s.c->openGroupMessage(uid(99));
        QVERIFY(shown.isEmpty());
        s.c->openGroupMessage(uid(71));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(
            shown.first().messages.value(0, shown.first().summaryMessage.value_or(Message{})).id,
            uid(71));
    }

    // The origin: the activity's own source first, else its channel's connection's; no
    // channel id asks nothing.
    void originOfTheActivity() {
        Channel channel;
        channel.id = uid(60);
        channel.name = QStringLiteral("Work calendar");
        Source viaConnection;
        viaConnection.name = QStringLiteral("Mailhost");
        Source own;
        own.name = QStringLiteral("Planner");

        Activity a = task();
        // Must equal the channel's id above, since the fake store gives its origin only for that
        // channel.
        a.channelId = uid(60);
        Screen s(a);
        s.store.originAnswer = {channel, viaConnection};
        // The answer was set after the screen had appeared, so it takes another load to bring it
        // in.
        s.c->reloadRelatedData();
        QCOMPARE(s.c->originChannel()->name, channel.name);
        QCOMPARE(s.c->originSource()->name, viaConnection.name);

        // Changes only this local copy; the screen above keeps its own activity, and the source
        // counts only for the one built next.
        a.source = own;
        Screen withSource(a);
        withSource.store.originAnswer = {channel, viaConnection};
        withSource.c->reloadRelatedData();
        // Both sources are known here, and the activity's own one wins.
        QCOMPARE(withSource.c->originSource()->name, own.name);

        Screen local(task());
        local.store.lookups.clear();
        local.c->reloadRelatedData();
        QVERIFY(!local.c->originChannel() && !local.c->originSource());
        QVERIFY(!local.store.lookups.contains(QStringLiteral("origin")));
    }

    void linksOpenOnlyAsWebOrMail_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.org/x?y=1" << true;
        QTest::newRow("mailto") << "mailto:ann@example.org" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // The scheme is allowed, but there is no host to go to, so it is refused.
        QTest::newRow("no host") << "http:///x" << false;
        QTest::newRow("relative") << "example.org" << false;
        QTest::newRow("space") << "https://exa mple.org" << false;
    }
    void linksOpenOnlyAsWebOrMail() {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        QList<QUrl> opened;
        UrlOpener::shared().setBackend([&](const QUrl& u) {
            opened << u;
            return true;
        });
        Screen s(task());
        // Adding takes any non-blank address, so every row gets its link; whether it may be opened
        // is decided at opening.
        s.c->addLink(QStringLiteral("x"), url);
        QCOMPARE(s.c->openLinkReference(s.c->resources().first().id), opens);
        // A refused address must not reach the backend at all, which a false result alone would
        // not prove.
        QCOMPARE(opened.size(), opens ? 1 : 0);
        // The opener is shared by the whole process, and the backend writes to a list local to
        // this function, so it must not stay installed after the function returns.
        UrlOpener::shared().setBackend({});
    }

    void referenceTitles() {
        ActivityResource r;
        // The no-break space is trimmed like the ordinary one and the tab.
        r.title = QStringLiteral(" \u00A0Word\t");
        QCOMPARE(referenceDisplayTitle(r), QStringLiteral("Word"));
        r.title.clear();
        r.url = QStringLiteral(" https://x.org ");
        // With no title, the trimmed address takes its place; with neither, a fixed text is shown.
        QCOMPARE(referenceDisplayTitle(r), QStringLiteral("https://x.org"));
        r.url.reset();
        QCOMPARE(referenceDisplayTitle(r), QStringLiteral("Untitled reference"));
    }

    // ---- status and completion

    void statusActions_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("title");
        using S = Activity::Status;
        using T = Activity::ActivityType;
        // The action depends on type and status together: pending offers Complete for a reminder
        // but nothing for a task, and cancelled offers Reopen for a task but nothing for an event.
        // An empty title means that there is no action.
        QTest::newRow("cancelled reminder") << int(T::reminder) << int(S::cancelled) << "Reopen";
        QTest::newRow("pending reminder") << int(T::reminder) << int(S::pending) << "Complete";
        QTest::newRow("cancelled event") << int(T::event) << int(S::cancelled) << "";
        QTest::newRow("cancelled task") << int(T::task) << int(S::cancelled) << "Reopen";
        QTest::newRow("enriching task") << int(T::task) << int(S::enriching) << "";
        QTest::newRow("pending task") << int(T::task) << int(S::pending) << "";
        QTest::newRow("ready event") << int(T::event) << int(S::ready) << "Start";
        QTest::newRow("error task") << int(T::task) << int(S::error) << "Start";
        QTest::newRow("working task") << int(T::task) << int(S::working) << "Complete";
    }
    void statusActions() {
        QFETCH(int, type);
        QFETCH(int, status);
        QFETCH(QString, title);
        Activity a = task();
        // The table carries both enums as int, so they are turned back here.
        a.type = Activity::ActivityType(type);
        a.status = Activity::Status(status);
        QCOMPARE(statusActionFor(a).title, title);
    }

    void completionBannerOnlyOnSuccess() {
        // The title is blank on purpose: the banner then has its heading but no detail line.
        Activity a = task(QStringLiteral("   "));
        a.status = Activity::Status::working;
        Screen s(a);
        s.store.failSave = true;
        // The fake store hands the activity back still working, which the controller has to take
        // as a failure: a toast and no banner.
        s.c->completeActivity();
        QVERIFY(!s.c->completionFeedback());
        QCOMPARE(s.toasts.size(), 1);

        s.store.failSave = false;
        s.c->completeActivity();
        QVERIFY(s.c->completionFeedback());
        QCOMPARE(s.c->completionFeedback()->title, QStringLiteral("Activity complete"));
        QVERIFY(!s.c->completionFeedback()->detail);
        QCOMPARE(s.c->statusAction().title, QStringLiteral("Reopen"));
        // A second request while the banner shows does nothing.
        s.c->completeActivity();
        // The banner lasts 1.8 seconds: one millisecond earlier it is still there, and at 1800 it
        // is gone.
        s.scheduler.advanceTo(1799ms);
        QVERIFY(s.c->completionFeedback());
        s.scheduler.advanceTo(1800ms);
        QVERIFY(!s.c->completionFeedback());
    }

    // The banner waits for the stored answer, and a second request meanwhile asks nothing
    // more; an answer that comes after the screen went away changes nothing.
    void completionWaitsForItsAnswer() {
        Activity a = task();
        a.status = Activity::Status::working;
        Screen s(a);
        s.store.holdCompletions = true;
        s.c->completeActivity();
        s.c->completeActivity();
        // The second request finds the first one still unanswered and asks the store for nothing.
        QCOMPARE(s.store.heldCompletions.size(), 1);
        QVERIFY(!s.c->completionFeedback());
        QCOMPARE(s.c->statusAction().title, QStringLiteral("Complete"));
        s.store.heldCompletions.takeFirst()();
        QVERIFY(s.c->completionFeedback());
        QCOMPARE(s.c->statusAction().title, QStringLiteral("Reopen"));

        Screen gone(a);
        gone.store.holdCompletions = true;
        gone.c->completeActivity();
        // Destroys the controller while its answer is still held; the store lives on and can
        // deliver it. The late answer must not reach the destroyed controller, and no toast may
        // appear.
        gone.c.reset();
        gone.store.heldCompletions.takeFirst()();
        QVERIFY(gone.toasts.isEmpty());
    }

    void disappearingStopsTheBannerTimer() {
        Activity a = task();
        a.status = Activity::Status::working;
        Screen s(a);
        s.c->completeActivity();
        s.c->handleDisappear();
        // Well past the 1800 ms after which a visible screen would drop the banner. It is still
        // set because leaving the screen stopped its timer.
        s.scheduler.advanceTo(5000ms);
        QVERIFY(s.c->completionFeedback());
    }

    // ---- deletion

    void deleteDialogs_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("buttons");
        QTest::newRow("single") << ""
                                << ""
                                << "google"
                                << "Delete event?" << 2;
        // Source names are compared with regard to case: "microsoft" with a recurrence rule gets
        // two buttons, while "Microsoft" in the next row gets three.
        QTest::newRow("microsoft series") << "FREQ=DAILY"
                                          << ""
                                          << "microsoft"
                                          << "Delete recurring event?" << 2;
        QTest::newRow("Microsoft series") << "FREQ=DAILY"
                                          << ""
                                          << "Microsoft"
                                          << "Delete recurring event?" << 3;
        QTest::newRow("google series") << "FREQ=DAILY"
                                       << ""
                                       << "google"
                                       << "Delete recurring event?" << 3;
        // Only the series id marks this event as recurring, as it has no rule. It gets the third
        // button even though its source is "microsoft".
        QTest::newRow("microsoft occurrence") << ""
                                              << "abc"
                                              << "microsoft"
                                              << "Delete recurring event?" << 3;
    }
    void deleteDialogs() {
        QFETCH(QString, rule);
        QFETCH(QString, series);
        QFETCH(QString, source);
        QFETCH(QString, title);
        QFETCH(int, buttons);
        Activity a = task();
        a.type = Activity::ActivityType::event;
        a.recurrenceRule = rule;
        a.recurringEventId = series.isEmpty() ? std::nullopt : std::optional(series);
        a.sourceType = source;
        Screen s(a);
        // True means that a dialog must be answered first and nothing has been deleted yet.
        QVERIFY(s.c->requestDelete());
        const DeleteDialog d = s.c->deleteDialog();
        QCOMPARE(d.title, title);
        QCOMPARE(d.buttons.size(), buttons);
        QCOMPARE(d.buttons.last(), DeleteChoice::cancel);
        // With three buttons the message also explains the choice of deleting just the one event.
        if (buttons == 3) {
            QVERIFY(d.message.startsWith(QStringLiteral("Delete only the event on ")));
        }
    }

    void deletionsCloseExceptAMissingSeries() {
        Screen t(task());
        // A task needs no dialog: the call deletes it at once and closes the screen.
        QVERIFY(!t.c->requestDelete());
        QCOMPARE(t.store.calls, QStringList{"delete"});
        QCOMPARE(t.closes, 1);

        Activity e = task();
        e.type = Activity::ActivityType::event;
        e.recurringEventId = QStringLiteral("s1");
        // Three different start times compete: 100 and 200 on the event and 300 from the calendar.
        // The calendar's is the one that must be deleted, so the log reads "occurrence 300".
        e.startTime = Instant{100.0};
        e.originalStartTime = Instant{200.0};
        Screen s(e);
        s.c->setCalendarOccurrence(Instant{300.0});
        s.c->deleteDialogChoice(DeleteChoice::thisOccurrence);
        QCOMPARE(s.store.calls, QStringList{"occurrence 300"});
        s.store.seriesFound = false;
        s.c->deleteDialogChoice(DeleteChoice::entireSeries);
        // Still the one close from the occurrence: a series that was not found leaves the screen
        // open and shows a toast.
        QCOMPARE(s.closes, 1);
        QCOMPARE(s.toasts,
                 QStringList{"The recurring event could not be found. Refresh and try again."});
    }

    // ---- property rows

    void propertyRules() {
        const Calendar berlin{QTimeZone("Europe/Berlin"), 2};
        Activity a = task();
        a.status = Activity::Status::working;
        a.startTime = Instant{1'800'000'000.0};  // 2027-01-15 08:00 UTC, a Friday
        a.endTime = Instant{1'800'003'600.0};

        Activity p = a;
        applyPriority(p, Activity::Priority::normal);
        QVERIFY(!p.priorityRaw);  // normal on no stored priority stores nothing
        applyColor(p, QStringLiteral("blue"));
        QCOMPARE(p.color, std::optional(QStringLiteral("blue")));

        Activity d = a;
        // The start is 09:00 in Berlin, so the day begins at midnight there, which is 23:00 UTC on
        // the 14th. The end is the next midnight in Berlin, not one minute before it.
        applyAllDay(d, true, berlin);
        QCOMPARE(d.startTime, *berlin.startOfDay(a.startTime));
        QCOMPARE(d.endTime, *berlin.addingDays(d.startTime, 1));
    }

    void groupMovesWithoutASave() {
        Screen s(task());
        s.c->setGroup(uid(60));
        // The activity is in that group already, so the second call moves nothing.
        s.c->setGroup(uid(60));
        QCOMPARE(s.store.moved.size(), 1);
        // A move has a store call of its own; the activity's ordinary save is not used for it.
        QVERIFY(s.store.saves.isEmpty());
        QCOMPARE(s.c->activity().groupId, std::optional(uid(60)));
    }

    // ---- meeting link and location

    void meetingJoinFallsBackToTheWebLink() {
        Activity a = task();
        a.conferenceUrl = QStringLiteral(" https://zoom.us/j/123?pwd=x ");
        Screen s(a);
        const auto join = s.c->meetingJoin();
        QVERIFY(join);
        QCOMPARE(join->label, QStringLiteral("Join Zoom"));
        QCOMPARE(join->url.scheme(), QStringLiteral("zoommtg"));
        QList<QUrl> tried;
        UrlOpener::shared().setBackend([&](const QUrl& u) {
            tried << u;
            // Refusing the application's scheme makes the controller go on to the web link, so two
            // addresses are tried, with the trimmed web one last.
            return u.scheme() != u"zoommtg";  // no handler for the application's scheme
        });
        s.c->joinMeeting();
        QCOMPARE(tried.size(), 2);
        QCOMPARE(tried.last(), QUrl(QStringLiteral("https://zoom.us/j/123?pwd=x")));
        UrlOpener::shared().setBackend({});

        // No meeting can be joined from a phone link, an address without a scheme or a blank text.
        for (const char* bad : {"tel:+123", "meet.google.com/abc", "   "}) {
            Activity b = task();
            b.conferenceUrl = QString::fromLatin1(bad);
            QVERIFY(!meetingJoinFor(b.conferenceUrl));
        }
    }

    void locationBlankStoresNone() {
        Activity a = task();
        a.type = Activity::ActivityType::event;
        Screen s(a);
        // The event has no location yet, and a blank one counts as none, so nothing has changed
        // and nothing is saved.
        s.c->setLocation(QStringLiteral("   "));
        QVERIFY(s.store.saves.isEmpty());
        s.c->setLocation(QStringLiteral(" Room 4 "));
        // Blankness is only tested for: a real location is stored with its outer spaces as typed.
        QCOMPARE(s.store.stored[a.id].location, std::optional(QStringLiteral(" Room 4 ")));
        s.c->setLocation(QString());
        QVERIFY(!s.store.stored[a.id].location);
        QVERIFY(s.c->didJustSave());
    }
};

// Runs without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(ActivityDetailSectionsTest)
#include "activity_detail_sections_test.moc"
