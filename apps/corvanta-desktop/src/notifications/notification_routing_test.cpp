/*
 * Runs the response router and the remote payload handler against one fake that implements the
 * services handed to them and writes calls as text lines into a single list. Comparing that list
 * checks both which calls happened and their order. A rig joins the fake to a real delivery queue,
 * a hand-driven scheduler and a temporary folder for reply drafts. Table tests cover payloads,
 * notification actions and the reading of a recovery; the other tests follow a failed reply
 * through posting, expiry, relaunch, click and dismissal.
 */
#include <sys/stat.h>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/response_router.hpp"

using namespace corvanta::desktop;

namespace {

const QUuid kActivityId = *parseUuid(u"11111111-1111-1111-1111-111111111111");
const QUuid kMessageId = *parseUuid(u"22222222-2222-2222-2222-222222222222");
// Neither the rig's activities nor its messages contain this id, so looking it up takes the
// "deleted" path.
const QUuid kGoneId = *parseUuid(u"33333333-3333-3333-3333-333333333333");
// The id is full of letters, so its upper-case and lower-case texts differ and the rows can check
// that case does not matter.
const QUuid kDeviceId = *parseUuid(u"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");

// Every service the router reaches, recording each call as one line.
class RoutingFakes final : public NotificationDataSource,
                           public NotificationMessageActions,
                           public NotificationReminderActions,
                           public NotificationNavigation,
                           public NotificationCenter,
                           public RemotePayloadHooks {
  public:
    // The interfaces share this one list, which makes the order across them visible, such as the
    // window opening before a thread is shown.
    QStringList calls;
    QList<Activity> storedActivities;
    QList<Message> messages;
    QStringList deckKeys = {"card-1", "card-2"};
    // Passed as it is to the completion of quickReply: empty means the reply went out, a text
    // makes it fail with that reason.
    std::optional<QString> replyError;
    // Keeps the complete requests, because `calls` records only their identifiers.
    QList<NotificationRequest> added;
    bool syncActive = false;
    // Empty unless a test sets it; a device removal then matches no id.
    std::optional<QUuid> storedDevice;
    // Not owned, and null until services() sets it. changes() dereferences it, so services() has
    // to run first.
    ChangeCenter* changeCenter = nullptr;

    bool syncRunning() override { return syncActive; }
    void startSync() override { calls << "startSync"; }
    ChangeCenter& changes() override { return *changeCenter; }
    std::optional<QUuid> storedDeviceId() override { return storedDevice; }
    void startForcedRemoval(const QString& reason) override { calls << "forcedRemoval " + reason; }

    QList<Activity> activities() const override { return storedActivities; }
    // Calls `done` before returning, exactly once: with the first match, or with nothing after the
    // loop. respond() relies on such immediate answers.
    void queryMessage(const QUuid& id, std::function<void(std::optional<Message>)> done) override {
        for (const auto& m : messages) {
            if (m.id == id) {
                return done(m);
            }
        }
        done(std::nullopt);
    }
    void conversationThread(const QUuid& id,
                            std::function<void(std::optional<MessageThread>)> done) override {
        for (const auto& m : messages) {
            if (m.id == id) {
                MessageThread t = MessageThread::fromSingleMessage(m);
                // Gives the thread a recognisable external id, so a test can see that the pending
                // reply draft took it from the looked-up conversation and not from the
                // notification.
                t.conversationExternalId = QStringLiteral("conv-1");
                return done(t);
            }
        }
        done(std::nullopt);
    }
    // Records the first message only, so the list must not be empty.
    void archive(const QList<Message>& m) override { calls << "archive " + uuidUpper(m[0].id); }
    void snooze(const QList<Message>& m, Instant until) override {
        calls << QStringLiteral("snooze %1 %2")
                     .arg(uuidUpper(m[0].id))
                     .arg(qint64(until.secondsSince1970));
    }
    // Records the text before reporting the outcome, so the line for the attempt comes ahead of
    // the lines caused by its failure.
    void quickReply(const Message&, const QString& text,
                    std::function<void(std::optional<QString>)> done) override {
        calls << "quickReply " + text;
        done(replyError);
    }
    void snoozeMeetingReminder(const Activity& a, qint64 minutes, Instant) override {
        calls << QStringLiteral("snoozeReminder %1 %2").arg(a.title).arg(minutes);
    }
    std::optional<QUrl> resolveConference(const QString& link) override {
        if (link.startsWith(u"https://")) {
            return QUrl(link);
        }
        return std::nullopt;
    }
    void openUrl(const QUrl& url) override { calls << "openUrl " + url.toString(); }
    // Hands over the keys at once, after recording the call. A card action therefore appears after
    // "refreshDeck" in the list.
    void refreshDeck(std::function<void(QStringList)> done) override {
        calls << "refreshDeck";
        done(deckKeys);
    }
    void completeCard(const QString& key) override { calls << "completeCard " + key; }
    void dismissCard(const QString& key, Instant until, const QString& label) override {
        calls << QStringLiteral("dismissCard %1 %2 %3")
                     .arg(key)
                     .arg(qint64(until.secondsSince1970))
                     .arg(label);
    }
    void showActivity(const Activity& a) override { calls << "showActivity " + a.title; }
    void showThread(const MessageThread& t) override { calls << "showThread " + t.id; }
    void showToday() override { calls << "showToday"; }
    void showScheduledMessages() override { calls << "showScheduledMessages"; }
    void showAllMessages() override { calls << "showAllMessages"; }
    // The three-argument form of arg() fills the places in one pass, so a "%1" inside the body
    // stays as typed. An empty body leaves a trailing space, which the expected line has to
    // include.
    void setPendingReplyDraft(const PendingReplyDraft& d) override {
        calls << QStringLiteral("pendingReplyDraft %1 %2 %3")
                     .arg(d.threadId, d.conversationExternalId, d.body);
    }
    void showToast(const QString& text) override { calls << "toast " + text; }

    // Completes immediately with an empty result, after both records are written.
    void add(const NotificationRequest& r, Completion done) override {
        calls << "notify " + r.identifier;
        added.append(r);
        done(std::nullopt);
    }
    // Leaves no line, so the expected lists say nothing about removals of pending requests;
    // removals of delivered ones do show up.
    void removePending(const QStringList&) override {}
    void removeDelivered(const QStringList& ids) override {
        calls << "removeDelivered " + ids.join(u',');
    }
    QList<NotificationRequest> pendingRequests() const override { return {}; }
    QList<NotificationRequest> deliveredRequests() const override { return {}; }
    void setCategories(const QList<NotificationCategory>&) override {}

    // Points the services at this object and captures it in openMainWindow, so the fake has to
    // outlive a router built from them. It also stores the change center as a side effect.
    NotificationResponseRouter::Services services(ChangeCenter* changes) {
        NotificationResponseRouter::Services s;
        s.data = this;
        s.messages = this;
        s.reminders = this;
        s.navigation = this;
        s.openMainWindow = [this] { calls << "openMainWindow"; };
        changeCenter = changes;
        s.remote = this;
        // A fixed clock lets the expected times be constants: the next UTC midnight is 1772582400,
        // and adding 8 hours (28800) gives 1772611200.
        s.now = [] { return Instant{1'772'528'400}; };  // 2026-03-03 09:00 UTC, a Tuesday
        s.calendar = [] { return Calendar{}; };
        return s;
    }
};

// Member order matters: `delivery` is built from the fakes and the scheduler, so both come first,
// and the router, declared last, is destroyed before the objects it was given.
struct RoutingRig {
    QTemporaryDir dir;
    RoutingFakes fakes;
    ChangeCenter changes;
    ManualScheduler scheduler;
    NotificationDelivery delivery{fakes, scheduler};
    std::unique_ptr<NotificationResponseRouter> router;

    // Stores one activity and one message, which the routing rows find by id, then builds the
    // first router.
    RoutingRig() {
        Activity standup;
        standup.id = kActivityId;
        standup.title = QStringLiteral("Standup");
        fakes.storedActivities = {standup};
        Message m;
        m.id = kMessageId;
        m.title = QStringLiteral("Lunch?");
        fakes.messages = {m};
        relaunch();
    }
    QString recoveryFolder() const { return dir.filePath(QStringLiteral("ReplyDrafts")); }
    // Acts as an application restart for the router: a new one is built with a new store over the
    // same folder, so what it knows of earlier drafts must come from the files. The fakes, the
    // delivery queue and the scheduler carry on unchanged.
    void relaunch() {
        router = std::make_unique<NotificationResponseRouter>(fakes.services(&changes), delivery,
                                                              ReplyRecoveryStore(recoveryFolder()));
    }
    // Sends one response and returns just the calls it caused, since the list is cleared first.
    // The completion must have run by the time handle() returns; otherwise a marker line comes
    // back, which keeps "did nothing" apart from "never finished".
    QStringList respond(const QVariantMap& userInfo, const QString& action,
                        std::optional<QString> text = std::nullopt) {
        fakes.calls.clear();
        bool done = false;
        router->handle({.requestIdentifier = QStringLiteral("r"),
                        .actionIdentifier = action,
                        .userInfo = userInfo,
                        .text = text},
                       [&done] { done = true; });
        if (!done) {
            return {QStringLiteral("<not done>")};
        }
        return fakes.calls;
    }
};

// Returns the permission bits without the file type: a regular file's 0100600 becomes 0600. A
// failed stat gives -1, which no masked mode can equal, so a missing path fails the comparison.
int routingMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return -1;
    }
    return int(st.st_mode & 07777);
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// it is named after. Tests that need services build their own rig, so no state passes between them
// or between rows.
class NotificationRoutingTest : public QObject {
    Q_OBJECT
  private slots:
    void remotePayloads_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<bool>("syncRunning");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("log");
        const QString own = uuidLower(kDeviceId);
        // A payload without a type is handled as "sync", as the expected log line shows.
        QTest::newRow("no type") << QVariantMap{} << false << QStringList{"startSync"}
                                 << QStringList{
                                        "[Push] Triggering sync for notification type: sync"};
        // The number is not turned into the text "7"; a type that is no string counts as absent
        // and so also means "sync".
        QTest::newRow("type not text")
            << QVariantMap{{"type", 7}} << false << QStringList{"startSync"}
            << QStringList{"[Push] Triggering sync for notification type: sync"};
        // A running sync is not started a second time; the push is only noted in the log.
        QTest::newRow("changeset while running")
            << QVariantMap{{"type", "changeset"}} << true << QStringList{}
            << QStringList{"[Push] Triggering sync for notification type: changeset",
                           "[SyncService] Sync already active, push notification noted"};
        // The payload carries the lower-case id and must still match the stored one, which leads
        // to the forced removal.
        QTest::newRow("this device removed, lower case")
            << QVariantMap{{"type", "device_removed"}, {"device_id", own}} << false
            << QStringList{"forcedRemoval device_removed"}
            << QStringList{"[Push] Device removed notification"};
        QTest::newRow("another device removed")
            << QVariantMap{{"type", "device_removed"}, {"device_id", uuidUpper(kGoneId)}} << false
            << QStringList{}
            << QStringList{"[Push] Device removed notification",
                           "[Push] Ignoring device removal for a different device"};
        // An id that cannot be parsed counts as another device, so a malformed payload does not
        // remove this one.
        QTest::newRow("removed id not a uuid")
            << QVariantMap{{"type", "device_removed"}, {"device_id", "x"}} << false << QStringList{}
            << QStringList{"[Push] Device removed notification",
                           "[Push] Ignoring device removal for a different device"};
        QTest::newRow("account deleted") << QVariantMap{{"type", "account_deleted"}} << false
                                         << QStringList{"forcedRemoval account_deleted"}
                                         << QStringList{"[Push] Account deleted notification"};
        // An unknown type starts nothing, unlike a missing type, which starts a sync.
        QTest::newRow("unknown") << QVariantMap{{"type", "party"}} << false << QStringList{}
                                 << QStringList{"[Push] Unknown notification type: party"};
    }
    void remotePayloads() {
        QFETCH(QVariantMap, payload);
        QFETCH(bool, syncRunning);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, log);
        RoutingRig rig;
        rig.fakes.syncActive = syncRunning;
        rig.fakes.storedDevice = kDeviceId;
        // Expected messages have to be registered before the call that logs them. Qt Test fails a
        // test whose registered message never arrives, so this checks the log as well as keeping
        // it quiet.
        for (const auto& line : log) {
            QTest::ignoreMessage(QtInfoMsg, qPrintable(line));
        }
        handleRemotePayload(payload, rig.fakes.services(&rig.changes).remote);
        QCOMPARE(rig.fakes.calls, calls);
    }

