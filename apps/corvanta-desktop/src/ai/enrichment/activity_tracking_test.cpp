#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ai/enrichment/activity_tracking.hpp"

using namespace corvanta::desktop;

namespace {

// The tracker's clock in these tests, in seconds. Message times are written as offsets from it, so
// kNow - 100 is older than kNow - 10.
constexpr double kNow = 1'781'560'800;

// All mails share the thread id "conv-1" unless a test changes it, so FixedReads treats them as
// one conversation. The preview is built from the title and doubles as the body, which makes
// transcripts predictable. A null sender leaves the field unset.
Message mail(const char* title, double at, const char* sender = "Ana <ana@example.com>") {
    Message m;
    m.id = QUuid::createUuid();
    m.title = QString::fromUtf8(title);
    m.preview = QStringLiteral("preview of ") + m.title;
    m.timestamp = Instant{at};
    if (sender != nullptr) {
        m.sender = QString::fromUtf8(sender);
    }
    m.threadId = QStringLiteral("conv-1");
    return m;
}

// Records what the tracker asks for and answers at once. Tests steer it through `stored`,
// `threads`, `nextOrder` and `storeSucceeds`, and read the other members afterwards.
class RecordingTrackingHost final : public TrackingHost {
  public:
    MessageGroup createMessageGroup(const QString& title, const QList<Message>& messages) override {
        MessageGroup group;
        group.id = QUuid::createUuid();
        group.title = title;
        for (const Message& m : messages) {
            group.messageIds.append(m.id);
        }
        groups.append(group);
        return group;
    }
    qint64 nextGroupSortOrder(const std::optional<QUuid>&) const override {
        // Grows with each published activity: the first gets 3 + 0 and the second 3 + 1. That
        // works only if the tracker publishes one activity before asking for the next one's order.
        return nextOrder + static_cast<qint64>(published.size());
    }
    QFuture<bool> publishActivity(const Activity& activity) override {
        published.append(activity);
        // The activity is recorded even when the store is set to fail, so a test can compare what
        // was published with what was withdrawn.
        return QtFuture::makeReadyFuture(storeSucceeds);
    }
    void withdrawActivity(const Activity& activity) override { withdrawn.append(activity.id); }
    void linkTrackedConversation(const MessageThread&, const QUuid& id,
                                 std::function<void()> done) override {
        linkedOrigins.append(id);
        // Runs the callback inside the call, so the enrichment pass is already counted when
        // trackAsActivity returns.
        done();
    }
    void recordTrackEvent(const MessageThread&, TrackingOrigin origin) override {
        origins.append(origin);
    }
    void openActivity(const Activity& activity) override { opened.append(activity.id); }
    void showToast(const QString& text) override { toasts.append(text); }
    QFuture<QList<Message>> queryMessages(const QList<QUuid>& ids) override {
        // Answers in the order of `stored`, not of `ids`, and leaves out unknown ids. Drop order
        // in the results must therefore come from the tracker.
        QList<Message> out;
        for (const Message& m : stored) {
            if (ids.contains(m.id)) {
                out.append(m);
            }
        }
        return QtFuture::makeReadyFuture(out);
    }
    QFuture<QList<MessageThread>> queryThreads(const QStringList& ids) override {
        QList<MessageThread> out;
        for (const MessageThread& t : threads) {
            if (ids.contains(t.id)) {
                out.append(t);
            }
        }
        return QtFuture::makeReadyFuture(out);
    }
    void attachMessages(const QList<Message>& messages, const Activity&) override {
        // Sums messages over all calls, not the number of calls.
        attached += messages.size();
    }
    void linkThread(const MessageThread&, const Activity&) override { ++threadLinks; }

