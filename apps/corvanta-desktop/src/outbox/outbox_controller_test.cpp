// The Outbox controller over fake store calls and a hand-driven snapshot load; the row texts
// under en_US in UTC with a fixed clock; the schedule-send presets and address splitting.
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QTest>

#include "corvanta/action_queue_records.hpp"
#include "messages/scheduled_send.hpp"
#include "models/uuid_text.hpp"
#include "outbox/outbox_controller.hpp"
#include "outbox/outbox_rows.hpp"
#include "outbox/outbox_testutil.hpp"
#include "outbox/schedule_send.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using corvanta_core::ActionQueueEntry;

namespace {

// 2027-01-15 10:00:00 UTC, a Friday.
constexpr Instant kNow{1'800'007'200};
// `scheduledSend` writes this id into its entries as lower-case text, and the edit tests expect
// the same text after "channel " in the recorded calls.
const QUuid kChannel = QUuid::fromString(QStringLiteral("0b3c2f6e-1d2a-4c5b-8e9f-0a1b2c3d4e5f"));

// `at` is in seconds since 1970, and `payload` is stored as given, so a test can pass text that is
// not valid JSON. Fields not set here, the status among them, keep the record's defaults.
ActionQueueEntry scheduledSend(const char* id, double at, const char* payload) {
    ActionQueueEntry e;
    e.id = id;
    e.action_type = "send";
    e.entity_type = "message";
    e.channel_id = uuidLower(kChannel).toStdString();
    e.payload = payload;
    e.scheduled_for = at;
    return e;
}

// `updated_at` is the fixed clock, so the failure is of age zero until a test moves it back. No
// error text or class is set; `failedRowTexts` relies on that to see the default detail line.
ActionQueueEntry failedAction(const char* id, const char* type) {
    ActionQueueEntry e;
    e.id = id;
    e.action_type = type;
    e.entity_type = "message";
    e.status = "failed";
    e.updated_at = kNow.secondsSince1970;
    return e;
}

// In `loadOne`, kIdA is the scheduled send and kIdB the failed action, so row actions on scheduled
// sends take A and retry or discard take B.
constexpr const char* kIdA = "11111111-2222-4333-8444-555555555555";
constexpr const char* kIdB = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// The shared fakes over one list of calls; each load waits for `answer`.
struct Fake {
    // Declared first so that it is constructed before the fakes that are handed it, and destroyed
    // after them. One shared list is what lets a test compare the order of calls across different
    // fakes.
    QStringList calls;
    FakeOutboxEntries entries{calls};
    FakeScheduledSendDrafts drafts{calls};
    RecordingOutboxQueue queue{calls};
    // Given the same list, the model records "compose" between the calls of the store and the
    // drafts, which the edit tests need to prove their order.
    RecordingOutboxModel model{&calls};
    ChangeCenter changes;

    // A load stays pending until `answer` is called, so a test decides when a snapshot arrives and
    // in which order.
    Fake() { entries.holdLoads = true; }

    // The result refers to this object's members, so a `Fake` has to outlive the controller built
    // from it; the tests declare it first for that reason. The clock stands still at `kNow`, and
    // the private change centre keeps the controller off the shared one.
    OutboxServices services() {
        return {entries, drafts, queue, model, [] { return kNow; }, &changes};
    }

    // `index` counts loads in the order they were started, from 0. Answering 1 before 0 makes the
    // newer load finish first.
    void answer(int index, OutboxSnapshot snapshot) {
        entries.answer(static_cast<std::size_t>(index), std::move(snapshot));
    }
};

// A controller showing one scheduled send with an attachment and one failed action.
void loadOne(Fake& fake, OutboxController& controller) {
    // Starts a load and answers the newest one: on a fresh fake there is one load, so the index is
    // 1 - 1 = 0. Tests that count loads afterwards therefore start from 1. The attachment in the
    // payload makes an edit restore a file on disk, which the edit tests look for.
    controller.reload();
    fake.answer(static_cast<int>(qsizetype(fake.entries.loads.size())) - 1,
                {{scheduledSend(kIdA, kNow.secondsSince1970 + 3600,
                                R"({"recipients":["a@x.org"],"subject":"Hi","body":"Body",)"
                                R"("attachments":[{"data":"aGVsbG8=","filename":"a.txt"}]})")},
                 {failedAction(kIdB, "archive")}});
}

}  // namespace

// Each test builds its own fake and controller. What they share is the process-wide locale and
// time zone, and the edit folder on disk: two tests expect that folder to be empty, so a test
// whose edit succeeds has to remove its attachment directory.
class OutboxControllerTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this once before the tests. The expected texts, such as "Jan 15, 2027, 10:00
    // AM", hold for this locale and zone and would otherwise vary with the machine.
    void initTestCase() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // ICU takes ownership of the zone object here, so it must not be deleted.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }

    // Two loads are pending and the newer one is answered first with one scheduled send. The older
    // answer carries two failed actions; were it applied, the counts would turn from 1 and 0 into
    // 0 and 2.
    void anOlderReloadIsDropped() {
        Fake fake;
        OutboxController controller(fake.services());
        controller.reload();
        controller.reload();
        fake.answer(1, {{scheduledSend(kIdA, kNow.secondsSince1970 + 60, "{}")}, {}});
        QCOMPARE(controller.scheduledCount(), 1);
        // The first load finishes last: nothing changes.
        fake.answer(0, {{}, {failedAction(kIdB, "send"), failedAction(kIdA, "send")}});
        QCOMPARE(controller.scheduledCount(), 1);
        QCOMPARE(controller.failedCount(), 0);
        QCOMPARE(controller.itemCountText(), QStringLiteral("1 item"));
    }

    // No `reload` is called here, so the one load counted below comes from the notification, which
    // also shows that constructing the controller starts none. Events are processed before the
    // count is checked, giving the posted change a chance to arrive.
    void aQueueChangeReloads() {
        Fake fake;
        OutboxController controller(fake.services());
        fake.changes.post({QStringLiteral("ActionQueueChanged"), {}});
        QCoreApplication::processEvents();
        QCOMPARE(qsizetype(fake.entries.loads.size()), 1);
        // Two scheduled and one failed make 3 items. kIdB stands in both lists and is counted in
        // each, and times long before the clock are still listed.
        fake.answer(0, {{scheduledSend(kIdA, 1, "{}"), scheduledSend(kIdB, 2, "{}")},
                        {failedAction(kIdB, "send")}});
        QCOMPARE(controller.itemCountText(), QStringLiteral("3 items"));
    }

    // Loads are counted through the test: 1 from `loadOne`, 2 after the accepted send, 3 after the
    // refused one. Both outcomes read the queue again, but the queue is woken just when the entry
    // was really released.
    void sendNowAndCancelFollowTheStore() {
        Fake fake;
        OutboxController controller(fake.services());
        loadOne(fake, controller);
        controller.sendNow(QString::fromLatin1(kIdA));
        QCOMPARE(fake.calls, (QStringList{QStringLiteral("sendNow ") + kIdA, "wake"}));
        QCOMPARE(qsizetype(fake.entries.loads.size()), 2);
        QVERIFY(fake.model.toasts.isEmpty());

        fake.calls.clear();
        // The conditional write now answers false, as it does when the entry can no longer be
        // released. That yields a toast and a reload, and no "wake".
        fake.entries.accepts = false;
        controller.sendNow(QString::fromLatin1(kIdA));
        QCOMPARE(fake.calls, (QStringList{QStringLiteral("sendNow ") + kIdA}));
        QCOMPARE(fake.model.toasts, QStringList{"That message is already being sent."});
        QCOMPARE(qsizetype(fake.entries.loads.size()), 3);

        // Cancel asks first; keeping touches nothing.
        fake.calls.clear();
        fake.entries.accepts = true;
        // The two reloads above are still unanswered, so the controller goes on showing the list
        // from `loadOne` and still knows kIdA.
        controller.requestCancel(QString::fromLatin1(kIdA));
        QVERIFY(controller.confirmingCancel());
        controller.keepScheduled();
        QVERIFY(!controller.confirmingCancel());
        // With nothing awaiting confirmation this must do nothing: a confirmation arriving after
        // `keepScheduled` may not cancel the entry.
        controller.confirmCancel();
        QVERIFY(fake.calls.isEmpty());
        controller.requestCancel(QString::fromLatin1(kIdA));
        controller.confirmCancel();
        QVERIFY(!controller.confirmingCancel());
        QCOMPARE(fake.calls, (QStringList{QStringLiteral("cancel ") + kIdA, "wake"}));
    }