    // A key transfer is passed on through the change center with its payload unchanged, and the
    // observer has run by the time the handler returns.
    void keyTransferAndMissingDevice() {
        RoutingRig rig;
        QVariantMap seen;
        rig.changes.observe(kKeyTransferRequested,
                            [&](const ChangeNotification& n) { seen = n.userInfo; });
        const QVariantMap payload{{"type", "key_transfer"}, {"from", "phone"}};
        QTest::ignoreMessage(QtInfoMsg, "[Push] Key transfer notification received");
        handleRemotePayload(payload, rig.fakes.services(&rig.changes).remote);
        QCOMPARE(seen, payload);

        QTest::ignoreMessage(QtInfoMsg, "[Push] Device removed notification");
        QTest::ignoreMessage(QtInfoMsg, "[Push] Ignoring device removal for a different device");
        // The id equals kDeviceId, but this rig never sets storedDevice, so there is nothing to
        // match and the removal is ignored.
        handleRemotePayload({{"type", "device_removed"}, {"device_id", uuidUpper(kDeviceId)}},
                            rig.fakes.services(&rig.changes).remote);
        // Covers both payloads: the key transfer, too, must have reached none of the recorded
        // services.
        QVERIFY(rig.fakes.calls.isEmpty());  // no stored device identifier
    }