    QList<MessageGroup> groups;
    QList<Activity> published;
    QList<QUuid> withdrawn;
    QList<QUuid> linkedOrigins;
    QList<TrackingOrigin> origins;
    QList<QUuid> opened;
    QStringList toasts;
    QList<Message> stored;
    QList<MessageThread> threads;
    qint64 nextOrder = 3;
    bool storeSucceeds = true;
    int attached = 0;
    int threadLinks = 0;
};

// The host is created by its member initialiser, which runs before the constructor body, so it can
// be handed to the environment there. The test and the tracker share ownership of it.
struct TrackingFixture {
    TrackingFixture() {
        ActivityTracker::Environment env;
        env.host = host;
        // Captures the fixture's address, so the fixture has to stay in place for as long as the
        // tracker can call back.
        env.enqueuePendingEnrichment = [this] { ++enrichmentPasses; };
        // newId is left unset on purpose of the default: the tracker's constructor fills in random
        // ids, which the test for repeated tracking relies on.
        env.now = [] { return Instant{kNow}; };
        tracker = std::make_unique<ActivityTracker>(std::move(env));
    }
    // Gives the future up to two seconds, then runs the event loop once more so that anything
    // still queued arrives before the assertions.
    void wait(QFuture<void> future) {
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, 2000));
        QCoreApplication::processEvents();
    }
    std::shared_ptr<RecordingTrackingHost> host = std::make_shared<RecordingTrackingHost>();
    std::unique_ptr<ActivityTracker> tracker;
    int enrichmentPasses = 0;
};

// Reads over fixed collections.
class FixedReads final : public SourceThreadReads {
  public:
    // The activity id is ignored, so one set of rows serves whichever activity a test passes.
    QList<ActivityResource> resources(const QUuid&) override { return resourceRows; }
    std::optional<Thread> thread(const QUuid& id) override {
        // Answers only for the matching id. Leaving threadRow unset, or asking with a random id,
        // plays a thread that is no longer stored.
        return threadRow && threadRow->id == id ? threadRow : std::nullopt;
    }
    QList<Message> threadMessages(const Thread& row) override {
        return threadRow && threadRow->id == row.id ? threadMembers : QList<Message>{};
    }
    // With no containing thread, threadFromAnchor has to go through message() and
    // conversationMessages().
    std::optional<Thread> threadContaining(const QUuid&) override { return std::nullopt; }
    std::optional<Message> message(const QUuid& id) override {
        // `live` stands for the messages that still exist; leaving one out plays a deleted
        // message.
        for (const Message& m : live) {
            if (m.id == id) {
                return m;
            }
        }
        return std::nullopt;
    }
    QList<Message> liveMessages(const QList<QUuid>& ids) override {
        QList<Message> out;
        for (const Message& m : live) {
            if (ids.contains(m.id)) {
                out.append(m);
            }
        }
        return out;
    }
    std::optional<MessageGroup> messageGroup(const QUuid& id) override {
        return group && group->id == id ? group : std::nullopt;
    }
    // Membership is equality of thread ids, so the anchor itself is included when it is in `live`.
    QList<Message> conversationMessages(const Message& anchor) override {
        QList<Message> out;
        for (const Message& m : live) {
            if (m.threadId == anchor.threadId) {
                out.append(m);
            }
        }
        return out;
    }
    Message fullMessage(const Message& m) override { return m; }
    QString bodyText(const Message& m) override { return m.preview; }
    QSet<QString> ownAddresses() override { return own; }

    QSet<QString> own;
    QList<ActivityResource> resourceRows;
    std::optional<Thread> threadRow;
    QList<Message> threadMembers;
    QList<Message> live;
    std::optional<MessageGroup> group;
};

// Metadata is set only when an anchor is given, under the same JSON key that anchorOf reads.
// Without it the resource can lead to a conversation only through its resource id.
ActivityResource resource(ActivityResource::ResourceType type, std::optional<QUuid> id,
                          std::optional<QUuid> anchor = std::nullopt) {
    ActivityResource r;
    r.id = QUuid::createUuid();
    r.resourceType = type;
    r.resourceId = id;
    if (anchor) {
        r.metadata =
            QString::fromUtf8(QJsonDocument(QJsonObject{{"anchor_message_id",
                                                         anchor->toString(QUuid::WithoutBraces)}})
                                  .toJson(QJsonDocument::Compact));
    }
    return r;
}

}  // namespace