    // Covers the full path of a successful edit. The channel has to be found first, since without
    // one the edit stops with a toast.
    void editCancelsBeforeComposing() {
        Fake fake;
        Channel channel;
        channel.id = kChannel;
        fake.drafts.found = channel;
        OutboxController controller(fake.services());
        loadOne(fake, controller);
        controller.edit(QString::fromLatin1(kIdA));
        // The order protects the message. It is kept as a draft before its entry is cancelled, and
        // the draft is dropped after the compose window has the message, so at each step at least
        // one copy exists. The queue is woken last, once the entry is gone.
        QCOMPARE(
            fake.calls,
            (QStringList{"channel " + uuidLower(kChannel), QStringLiteral("keep draft Hi"),
                         QStringLiteral("cancel ") + kIdA, "compose", "drop kept draft", "wake"}));
        QCOMPARE(fake.model.composed.size(), 1);
        const ComposeContext& context = fake.model.composed.first();
        QCOMPARE(context.prefilledRecipients, QStringList{"a@x.org"});
        // The entry has already been cancelled, so the compose window gets a plain message with no
        // scheduled send to replace.
        QVERIFY(!context.editingScheduledSendId);
        // On success the restored attachment files stay on disk for the compose window, and
        // removing them passes to whoever holds the context. Here that is the test, as no window
        // exists.
        QVERIFY(context.temporaryAttachmentDirectory);
        QVERIFY(QFileInfo::exists(*context.temporaryAttachmentDirectory));
        context.removeTemporaryAttachmentDirectory();
    }

    // The entry is cancelled only once the draft's write has answered; the edit returns before.
    void editWaitsForTheKeptDraftWithoutBlocking() {
        Fake fake;
        Channel channel;
        channel.id = kChannel;
        fake.drafts.found = channel;
        // A started promise without a result keeps the draft's write pending, so the test can look
        // at the state between keeping and cancelling.
        fake.drafts.heldKeep = std::make_shared<QPromise<bool>>();
        fake.drafts.heldKeep->start();
        OutboxController controller(fake.services());
        loadOne(fake, controller);
        controller.edit(QString::fromLatin1(kIdA));
        // `edit` has returned while the write is still open. A "cancel" in the list at this point
        // would mean the entry could be lost if the write then failed.
        QCOMPARE(fake.calls,
                 (QStringList{"channel " + uuidLower(kChannel), QStringLiteral("keep draft Hi")}));
        QVERIFY(fake.model.composed.isEmpty());
        fake.drafts.heldKeep->addResult(true);
        fake.drafts.heldKeep->finish();
        // Runs the event loop until the rest of the edit has happened, as it need not have run by
        // the time `finish` returns. From here the calls match those of an edit whose draft was
        // written at once.
        QTRY_COMPARE(fake.model.composed.size(), 1);
        QCOMPARE(
            fake.calls,
            (QStringList{"channel " + uuidLower(kChannel), QStringLiteral("keep draft Hi"),
                         QStringLiteral("cancel ") + kIdA, "compose", "drop kept draft", "wake"}));
        fake.model.composed.first().removeTemporaryAttachmentDirectory();
    }