    void responseRouting_data() {
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("calls");
        const QString activity = uuidUpper(kActivityId);
        const QString message = uuidUpper(kMessageId);
        const QVariantMap meeting{{"type", "meeting_reminder"}, {"activityId", activity}};
        QVariantMap join = meeting;
        join.insert("conferenceUrl", "https://meet.example/abc");
        // Same notification with a link that the fake does not resolve, to tell an unusable link
        // from a missing one.
        QVariantMap badJoin = meeting;
        badJoin.insert("conferenceUrl", "not a link");
        const QVariantMap briefing{{"type", "morning_briefing"}, {"topCardKey", "card-2"}};
        const QString thread = message.toLower();  // a single message's conversation id
        QTest::newRow("meeting click")
            << meeting << "default" << QStringList{"openMainWindow", "showActivity Standup"};
        // The window opens even though the activity is gone, so the click still has a visible
        // effect.
        QTest::newRow("meeting open, unknown activity")
            << QVariantMap{{"type", "meeting_reminder"}, {"activityId", uuidUpper(kGoneId)}}
            << "CORVANTA_OPEN_ACTIVITY" << QStringList{"openMainWindow"};
        // The minutes come from the end of the action identifier: "CORVANTA_SNOOZE_15" gives 15.
        // The snooze works without opening the window.
        QTest::newRow("meeting snooze 15")
            << meeting << "CORVANTA_SNOOZE_15" << QStringList{"snoozeReminder Standup 15"};
        // With nothing after the prefix there are no minutes to use, so the action falls back to
        // opening the window; letters in that place, as in the next row, do the same.
        QTest::newRow("meeting snooze without number")
            << meeting << "CORVANTA_SNOOZE_" << QStringList{"openMainWindow"};
        QTest::newRow("meeting snooze letters")
            << meeting << "CORVANTA_SNOOZE_ab" << QStringList{"openMainWindow"};
        QTest::newRow("join") << join << "CORVANTA_JOIN_CONFERENCE"
                              << QStringList{"openUrl https://meet.example/abc"};
        QTest::newRow("join unusable link")
            << badJoin << "CORVANTA_JOIN_CONFERENCE" << QStringList{"openMainWindow"};
        QTest::newRow("join without link")
            << meeting << "CORVANTA_JOIN_CONFERENCE" << QStringList{"openMainWindow"};
        // The deck is refreshed before the card is completed, and the key has to be in the
        // refreshed list: "card-2" is, while "card-9" in the next row is not, so there the refresh
        // is the only call.
        QTest::newRow("briefing done")
            << briefing << "BRIEFING_DONE" << QStringList{"refreshDeck", "completeCard card-2"};
        QTest::newRow("briefing done, card gone")
            << QVariantMap{{"type", "morning_briefing"}, {"topCardKey", "card-9"}}
            << "BRIEFING_DONE" << QStringList{"refreshDeck"};
        // The start of 2026-03-04 (UTC) plus 8 hours.
        QTest::newRow("briefing later")
            << briefing << "BRIEFING_LATER"
            << QStringList{"refreshDeck", "dismissCard card-2 1772611200 Snoozed until tomorrow"};
        // A click refreshes the deck before the window opens on today's view.
        QTest::newRow("briefing click")
            << briefing << "default" << QStringList{"refreshDeck", "openMainWindow", "showToday"};
        // The kind selects the lookup for the entity id: a message leads to its thread, an
        // activity to the activity itself.
        QTest::newRow("snooze wake message")
            << QVariantMap{{"type", "snooze_wake"},
                           {"snooze_kind", "message"},
                           {"snooze_entity_id", message}}
            << "default" << QStringList{"openMainWindow", "showThread " + thread};
        QTest::newRow("snooze wake deleted activity")
            << QVariantMap{{"type", "snooze_wake"},
                           {"snooze_kind", "activity"},
                           {"snooze_entity_id", uuidUpper(kGoneId)}}
            << "default" << QStringList{"openMainWindow"};
        QTest::newRow("snooze wake activity")
            << QVariantMap{{"type", "snooze_wake"},
                           {"snooze_kind", "activity"},
                           {"snooze_entity_id", activity}}
            << "default" << QStringList{"openMainWindow", "showActivity Standup"};
        // The id belongs to a stored activity, but without a kind it is not looked up, and the
        // window opens alone.
        QTest::newRow("snooze wake without kind")
            << QVariantMap{{"type", "snooze_wake"}, {"snooze_entity_id", activity}} << "default"
            << QStringList{"openMainWindow"};
        QTest::newRow("send failed") << QVariantMap{{"type", "outbound_send_failed"}} << "default"
                                     << QStringList{"openMainWindow", "showScheduledMessages"};
        QTest::newRow("threading warning")
            << QVariantMap{{"type", "outbound_threading_warning"}} << "default"
            << QStringList{"openMainWindow", "showAllMessages"};
        // The message is looked up by id and archived without opening the window. The recorded id
        // is upper case, whereas thread ids are lower case.
        QTest::newRow("message archive")
            << QVariantMap{{"type", "new_message"}, {"messageId", message}}
            << "CORVANTA_MSG_ARCHIVE" << QStringList{"archive " + message};
        // Tomorrow 09:00 UTC.
        QTest::newRow("message snooze")
            << QVariantMap{{"type", "new_message"}, {"messageId", message}} << "CORVANTA_MSG_SNOOZE"
            << QStringList{"snooze " + message + " 1772614800"};
        QTest::newRow("message click")
            << QVariantMap{{"type", "new_message"}, {"messageId", message}} << "default"
            << QStringList{"openMainWindow", "showThread " + thread};
        // Archiving needs the message itself; when the lookup finds none, the window opens
        // instead. An id that is no UUID ends the same way.
        QTest::newRow("archive of a deleted message")
            << QVariantMap{{"type", "new_message"}, {"messageId", uuidUpper(kGoneId)}}
            << "CORVANTA_MSG_ARCHIVE" << QStringList{"openMainWindow"};
        QTest::newRow("message id not a uuid")
            << QVariantMap{{"type", "new_message"}, {"messageId", "nope"}} << "CORVANTA_MSG_ARCHIVE"
            << QStringList{"openMainWindow"};
        // An absent text means no reply was given, so nothing is sent and no recovery is posted. A
        // present but empty text is different and does reach quickReply.
        QTest::newRow("reply without text")
            << QVariantMap{{"type", "new_message"}, {"messageId", message}} << "CORVANTA_MSG_REPLY"
            << QStringList{};
    }
    void responseRouting() {
        QFETCH(QVariantMap, userInfo);
        QFETCH(QString, action);
        QFETCH(QStringList, calls);
        RoutingRig rig;
        QCOMPARE(rig.respond(userInfo, action), calls);
    }