class ActivityTrackingTest : public QObject {
    Q_OBJECT

  private slots:
    void trackingAConversation() {
        TrackingFixture f;
        MessageThread thread;
        thread.id = QStringLiteral("conv-1");
        // The second mail is newer, so it must supply the title, and its entity shows where
        // decoding takes place.
        thread.messages = {mail("Q1", kNow - 100), mail("Tom &amp; Jerry", kNow - 10)};
        thread.loadState = MessageThread::LoadState::complete;
        const Activity a =
            f.tracker->trackAsActivity(thread, true, std::nullopt, TrackingOrigin::userSingle);
        QCOMPARE(a.title, QStringLiteral("Tom & Jerry"));
        // The group keeps the raw title, while the activity above has the decoded one.
        QCOMPARE(f.host->groups.first().title, QStringLiteral("Tom &amp; Jerry"));
        QCOMPARE(a.status, Activity::Status::pending);
        QCOMPARE(a.mode, Activity::Mode::background);
        QCOMPARE(a.endTime, Instant{kNow + 3600});
        QCOMPARE(a.messageGroupId, std::optional<QUuid>(f.host->groups.first().id));
        QVERIFY(a.isSomeday());
        QCOMPARE(f.host->linkedOrigins, QList<QUuid>{a.id});
        // One pass per tracked activity, triggered by the finished origin link.
        QCOMPARE(f.enrichmentPasses, 1);
        QCOMPARE(f.host->opened, QList<QUuid>{a.id});
        QCOMPARE(f.host->toasts, QStringList{"Activity tracked."});
        // Tracking it again makes a second activity.
        const Activity b =
            f.tracker->trackAsActivity(thread, false, std::nullopt, TrackingOrigin::userBulk);
        QVERIFY(b.id != a.id);
        // Still one toast: with `open` false the method leaves announcing to its caller.
        QCOMPARE(f.host->toasts.size(), 1);
    }

    // A tracked activity that cannot be stored is taken back, with a toast.
    void failedWriteRollsBack() {
        TrackingFixture f;
        f.host->storeSucceeds = false;
        const Message m = mail("Lost", kNow);
        f.tracker->trackMessagesAsActivities({m}, std::nullopt);
        // Polls because the withdrawal runs in a continuation that may need the event loop.
        QTRY_COMPARE(f.host->withdrawn.size(), 1);
        QCOMPARE(f.host->withdrawn.first(), f.host->published.first().id);
        // Uses contains rather than last, since the batch toast is recorded as well and the order
        // of the two is not the point here.
        QVERIFY(f.host->toasts.contains(QStringLiteral("Couldn't track the conversation.")));
    }