    // The draft is written but the entry cannot be cancelled. The edit then has to undo its own
    // traces, the draft and the attachment files, or the message would exist both as a draft and
    // as a scheduled send.
    void editWithARefusedCancelOpensNothing() {
        Fake fake;
        Channel channel;
        channel.id = kChannel;
        fake.drafts.found = channel;
        OutboxController controller(fake.services());
        loadOne(fake, controller);
        const QString editFolder = *ScheduledSendSnapshot::editFolder();
        fake.entries.accepts = false;
        controller.edit(QString::fromLatin1(kIdA));
        QVERIFY(fake.model.composed.isEmpty());
        // The entry stays scheduled, so its draft copy goes again.
        QCOMPARE(fake.calls,
                 (QStringList{"channel " + uuidLower(kChannel), QStringLiteral("keep draft Hi"),
                              QStringLiteral("cancel ") + kIdA, "drop kept draft"}));
        QCOMPARE(fake.model.toasts, QStringList{"That message is already being sent."});
        // One load from `loadOne` and one after the refusal, which brings the list up to date with
        // the queue.
        QCOMPARE(qsizetype(fake.entries.loads.size()), 2);
        // The restored attachment files are gone again.
        QVERIFY(QDir(editFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // The message is kept as a local draft before its entry is cancelled; when that fails the
    // entry stays scheduled and nothing opens.
    void editWithoutAKeptDraftCancelsNothing() {
        Fake fake;
        Channel channel;
        channel.id = kChannel;
        fake.drafts.found = channel;
        OutboxController controller(fake.services());
        loadOne(fake, controller);
        const QString editFolder = *ScheduledSendSnapshot::editFolder();
        // The draft's write now answers false. Cancelling after that would leave no stored copy of
        // the message, so the edit has to stop before it.
        fake.drafts.keeps = false;
        controller.edit(QString::fromLatin1(kIdA));
        QVERIFY(fake.model.composed.isEmpty());
        QVERIFY(!fake.calls.join(u' ').contains(QStringLiteral("cancel")));
        QCOMPARE(fake.model.toasts,
                 QStringList{QStringLiteral("\u26A0\uFE0F Couldn't save draft.")});
        QVERIFY(QDir(editFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void editOfAGoneChannelOrEntryOpensNothing() {
        // `drafts.found` is left unset, so the lookup of the entry's channel finds nothing. The
        // second edit uses an id that is not in the list. Both end in the same toast, hence two
        // equal texts below.
        Fake fake;
        OutboxController controller(fake.services());
        loadOne(fake, controller);
        controller.edit(QString::fromLatin1(kIdA));  // no channel
        controller.edit(QStringLiteral("not-listed"));
        QVERIFY(fake.model.composed.isEmpty());
        // The calls are searched for "cancel" instead of being compared with an empty list,
        // because the first edit may record its channel lookup.
        QVERIFY(!fake.calls.join(u' ').contains(QStringLiteral("cancel")));
        QCOMPARE(fake.model.toasts,
                 (QStringList{"This scheduled message is no longer available to edit.",
                              "This scheduled message is no longer available to edit."}));
    }

    void retryAndDiscard() {
        Fake fake;
        OutboxController controller(fake.services());
        loadOne(fake, controller);
        controller.retry(QString::fromLatin1(kIdB));
        // No drain and no reload of its own: the queue's notification refreshes.
        QCOMPARE(fake.calls, (QStringList{QStringLiteral("retry ") + kIdB, "afterRetry"}));
        QCOMPARE(qsizetype(fake.entries.loads.size()), 1);
        fake.calls.clear();
        // A refused retry means the shown list is out of date, so this path starts a reload
        // itself: the loads go from 1 to 2, whereas the accepted retry left them at 1.
        fake.entries.accepts = false;
        controller.retry(QString::fromLatin1(kIdB));
        QCOMPARE(fake.model.toasts, QStringList{"This action is no longer available to retry."});
        QCOMPARE(qsizetype(fake.entries.loads.size()), 2);
        fake.calls.clear();
        // The fake still refuses conditional writes, yet discarding goes through without another
        // toast: it is handed to the queue and has no answer to wait for.
        controller.discard(QString::fromLatin1(kIdB));
        QCOMPARE(fake.calls, (QStringList{QStringLiteral("discard ") + kIdB}));
        QCOMPARE(fake.model.toasts.size(), 1);
    }

    // `offset` is the scheduled time relative to the clock, in seconds. The rows pair odd payloads
    // with times on both sides of the boundary between "Scheduled for" and "Was scheduled for".
    void scheduledRowTexts_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("recipients");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("label");
        // One second ahead still counts as scheduled, although the label shows the same minute as
        // the clock. The markup in the subject comes through unchanged as text.
        QTest::newRow("two recipients")
            << R"({"recipients":["a@x.org","b@y.org"],"subject":"<b>Plan</b>"})" << 1.0
            << "To: a@x.org, b@y.org"
            << "<b>Plan</b>"
            << "Scheduled for Jan 15, 2027, 10:00 AM";
        // A payload that cannot be parsed still gives a full row, with placeholder texts and the
        // time taken from the entry itself.
        QTest::newRow("not JSON") << "{" << 3600.0 << "No recipients"
                                  << "(No subject)"
                                  << "Scheduled for Jan 15, 2027, 11:00 AM";
        // Valid JSON that is not an object gets the same placeholders as unreadable text.
        QTest::newRow("JSON list") << "[1]" << 3600.0 << "No recipients"
                                   << "(No subject)"
                                   << "Scheduled for Jan 15, 2027, 11:00 AM";
        // A bare string is not accepted as a recipient list, and an empty subject gets the
        // placeholder. An offset of 0 is the boundary and counts as overdue.
        QTest::newRow("single text, empty subject")
            << R"({"recipients":"a@x.org","subject":""})" << 0.0 << "No recipients"
            << "(No subject)"
            << "Was scheduled for Jan 15, 2027, 10:00 AM \u2014 waiting";
        // A number is not converted to a subject. One minute before 10:00 gives 9:59 and the
        // overdue label.
        QTest::newRow("empty list, subject not text")
            << R"({"recipients":[],"subject":5})" << -60.0 << "No recipients"
            << "(No subject)"
            << "Was scheduled for Jan 15, 2027, 9:59 AM \u2014 waiting";
    }
    void scheduledRowTexts() {
        QFETCH(QString, payload);
        QFETCH(double, offset);
        QFETCH(QString, recipients);
        QFETCH(QString, subject);
        QFETCH(QString, label);
        const ActionQueueEntry e =
            scheduledSend(kIdA, kNow.secondsSince1970 + offset, payload.toUtf8().constData());
        const OutboxSendPresentation p = OutboxSendPresentation::of(e, kNow);
        QCOMPARE(p.recipients, recipients);
        QCOMPARE(p.subject, subject);
        QCOMPARE(p.scheduleLabel, label);
        QCOMPARE(p.isOverdue, offset <= 0);
    }

    // The missing time is replaced by the clock's, which is why the label names Jan 15, 2027; a
    // time of 0 would have given a date around 1970.
    void withoutATimeASendIsDueNow() {
        ActionQueueEntry e = scheduledSend(kIdA, 0, "{}");
        e.scheduled_for.reset();
        const OutboxSendPresentation p = OutboxSendPresentation::of(e, kNow);
        QVERIFY(p.isOverdue);
        QVERIFY(p.scheduleLabel.startsWith(QStringLiteral("Was scheduled for Jan 15, 2027")));
    }

    // The notice counts down to 30 days after the last update: 25 days leave "5d", 10 days leave
    // 20 and show no notice, and 40 days are past the end and read "today" instead of a negative
    // number.
    void failedRowTexts() {
        ActionQueueEntry send = failedAction(kIdA, "send");
        send.updated_at = kNow.secondsSince1970 - 25 * 86400;
        send.error_class = "rate limited";
        FailedOutboxPresentation p = FailedOutboxPresentation::of(send, kNow);
        QCOMPARE(p.title, QStringLiteral("Message not sent"));
        QCOMPARE(p.detail, QStringLiteral("The provider rejected this action."));
        QCOMPARE(p.errorClass, std::optional<QString>("Rate Limited"));
        QCOMPARE(p.discardNotice, std::optional<QString>("Auto-discards in 5d"));
        QCOMPARE(p.symbol, QStringLiteral("paperplane.badge.exclamationmark"));
        QVERIFY(p.symbolIsRed);

        ActionQueueEntry draft = failedAction(kIdB, "save_draft");
        // An empty error text differs from a missing one: here the detail stays empty, while the
        // send above, with no error set, got the default sentence.
        draft.last_error = "";
        draft.updated_at = kNow.secondsSince1970 - 10 * 86400;
        p = FailedOutboxPresentation::of(draft, kNow);
        QCOMPARE(p.title, QStringLiteral("Save Draft"));
        QCOMPARE(p.detail, QString());
        QVERIFY(!p.errorClass);
        QVERIFY(!p.discardNotice);
        QCOMPARE(p.symbol, QStringLiteral("exclamationmark.triangle"));

        draft.updated_at = kNow.secondsSince1970 - 40 * 86400;
        QCOMPARE(FailedOutboxPresentation::of(draft, kNow).discardNotice,
                 std::optional<QString>("Auto-discards today"));

        // "archive" has a label of its own. The next two are built from the type's name, with
        // underscores turned into spaces and each word capitalised.
        QCOMPARE(failedActionLabel("archive"), QStringLiteral("Mark done"));
        QCOMPARE(failedActionLabel("modify_labels"), QStringLiteral("Modify Labels"));
        QCOMPARE(failedActionLabel("update_issue_status"), QStringLiteral("Update Issue Status"));
        QCOMPARE(failedActionLabel("Send"), QStringLiteral("Send"));
    }

    // "Later today" is three hours ahead; the others fall at 09:00. Saturday at 08:00 still offers
    // that same day as the weekend, but at 10:00 its 09:00 has passed, so the weekend moves to the
    // 23rd. Likewise Monday at 08:00 gets "Next week" an hour later. At 22:30 "Later today" lands
    // on the next day at 01:30 and keeps its label. The order of the presets is fixed, not sorted
    // by time.
    void schedulePresetsInLocalTime_data() {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QStringList>("dates");
        // Berlin local times; each row lists later today, tomorrow, this weekend, next week.
        QTest::newRow("Saturday 08:00")
            << "2027-01-16T08:00:00"
            << QStringList{"2027-01-16T11:00:00", "2027-01-17T09:00:00", "2027-01-16T09:00:00",
                           "2027-01-18T09:00:00"};
        QTest::newRow("Saturday 10:00")
            << "2027-01-16T10:00:00"
            << QStringList{"2027-01-16T13:00:00", "2027-01-17T09:00:00", "2027-01-23T09:00:00",
                           "2027-01-18T09:00:00"};
        QTest::newRow("Monday 08:00") << "2027-01-18T08:00:00"
                                      << QStringList{"2027-01-18T11:00:00", "2027-01-19T09:00:00",
                                                     "2027-01-23T09:00:00", "2027-01-18T09:00:00"};
        QTest::newRow("22:30") << "2027-01-20T22:30:00"
                               << QStringList{"2027-01-21T01:30:00", "2027-01-21T09:00:00",
                                              "2027-01-23T09:00:00", "2027-01-25T09:00:00"};
    }
    void schedulePresetsInLocalTime() {
        QFETCH(QString, now);
        QFETCH(QStringList, dates);
        // The process runs in UTC, so the expected times come out right just when the presets use
        // the calendar's zone and not the default one.
        const Calendar berlin{QTimeZone("Europe/Berlin"), 2};
        const QDateTime local = QDateTime::fromString(now, Qt::ISODate);
        // The parsed text is in the process's zone. Rebuilding it from its date and time keeps the
        // wall clock reading and places it in Berlin; converting the zone would shift the hour.
        const QDateTime at(local.date(), local.time(), berlin.timeZone);
        const QList<ScheduleSendPreset> presets = scheduleSendPresets(
            Instant{static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0}, berlin);
        QStringList labels;
        QStringList got;
        // The instants are turned back into Berlin wall clock text, so a mismatch is readable in
        // the failure message.
        for (const ScheduleSendPreset& p : presets) {
            labels.append(p.label);
            got.append(QDateTime::fromMSecsSinceEpoch(
                           static_cast<qint64>(p.date.secondsSince1970 * 1000), berlin.timeZone)
                           .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        }
        QCOMPARE(labels, (QStringList{"Later today", "Tomorrow", "This weekend", "Next week"}));
        QCOMPARE(got, dates);
    }

    // The picker reads the time through a reference to `now`, so assigning to it moves the clock
    // while the panel is open. `now` has to outlive the picker.
    void schedulePanel() {
        Instant now = kNow;
        SchedulePicker picker([&now] { return now; });
        QList<QDateTime> sent;
        connect(&picker, &SchedulePicker::sendRequested, this,
                [&sent](const QDateTime& d) { sent.append(d); });
        // Opening the panel proposes one hour after the clock, a time that can be scheduled at
        // once.
        picker.pickDateAndTime();
        QVERIFY(picker.showSchedulePicker());
        QCOMPARE(picker.customScheduleDate().toMSecsSinceEpoch(),
                 static_cast<qint64>((kNow.secondsSince1970 + 3600) * 1000));
        QVERIFY(picker.canSchedule());
        QCOMPARE(picker.awakeNote(),
                 QStringLiteral("Scheduled messages send when your computer is awake."));
        picker.cancel();
        QVERIFY(!picker.showSchedulePicker());
        QVERIFY(sent.isEmpty());
        // Left open past the chosen time: Schedule does nothing.
        picker.pickDateAndTime();
        // The clock now equals the chosen time, and equal is already too late: the time has to lie
        // after the clock. The panel stays open so that another time can be picked.
        now = Instant{kNow.secondsSince1970 + 3600};
        QVERIFY(!picker.canSchedule());
        picker.schedule();
        QVERIFY(picker.showSchedulePicker());
        QVERIFY(sent.isEmpty());
        // One minute past the clock is enough. Scheduling now emits the request once and closes
        // the panel.
        picker.setCustomScheduleDate(picker.customScheduleDate().addSecs(60));
        picker.schedule();
        QVERIFY(!picker.showSchedulePicker());
        QCOMPARE(sent.size(), 1);
    }
};

// The tests create no windows, so a core application is enough; it supplies the event loop that
// `processEvents` and the QTRY macro run.
QTEST_GUILESS_MAIN(OutboxControllerTest)
#include "outbox_controller_test.moc"