    void noApplicationModelOpensTheWindowOnly() {
        RoutingRig rig;
        // Takes back the navigation that the rig's services supplied, so a known activity can be
        // looked up but not shown.
        rig.router->setNavigation(nullptr);
        QCOMPARE(rig.respond({{"type", "meeting_reminder"}, {"activityId", uuidUpper(kActivityId)}},
                             "default"),
                 QStringList{"openMainWindow"});
        QTest::ignoreMessage(QtInfoMsg, "[Push] Triggering sync for notification type: sync");
        // User info without a type is treated like a remote payload, so the click starts a sync.
        // This works without navigation too.
        QCOMPARE(rig.respond({{"kind", "local"}}, "default"), QStringList{"startSync"});
    }

    void failedReplyIsKeptUntilClicked() {
        RoutingRig rig;
        // The text comes back later as the "failure" entry of the recovery, word for word.
        rig.fakes.replyError = QStringLiteral("The reply text is empty.");
        const QVariantMap notification{{"type", "new_message"},
                                       {"messageId", uuidUpper(kMessageId)}};
        // One identifier per message, built from its upper-case id, so a newer notice for the same
        // message can take the place of an older one.
        const QString recoveryId = "corvanta.reply-recovery." + uuidUpper(kMessageId);
        // QString() becomes an optional that holds an empty text, so the reply is attempted and
        // fails; leaving the argument out would send nothing.
        QCOMPARE(rig.respond(notification, "CORVANTA_MSG_REPLY", QString()),
                 QStringList({"quickReply ", "notify " + recoveryId}));
        // Refers to an element of `added`, so it must not be used once another request is
        // appended; the repost further down does that.
        const NotificationRequest& r = rig.fakes.added.last();
        QCOMPARE(r.title, QStringLiteral("Reply not sent"));
        QCOMPARE(r.body, QStringLiteral("Tap to reopen your draft in Corvanta."));
        const QVariantMap recoveryInfo{{"type", "message_reply_recovery"},
                                       {"messageId", uuidUpper(kMessageId)},
                                       {"draftText", ""},
                                       {"failure", "The reply text is empty."}};
        QCOMPARE(r.userInfo, recoveryInfo);

        const QString file = rig.recoveryFolder() + "/" + uuidUpper(kMessageId) + ".json";
        QVERIFY(QFile::exists(file));
        // Drafts are private text: the file is readable and writable by its owner alone, and the
        // folder is closed to others as well.
        QCOMPARE(routingMode(file), 0600);
        QCOMPARE(routingMode(rig.recoveryFolder()), 0700);

        // Closed by the queue or expired: kept, and offered again at the next launch.
        rig.router->handleClosed(recoveryId, recoveryInfo, false);
        QVERIFY(QFile::exists(file));
        // The rig's delivery queue survives relaunch(), so the first notice has to finish its
        // five-second turn here rather than run on into the next launch.
        rig.scheduler.advanceTo(std::chrono::seconds(5));  // the first notice runs out
        rig.relaunch();
        // Drops the "removeDelivered" line that the expired notice left behind.
        rig.fakes.calls.clear();
        rig.router->repostStoredRecoveries();
        QCOMPARE(rig.fakes.calls, QStringList{"notify " + recoveryId});
        // The new router had nothing but the file to work from, so equal user info shows that id,
        // draft and failure, the empty draft included, were all stored.
        QCOMPARE(rig.fakes.added.last().userInfo, recoveryInfo);

        // Clicked: the draft goes to the conversation; the file stays until the composer holds
        // the text, so a quit in between offers it again at the next launch.
        QCOMPARE(rig.respond(recoveryInfo, "default"),
                 QStringList({"pendingReplyDraft " + uuidLower(kMessageId) + " conv-1 ",
                              "openMainWindow", "showThread " + uuidLower(kMessageId),
                              "toast Your reply text is ready to review."}));
        QVERIFY(QFile::exists(file));
        // Repeats the draft the router handed over: the lower-case thread id, the looked-up
        // external id and the empty body.
        const PendingReplyDraft handed{.threadId = uuidLower(kMessageId),
                                       .conversationExternalId = QStringLiteral("conv-1"),
                                       .channelId = std::nullopt,
                                       .body = QString(),
                                       .streamingConversation = std::nullopt};
        // Another conversation's draft, or another text for this one, leaves it kept.
        PendingReplyDraft other = handed;
        // Thread and body both have to agree before the kept draft is released. This draft differs
        // in the thread, the next in the body, and the file must survive both.
        other.threadId = QStringLiteral("another");
        rig.router->replyDraftTaken(other);
        other = handed;
        other.body = QStringLiteral("typed later");
        rig.router->replyDraftTaken(other);
        QVERIFY(QFile::exists(file));
        rig.router->replyDraftTaken(handed);
        QVERIFY(!QFile::exists(file));
    }