    void dropsOnTheSidebar() {
        TrackingFixture f;
        const Message one = mail("One", kNow - 30);
        const Message two = mail("Two", kNow - 20);
        f.host->stored = {one, two};
        // The same message twice: tracked once.
        f.wait(f.tracker->trackDroppedMessages({one.id, one.id}, std::nullopt));
        QCOMPARE(f.host->published.size(), 1);
        QCOMPARE(f.host->toasts.last(), QStringLiteral("Activity tracked."));
        QCOMPARE(f.host->origins.last(), TrackingOrigin::userSingle);
        // Three dropped, one gone: two, in the drop's order, into the group after its last.
        const QUuid group = QUuid::createUuid();
        // Clearing restarts the host's numbering, which counts published activities, so the next
        // two orders are 3 and 4.
        f.host->published.clear();
        f.wait(f.tracker->trackDroppedMessages({two.id, QUuid::createUuid(), one.id}, group));
        QCOMPARE(f.host->published.size(), 2);
        // The host answers {one, two}; "Two" in first place shows that the tracker restored the
        // drop order.
        QCOMPARE(f.host->published[0].title, QStringLiteral("Two"));
        QCOMPARE(f.host->published[0].groupSortOrder, 3);
        QCOMPARE(f.host->published[1].groupSortOrder, 4);
        QCOMPARE(f.host->published[1].groupId, std::optional<QUuid>(group));
        QCOMPARE(f.host->toasts.last(), QStringLiteral("2 activities tracked."));
        QCOMPARE(f.host->origins.last(), TrackingOrigin::userBulk);
        f.wait(f.tracker->trackDroppedConversations({"gone-1", "gone-2", "gone-3"}, std::nullopt));
        QCOMPARE(f.host->toasts.last(), QStringLiteral("Couldn't find the dropped conversation."));
        // Unchanged from the step before: conversations that were not found publish nothing.
        QCOMPARE(f.host->published.size(), 2);
        f.wait(f.tracker->trackDroppedMessages({QUuid::createUuid()}, std::nullopt));
        QCOMPARE(f.host->toasts.last(), QStringLiteral("Couldn't find the dropped message."));
    }

    void dropsOnAnActivity() {
        TrackingFixture f;
        const Message one = mail("One", kNow);
        const Message two = mail("Two", kNow);
        f.host->stored = {one, two};
        Activity target;
        target.id = QUuid::createUuid();
        f.wait(f.tracker->linkDroppedMessages({one.id}, target));
        QCOMPARE(f.host->toasts.last(), QStringLiteral("Message linked."));
        f.wait(f.tracker->linkDroppedMessages({one.id, two.id}, target));
        QCOMPARE(f.host->toasts.last(), QStringLiteral("Messages linked."));
        // One message from the first drop plus two from the second.
        QCOMPARE(f.host->attached, 3);
        MessageThread thread;
        thread.id = QStringLiteral("t1");
        f.host->threads = {thread};
        f.wait(f.tracker->linkDroppedConversations({"t1"}, target));
        QCOMPARE(f.host->toasts.last(), QStringLiteral("Conversation linked."));
        QCOMPARE(f.host->threadLinks, 1);
        // Linking attaches to the given activity and must not create a new one.
        QVERIFY(f.host->published.isEmpty());
    }

    void sourceConversationFallbacks() {
        Activity activity;
        activity.id = QUuid::createUuid();
        const Message anchor = mail("Anchor", kNow - 60);
        const Message later = mail("Later", kNow);
        const Message grouped = mail("Grouped", kNow - 500);
        {
            // The stored thread is gone, the anchor remains: the anchor's conversation.
            FixedReads reads;
            // No thread row is set, so the random resource id finds nothing and the anchor in the
            // metadata takes over.
            reads.resourceRows = {
                resource(ActivityResource::ResourceType::thread, QUuid::createUuid(), anchor.id)};
            reads.live = {anchor, later};
            const auto thread = sourceThread(reads, activity);
            QVERIFY(thread);
            QCOMPARE(thread->id, activity.id.toString(QUuid::WithoutBraces).toUpper());
            // Only the anchor is named, yet both mails come back, because they share a thread id.
            QCOMPARE(thread->messages.size(), 2);
            // A conversation put together from loose messages carries no stored row.
            QVERIFY(!thread->threadRow);
        }
        {
            // Only a message resource whose message is deleted: none, whatever the group holds.
            FixedReads reads;
            reads.resourceRows = {
                resource(ActivityResource::ResourceType::message, QUuid::createUuid())};
            MessageGroup group;
            group.id = QUuid::createUuid();
            group.messageIds = {grouped.id};
            reads.group = group;
            reads.live = {grouped};
            Activity withGroup = activity;
            withGroup.messageGroupId = group.id;
            // The group's message is live here, so the empty result comes from the missing thread
            // resource and not from missing messages.
            QVERIFY(!sourceThread(reads, withGroup));
            // With a thread resource that no longer resolves, the group is the fallback.
            reads.resourceRows.append(
                resource(ActivityResource::ResourceType::thread, QUuid::createUuid()));
            // The copy keeps its id, so the group still refers to it, while its own thread id
            // makes it the only member of its conversation.
            Message alone = grouped;
            alone.threadId = QStringLiteral("conv-grouped");
            reads.live = {alone};
            const auto thread = sourceThread(reads, withGroup);
            QVERIFY(thread);
            QCOMPARE(thread->messages.size(), 1);
        }
        {
            FixedReads reads;
            Thread row;
            row.id = QUuid::createUuid();
            row.externalId = QStringLiteral("ext-9");
            reads.threadRow = row;
            reads.threadMembers = {anchor, later};
            reads.resourceRows = {resource(ActivityResource::ResourceType::thread, row.id)};
            const auto thread = sourceThread(reads, activity);
            QVERIFY(thread && thread->threadRow);
            // The row's external id wins over "conv-1", the key the messages would have given.
            QCOMPARE(thread->conversationExternalId, QStringLiteral("ext-9"));
        }
    }