    // A click before any window handed the application model over opens the window and keeps
    // the draft for the next launch.
    void recoveryClickedWithoutModelStaysKept() {
        RoutingRig rig;
        rig.router->setNavigation(nullptr);
        Message m;
        m.id = kMessageId;
        // Posts the recovery directly, without a failed quickReply. The user info of the resulting
        // request is then fed back as the click, just as a real notification would return it.
        rig.router->postReplyRecovery("on my way", m, "offline");
        const QString file = rig.recoveryFolder() + "/" + uuidUpper(kMessageId) + ".json";
        QCOMPARE(rig.respond(rig.fakes.added.last().userInfo, "default"),
                 QStringList{"openMainWindow"});
        QVERIFY(QFile::exists(file));
    }

    void recoveryEdgeCases() {
        RoutingRig rig;
        const QVariantMap gone{{"type", "message_reply_recovery"},
                               {"messageId", uuidUpper(kGoneId)},
                               {"draftText", "see you"},
                               {"failure", "No reply address."}};
        // With the message gone there is no conversation to put the draft into, so the user gets
        // the window and the reason the reply failed.
        QCOMPARE(rig.respond(gone, "default"),
                 QStringList({"openMainWindow", "toast Reply wasn't queued: No reply address."}));
        QVariantMap noFailure = gone;
        noFailure.remove("failure");
        // Without a failure text the info is not a readable recovery, so nothing happens, not even
        // the window opening. The empty list still means that the completion ran; otherwise the
        // marker would be returned.
        QCOMPARE(rig.respond(noFailure, "default"), QStringList{});

        // Dismissed by the user: dropped for good.
        Message m;
        m.id = kGoneId;
        rig.router->postReplyRecovery("see you", m, "No reply address.");
        const QString file = rig.recoveryFolder() + "/" + uuidUpper(kGoneId) + ".json";
        QVERIFY(QFile::exists(file));
        // The last argument tells a dismissal by the user, which deletes the draft, from any other
        // closing, which keeps it.
        rig.router->handleClosed("corvanta.reply-recovery." + uuidUpper(kGoneId), gone, true);
        QVERIFY(!QFile::exists(file));

        // A file that does not decode, and a write that never finished, are deleted at launch.
        QFile torn(rig.recoveryFolder() + "/" + uuidUpper(kGoneId) + ".json.tmp");
        QVERIFY(torn.open(QIODevice::WriteOnly));
        torn.close();
        QFile junk(rig.recoveryFolder() + "/" + uuidUpper(kMessageId) + ".json");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // A JSON object cut off after its first key, as an interrupted write might leave it.
        junk.write("{\"messageId\":");
        junk.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped an unreadable reply draft"));
        rig.fakes.calls.clear();
        rig.router->repostStoredRecoveries();
        // Neither leftover may turn into a notice.
        QVERIFY(rig.fakes.calls.isEmpty());
        QVERIFY(!junk.exists());
        QVERIFY(!torn.exists());
    }

    // Two failed replies to one message leave one notice, carrying the later draft, whether
    // the first notice is on screen or still waiting its turn.
    void laterRecoveryReplacesTheEarlier() {
        RoutingRig rig;
        Message m;
        m.id = kMessageId;
        Message other;
        other.id = kGoneId;
        const QString id = "corvanta.reply-recovery." + uuidUpper(kMessageId);
        const QString otherId = "corvanta.reply-recovery." + uuidUpper(kGoneId);
        const auto draftOf = [](const NotificationRequest& r) {
            return r.userInfo.value("draftText").toString();
        };

        rig.router->postReplyRecovery("first", m, "offline");
        rig.router->postReplyRecovery("second", m, "offline");
        // The second notice goes out at once although the first is still on screen, because both
        // share an identifier; it does not queue behind it.
        QCOMPARE(rig.fakes.calls, QStringList({"notify " + id, "notify " + id}));
        QCOMPARE(draftOf(rig.fakes.added.last()), QStringLiteral("second"));
        rig.scheduler.advanceTo(std::chrono::seconds(5));
        QCOMPARE(rig.fakes.calls.last(), "removeDelivered " + id);  // one turn, one dismissal

        rig.fakes.calls.clear();
        // Takes the screen at 5 s, so "third" and "fourth" have to wait. The later one replaces
        // the earlier in the queue, and at 10 s a single notice follows, with the draft "fourth".
        rig.router->postReplyRecovery("hold on", other, "offline");  // shown ahead
        rig.router->postReplyRecovery("third", m, "offline");
        rig.router->postReplyRecovery("fourth", m, "no address");
        rig.scheduler.advanceTo(std::chrono::seconds(10));
        QCOMPARE(rig.fakes.calls,
                 QStringList({"notify " + otherId, "removeDelivered " + otherId, "notify " + id}));
        QCOMPARE(draftOf(rig.fakes.added.last()), QStringLiteral("fourth"));
        QCOMPARE(rig.fakes.added.last().userInfo.value("failure").toString(),
                 QStringLiteral("no address"));
        // The kept draft is the later one too.
        rig.relaunch();
        const auto kept = ReplyRecoveryStore(rig.recoveryFolder()).loadAll();
        // One file per message: four posts for the first message and one for the other leave two
        // drafts.
        QCOMPARE(kept.size(), 2);
        QVERIFY(kept.contains(QuickReplyRecovery{kMessageId, "fourth", "no address"}));
    }