    void checklistSuggestionsContext() {
        FixedReads reads;
        Activity activity;
        activity.id = QUuid::createUuid();
        // No conversation, no description, no context: the empty text.
        QCOMPARE(checklistContext(reads, activity, std::nullopt), QString());
        // No resources are set yet, so no conversation is found and the given context is used.
        QCOMPARE(checklistContext(reads, activity, QStringLiteral("ctx")), QStringLiteral("ctx"));
        activity = activity.replacingDescription(QStringLiteral("Visible text"));
        QCOMPARE(checklistContext(reads, activity, std::nullopt), QStringLiteral("Visible text"));
        const Message m = mail("Hi", kNow);
        reads.live = {m};
        // Without a resource id the lookup can succeed only through the anchor.
        reads.resourceRows = {resource(ActivityResource::ResourceType::thread, std::nullopt, m.id)};
        // Once a conversation is found, its transcript outranks both the given context and the
        // description.
        QCOMPARE(checklistContext(reads, activity, QStringLiteral("ctx")),
                 QStringLiteral("Ana: preview of Hi"));
    }

    void transcriptLines() {
        FixedReads reads;
        MessageThread thread;
        // Listed out of time order: A is oldest and must move to the front, while B and C share a
        // time and must stay in list order. B has no sender and is shown as "Unknown".
        thread.messages = {mail("B", kNow - 10, nullptr), mail("A", kNow - 20),
                           mail("C &lt;3", kNow - 10, "\"Bo\" <bo@example.com>")};
        const auto [text, latest] = threadTranscript(reads, thread);
        // The entity in C's title reaches the body through the preview, so "<3" shows that bodies
        // are decoded too.
        QCOMPARE(text, QStringLiteral("Ana: preview of A\n\nUnknown: preview of B\n\n"
                                      "Bo: preview of C <3"));
        // Of two with the same time, the first in the list is the latest.
        QCOMPARE(latest, QStringLiteral("preview of B"));
        QCOMPARE(latestOf(thread.messages)->title, QStringLiteral("B"));

        // The person's own messages say so, whatever the case of the address.
        reads.own = {QStringLiteral("bo@example.com")};
        // D is the newest, so it ends the transcript. Its sender spells the address in mixed case,
        // and the name shown comes from each message, giving "Bo" and "Bo Lind" for one address.
        thread.messages.append(mail("D", kNow, "Bo Lind <Bo@Example.com>"));
        QCOMPARE(threadTranscript(reads, thread).first,
                 QStringLiteral("Ana: preview of A\n\nUnknown: preview of B\n\n"
                                "Bo (me): preview of C <3\n\nBo Lind (me): preview of D"));
    }
};

// Runs with a QCoreApplication and no GUI, which still provides the event loop that the waits
// above depend on.
QTEST_GUILESS_MAIN(ActivityTrackingTest)
#include "activity_tracking_test.moc"