    void recoveryReading_data() {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<bool>("read");
        const QVariantMap good{{"type", "message_reply_recovery"},
                               {"messageId", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                               {"draftText", ""},
                               {"failure", "Reply text is empty"}};
        // The valid base for the rows below: a lower-case id is accepted, and an empty draft
        // counts as a draft.
        QTest::newRow("lower-case id, empty draft") << good << true;
        QVariantMap m = good;
        m.remove("failure");
        QTest::newRow("no failure") << m << false;
        // Starting again from the valid info gives each rejected row a single defect, so a failure
        // points at one rule.
        m = good;
        // A QVariant could convert 3 to "3"; reading must refuse it instead, as the draft has to
        // be text already.
        m["draftText"] = 3;
        QTest::newRow("draft a number") << m << false;
        m = good;
        m["type"] = "new_message";
        QTest::newRow("another type") << m << false;
        m = good;
        m["messageId"] = "not-a-uuid";
        QTest::newRow("bad id") << m << false;
    }
    void recoveryReading() {
        QFETCH(QVariantMap, info);
        QFETCH(bool, read);
        const auto r = QuickReplyRecovery::fromUserInfo(info);
        QCOMPARE(r.has_value(), read);
        if (r) {
            QCOMPARE(r->messageId, QUuid("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
            QCOMPARE(r->draftText, QString(""));
            // Writing the recovery into a request and reading it back must give an equal value,
            // since a clicked notice returns nothing but its user info.
            QCOMPARE(QuickReplyRecovery::fromUserInfo(r->request().userInfo), r);
        }
    }
};

// Runs the tests with a core application, so no display is needed. The generated .moc include
// below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(NotificationRoutingTest)
#include "notification_routing_test.moc"
