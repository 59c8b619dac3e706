// The conversation detail's view state over fakes only: the reply channel and its late
// answers, pending drafts and inline reply requests, the standard actions' loads, the related
// activities, and what each button of the action row writes.

#include <QPointer>
#include <QPromise>
#include <QTest>

#include "live/change_center.hpp"

#include "data/change_names.hpp"
#include "thread/detail/thread_detail_controller.hpp"
#include "thread/detail/thread_detail_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// Tests take their times as offsets from this one instant, and the controller's clock is pinned to
// it, so comparisons with the present never depend on when the test runs.
constexpr double kActionsNow = 1'800'000'000.0;

// The number is padded to twelve decimal digits, so uuid(10) ends in 000000000010. Recorder::ids
// reads the same digits back, which is why a message made with id 3 shows as 3 in the recorded
// calls.
QUuid uuid(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The defaults give a read message on channel 900, the one channel the rig reports as enabled for
// e-mail. Tests that need an unread message or another channel must say so.
Message actionsMessage(int id, double at, std::optional<QUuid> channel = uuid(900)) {
    Message m;
    m.id = uuid(id);
    m.channelId = channel;
    m.timestamp = Instant{at};
    m.title = QStringLiteral("Subject");
    m.isRead = true;
    return m;
}

// The id doubles as the external id, which the pending draft rows rely on. The messages are kept
// in the order given, and the tests pass them oldest first.
MessageThread conversation(const QString& id, QList<Message> messages) {
    MessageThread t;
    t.id = id;
    t.conversationExternalId = id;
    t.messages = std::move(messages);
    t.loadState = MessageThread::LoadState::complete;
    return t;
}

Channel channel(int id, const QString& name) {
    Channel c;
    c.id = uuid(id);
    c.name = name;
    return c;
}

Activity activity(int id, double start,
                  Activity::ActivityType type = Activity::ActivityType::task) {
    Activity a;
    a.id = uuid(id);
    a.type = type;
    a.title = QStringLiteral("Activity %1").arg(id);
    a.startTime = Instant{start};
    return a;
}

// Keeps the list order, so comparing the result checks the sorting as well as the membership.
QList<QUuid> idsOf(const QList<Activity>& list) {
    QList<QUuid> out;
    for (const Activity& a : list) {
        out << a.id;
    }
    return out;
}

// Lookups that answer only when the test says so, in any order.
struct PendingLookups {
    // Entries are never removed, so an index is the position of the lookup since the test began
    // and stays valid after other lookups are answered. The promise is shared because QPromise can
    // only be moved, while the list needs elements it can copy.
    QList<std::pair<QUuid, std::shared_ptr<QPromise<QList<Channel>>>>> open;
    QFuture<QList<Channel>> lookup(const QUuid& id) {
        auto promise = std::make_shared<QPromise<QList<Channel>>>();
        promise->start();
        open.push_back({id, promise});
        return promise->future();
    }
    // The index counts lookups, not conversations: a conversation without a channel id takes no
    // index. Each index can be answered once, and an empty list stands for a channel that was not
    // found.
    void answer(int index, QList<Channel> channels) {
        // The result has to go in before finish, because a finished promise takes no more results.
        open[index].second->addResult(std::move(channels));
        open[index].second->finish();
    }
};

// Everything the action row writes, in order.
struct Recorder {
    QStringList calls;
    // The braced text of a QUuid has its last twelve digits at position 25, after the brace, 23
    // characters and a dash. Reading them as a number drops the zeros, so messages 1, 2 and 3
    // become "1,2,3".
    static QString ids(const QList<Message>& list) {
        QStringList out;
        for (const Message& m : list) {
            out << QString::number(m.id.toString().mid(25, 12).toInt());
        }
        return out.join(QLatin1Char(','));
    }
};

}  // namespace

// Lets the data tables carry an optional id as a column type and QFETCH read it back.
Q_DECLARE_METATYPE(std::optional<QUuid>)

class ThreadDetailActionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ChangeCenter> changes_;
    // Shared by all controllers a test makes, so the indices run on from one controller to the
    // next.
    PendingLookups lookups_;
    Recorder rec_;
    // Emptied through clearPendingReplyDraft, so a test can tell from this field whether the
    // controller took the draft.
    std::optional<PendingReplyDraft> draft_;
    QList<Activity> byMessages_;
    QList<Activity> byThread_;
    // Counts reads when they start, held ones included.
    int relatedReads_ = 0;
    // While set, each related read waits here until the test answers it.
    bool holdRelated_ = false;
    // Holds the reads in the order they were started. The promises live here and not in the
    // controller, so they can still be answered after the controller is gone.
    QList<std::shared_ptr<QPromise<ConversationActivities>>> heldRelated_;

    // The reply channel's lookups, the pending draft, the related activities and the action
    // row's writes and moves, over the fields above.
    struct Rig : testing::ThreadDetailRig {
        // Only the reference is stored, which makes it fine to build rig_ from *this while the
        // test object is still being constructed.
        explicit Rig(ThreadDetailActionsTest& test) : t(test) {}
        ThreadDetailActionsTest& t;

        QFuture<QList<Channel>> channels(const QUuid& id) override { return t.lookups_.lookup(id); }
        // Answers at once from the id alone, unlike the channel lookup, so reply availability can
        // be tested with no lookup answered.
        bool isEnabledEmailChannel(const QUuid& id) override { return id == uuid(900); }
        std::optional<PendingReplyDraft> pendingReplyDraft() override { return t.draft_; }
        void clearPendingReplyDraft() override { t.draft_.reset(); }

        // Without a hold, the future is finished before it is returned and carries the two lists
        // as they are at the time of the call. Lists changed afterwards show only after another
        // read.
        QFuture<ConversationActivities> linkedActivities(const MessageThread&) override {
            ++t.relatedReads_;
            if (!t.holdRelated_) {
                return QtFuture::makeReadyFuture(
                    ConversationActivities{t.byMessages_, t.byThread_});
            }
            auto held = std::make_shared<QPromise<ConversationActivities>>();
            held->start();
            t.heldRelated_ << held;
            return held->future();
        }

        void toggleFavorite(const Message& m) override {
            t.rec_.calls << QStringLiteral("favorite ") + Recorder::ids({m});
        }
        void setRead(const QList<Message>& list, bool read) override {
            // The flag is written as 1 or 0, so marking message 2 as read gives "read=1 2".
            t.rec_.calls << QStringLiteral("read=%1 ").arg(read) + Recorder::ids(list);
        }
        // The entry holds the verb and the messages only; the status and the action type are not
        // recorded.
        void changeStatus(const QList<Message>& list, Message::Status, const QString& verb,
                          ActionType) override {
            t.rec_.calls << verb + u' ' + Recorder::ids(list);
        }
        void snooze(const QList<Message>& list, Instant until) override {
            // The cast to whole seconds keeps the entry a plain integer, such as
            // snooze@1800003600.
            t.rec_.calls << QStringLiteral("snooze@%1 ").arg(qint64(until.secondsSince1970)) +
                                Recorder::ids(list);
        }
        void unsnooze(const QList<Message>& list) override {
            t.rec_.calls << QStringLiteral("unsnooze ") + Recorder::ids(list);
        }
        void trackAsActivity(const MessageThread& thread) override {
            t.rec_.calls << QStringLiteral("track ") + thread.id;
        }
        // Navigation goes into the same list as the writes, so the expected calls also fix that a
        // write comes before the window moves.
        void closeThread() override { t.rec_.calls << QStringLiteral("close"); }
        void selectNextThread() override { t.rec_.calls << QStringLiteral("next"); }
    };
    Rig rig_{*this};

    // The change center is passed as a plain pointer owned by the test. Controllers are locals of
    // the test functions, so they are gone before init replaces it. A test with its own rig
    // declares that rig before the controller, so the rig is destroyed after it.
    ThreadDetailController::Services services(Rig& rig, unsigned more = 0) {
        ThreadDetailController::Services s =
            rig.services(Rig::replies | Rig::relations | Rig::triage | Rig::navigation | more);
        s.now = [] { return Instant{kActionsNow}; };
        s.changes = changes_.get();
        return s;
    }
    ThreadDetailController::Services services() { return services(rig_); }

  private slots:
    // Qt Test runs this before every test function and every data row, so lookup and read indices
    // start from 0 each time and no draft or recorded call carries over.
    void init() {
        changes_ = std::make_unique<ChangeCenter>();
        lookups_ = {};
        rec_ = {};
        draft_.reset();
        byMessages_.clear();
        byThread_.clear();
        relatedReads_ = 0;
        holdRelated_ = false;
        heldRelated_.clear();
    }

    // Another conversation clears the reply channel before its own lookup answers, and an
    // earlier lookup answering last changes nothing.
    void replyChannelFollowsTheConversationShown() {
        ThreadDetailController c(services());
        c.setThread(conversation("a", {actionsMessage(1, kActionsNow - 10, uuid(900))}));
        lookups_.answer(0, {channel(900, "Work")});
        QTRY_COMPARE(c.replyChannelName(), QStringLiteral("Work"));

        c.setThread(conversation("b", {actionsMessage(2, kActionsNow - 5, uuid(901))}));
        // Lookup 1 is still open here, so the empty state can only come from the change of
        // conversation.
        QVERIFY(!c.hasReplyChannel());
        c.setThread(conversation("c", {actionsMessage(3, kActionsNow - 1, uuid(902))}));
        QCOMPARE(lookups_.open.size(), 3);
        // Lookup 2 belongs to the conversation shown and is answered before lookup 1, which makes
        // lookup 1 the late one.
        lookups_.answer(2, {channel(902, "Home")});
        QTRY_COMPARE(c.replyChannelName(), QStringLiteral("Home"));
        lookups_.answer(1, {channel(901, "Old")});
        // Something that must not happen cannot be waited for with QTRY_COMPARE, which would pass
        // at once. Running the event loop for a moment gives the late answer its chance to arrive
        // before the name is checked.
        QTest::qWait(20);
        QCOMPARE(c.replyChannelName(), QStringLiteral("Home"));

        // No channel id: none at once, no lookup; an unknown channel gives none.
        c.setThread(conversation("d", {actionsMessage(4, kActionsNow, std::nullopt)}));
        QVERIFY(!c.hasReplyChannel());
        // The count is still 3, so conversation "d" started no lookup and the next one, for "e",
        // gets index 3.
        QCOMPARE(lookups_.open.size(), 3);
        c.setThread(conversation("e", {actionsMessage(5, kActionsNow, uuid(903))}));
        lookups_.answer(3, {});
        QTest::qWait(20);
        QVERIFY(!c.hasReplyChannel());
    }

    // The composer shows only with a mode and a channel.
    void composerNeedsModeAndChannel() {
        ThreadDetailController c(services());
        c.setThread(conversation("a", {actionsMessage(1, kActionsNow)}));
        // The mode is accepted while the channel is still unknown and kept, so the composer
        // appears by itself once the lookup answers, with no second press.
        c.toggleInlineReply(QStringLiteral("reply"));
        QVERIFY(!c.composerShown());
        lookups_.answer(0, {channel(900, "Work")});
        QTRY_VERIFY(c.composerShown());
        c.toggleInlineReply(QStringLiteral("reply"));
        QVERIFY(!c.composerShown());
    }

    // One panel per mode identity, made with the channel and seeds; its close clears the seeds
    // and the mode.
    void inlineReplyPanelPerModeIdentity() {
        QStringList made;
        std::function<void()> lastClose;
        // Each panel made is noted with its channel and seeds.
        struct Panels final : Rig {
            Panels(ThreadDetailActionsTest& test, QStringList& madeList,
                   std::function<void()>& closeSlot)
                : Rig(test), made(madeList), lastClose(closeSlot) {}
            // A local struct cannot capture the variables around it, so references to the test's
            // locals are handed in through the constructor.
            QStringList& made;
            std::function<void()>& lastClose;
            std::unique_ptr<InlineReplyPanelController> makeInlineReply(
                const InlineReplyMode& mode, const Channel& ch, std::optional<QString> body,
                std::optional<QString> conversation, std::function<void()> onClose) override {
                // Only the part of the identity before the first colon is noted, followed by the
                // channel name and the two seeds, with a dash for a missing seed: "reply Work -
                // -".
                made << mode.identity().section(u':', 0, 0) + u' ' + ch.name + u' ' +
                            body.value_or("-") + u' ' + conversation.value_or("-");
                // Each new panel overwrites the callback, so calling it later closes the panel
                // made last.
                lastClose = std::move(onClose);
                return std::make_unique<InlineReplyPanelController>();
            }
        } rig(*this, made, lastClose);
        ThreadDetailController::Services s = services(rig);
        ThreadDetailController c(s);
        c.setThread(conversation("a", {actionsMessage(1, kActionsNow)}));
        QVERIFY(!c.inlineReply());
        c.toggleInlineReply(QStringLiteral("reply"));
        QVERIFY(!c.inlineReply());  // no channel yet
        lookups_.answer(0, {channel(900, "Work")});
        QTRY_VERIFY(c.inlineReply());
        // QPointer turns null when the panel is destroyed, which shows that the replaced panel is
        // really freed and not just hidden.
        QPointer<QObject> first = c.inlineReply();
        c.toggleInlineReply(QStringLiteral("replyAll"));
        QVERIFY(c.inlineReply() != first.data());
        // Waits instead of checking at once, because the old panel may be deleted later from the
        // event loop.
        QTRY_VERIFY(first.isNull());
        // Exactly two entries: no panel was made while the channel was missing, and reading
        // inlineReply repeatedly did not make more.
        QCOMPARE(made, (QStringList{"reply Work - -", "replyAll Work - -"}));
        // Calls the close of the replyAll panel, as the panel itself would when dismissed.
        lastClose();
        QVERIFY(!c.inlineReply());
        QVERIFY(!c.activeReplyMode());
    }

    // Each row is a sequence of presses and the kind left open at the end, with an empty string
    // for a closed area. An unknown kind must leave the open mode alone, so "reply", "bogus" ends
    // in reply and not closed.
    void toggleTable_data() {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("open");
        QTest::newRow("reply twice closes") << QStringList{"reply", "reply"} << QString();
        QTest::newRow("reply then all switches") << QStringList{"reply", "replyAll"} << "replyAll";
        QTest::newRow("forward while replying") << QStringList{"reply", "forward"} << "forward";
        QTest::newRow("unknown kind ignored") << QStringList{"reply", "bogus"} << "reply";
    }
    void toggleTable() {
        QFETCH(QStringList, presses);
        QFETCH(QString, open);
        ThreadDetailController c(services());
        c.setThread(conversation(
            "a", {actionsMessage(1, kActionsNow - 10), actionsMessage(2, kActionsNow)}));
        // The latest message starts out expanded, so this one toggle collapses it. Without it, the
        // last check would pass even if opening a reply expanded nothing.
        c.toggleExpanded(uuid(2).toString(QUuid::WithoutBraces));  // the user collapsed it
        for (const QString& p : presses) {
            c.toggleInlineReply(p);
        }
        // The identity has more after the colon than the kind, so only the first section is
        // compared. For a closed area the section of an empty string is empty too.
        QCOMPARE(c.replyModeIdentity().section(u':', 0, 0), open);
        // Opening a mode expands the latest message; closing leaves it expanded.
        QVERIFY(c.expandedMessageIds().contains(uuid(2)));
    }

    // Only replyAll is taken from the request as it stands. A missing mode, a value that is not
    // text and even "forward" all fall back to reply, although toggleInlineReply does open
    // forward.
    void inlineReplyRequest_data() {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("mode");
        QTest::newRow("replyAll") << QVariantMap{{"mode", "replyAll"}} << "replyAll";
        QTest::newRow("reply") << QVariantMap{{"mode", "reply"}} << "reply";
        QTest::newRow("forward") << QVariantMap{{"mode", "forward"}} << "reply";
        QTest::newRow("a number") << QVariantMap{{"mode", 3}} << "reply";
        QTest::newRow("no info") << QVariantMap{} << "reply";
    }
    void inlineReplyRequest() {
        QFETCH(QVariantMap, info);
        QFETCH(QString, mode);
        ThreadDetailController c(services());
        c.setThread(conversation("a", {actionsMessage(1, kActionsNow)}));
        changes_->post({changes::inlineReplyRequested, info, {}});
        // The change may be delivered through the event loop and not inside post, so the result is
        // waited for. The second request is posted only after this, so that it finds the area
        // open.
        QTRY_COMPARE(c.replyModeIdentity().section(u':', 0, 0), mode);
        // The same request again closes the area.
        changes_->post({changes::inlineReplyRequested, info, {}});
        QTRY_VERIFY(c.replyModeIdentity().isEmpty());
    }

    // The conversation shown has "a" as both its id and its external id. A matching thread id is
    // enough, whatever the channels: the first row is taken with no draft channel against 900. A
    // match on the external id alone also needs equal channels, and two missing channels count as
    // equal.
    void pendingDraft_data() {
        QTest::addColumn<QString>("threadId");
        QTest::addColumn<QString>("externalId");
        QTest::addColumn<std::optional<QUuid>>("draftChannel");
        QTest::addColumn<std::optional<QUuid>>("threadChannel");
        QTest::addColumn<bool>("taken");
        const std::optional<QUuid> none;
        const std::optional<QUuid> work = uuid(900);
        QTest::newRow("same thread id") << "a"
                                        << "x" << none << work << true;
        QTest::newRow("other id and external id") << "z"
                                                  << "x" << work << work << false;
        QTest::newRow("same external, other channel")
            << "z"
            << "a" << std::optional(uuid(1)) << work << false;
        QTest::newRow("same external, both without channel") << "z"
                                                             << "a" << none << none << true;
    }
    void pendingDraft() {
        QFETCH(QString, threadId);
        QFETCH(QString, externalId);
        QFETCH(std::optional<QUuid>, draftChannel);
        QFETCH(std::optional<QUuid>, threadChannel);
        QFETCH(bool, taken);
        draft_ = PendingReplyDraft{threadId, externalId, draftChannel, QStringLiteral("Thanks!"),
                                   QStringLiteral("stream")};
        ThreadDetailController c(services());
        c.setThread(conversation("a", {actionsMessage(1, kActionsNow, threadChannel)}));
        // A draft that does not fit must stay where it is, so it is still there for the
        // conversation it belongs to.
        QCOMPARE(!draft_.has_value(), taken);
        QCOMPARE(c.seededDraftBody(), taken ? QStringLiteral("Thanks!") : QString());
        // The colon matters: it tells reply apart from replyAll, whose identity would also start
        // with "reply".
        QCOMPARE(c.replyModeIdentity().startsWith(u"reply:"), taken);
        if (taken) {
            // The composer's dismissal clears the seeds, then closes.
            c.dismissComposer();
            QVERIFY(c.seededDraftBody().isEmpty());
            QVERIFY(!c.seededDraftConversation().has_value());
            QVERIFY(c.replyModeIdentity().isEmpty());
        }
    }

    // A reply open on the previous conversation closes with its seeds when another is shown.
    void replyAreaClosesForAnotherConversation() {
        // The draft opens the reply area with a body, so the test can see both the mode and the
        // seed go away when conversation "b" is shown.
        draft_ = PendingReplyDraft{"a", "a", uuid(900), QStringLiteral("Seed"), std::nullopt};
        ThreadDetailController c(services());
        c.setThread(conversation("a", {actionsMessage(1, kActionsNow)}));
        QVERIFY(!c.replyModeIdentity().isEmpty());
        c.setThread(conversation("b", {actionsMessage(2, kActionsNow)}));
        QVERIFY(c.replyModeIdentity().isEmpty());
        QVERIFY(c.seededDraftBody().isEmpty());
    }

    // A load for a conversation left behind never shows; the list is empty until the new one.
    void standardActionsOfTheConversationShownOnly() {
        QList<std::shared_ptr<QPromise<QList<StandardMessageAction>>>> loads;
        QStringList opened;
        QStringList logged;
        Source source;
        // The slug and the logo format differ in case from the action's "github" and from "svg",
        // so the logo found below also proves that both are compared without regard to case.
        source.slug = QStringLiteral("GitHub");
        source.logo = SourceLogo{QStringLiteral("SVG"), QStringLiteral("<svg/>")};
        // Loads answered when the test says so, one source, an opener that refuses one host
        // and the log.
        struct Actions final : Rig {
            Actions(ThreadDetailActionsTest& test,
                    QList<std::shared_ptr<QPromise<QList<StandardMessageAction>>>>& loadList,
                    QStringList& openedList, QStringList& loggedList, Source logoSource)
                : Rig(test),
                  loads(loadList),
                  opened(openedList),
                  logged(loggedList),
                  source(std::move(logoSource)) {}
            QList<std::shared_ptr<QPromise<QList<StandardMessageAction>>>>& loads;
            QStringList& opened;
            QStringList& logged;
            Source source;
            // Every request adds one open load, so loads[0] belongs to conversation "a" and
            // loads[1] to "b".
            QFuture<QList<StandardMessageAction>> standardActions(QList<Message>) override {
                auto p = std::make_shared<QPromise<QList<StandardMessageAction>>>();
                p->start();
                loads << p;
                return p->future();
            }
            bool openUrl(const QUrl& u) override {
                opened << u.toString();
                // The address is noted before the refusal, so a refused address still counts as
                // one that reached the opener.
                return u.host() != QLatin1String("refuses.example.com");
            }
            void log(const QString& line) override { logged << line; }
            QList<Source> sources() override { return QList<Source>{source}; }
        } rig(*this, loads, opened, logged, source);
        auto s = services(rig, Rig::store | Rig::desktop);
        ThreadDetailController c(std::move(s));
        c.setThread(conversation("a", {actionsMessage(1, kActionsNow)}));
        c.setThread(conversation("b", {actionsMessage(2, kActionsNow)}));
        const auto action = [](const QString& id, const QString& url) {
            return StandardMessageAction{id, id, QStringLiteral("arrow.up.right.square"),
                                         QStringLiteral("github"), QUrl(url)};
        };
        loads[0]->addResult(QList<StandardMessageAction>{action("old", "https://a.example.com")});
        loads[0]->finish();
        // Gives the load of conversation "a" time to arrive, since an unchanged empty list cannot
        // be waited for.
        QTest::qWait(20);
        QVERIFY(c.standardMessageActions().isEmpty());
        loads[1]->addResult(QList<StandardMessageAction>{
            action("pr", "https://github.com/o/r/pull/1"),
            action("bad", "https://refuses.example.com/x"), action("file", "file:///etc/passwd")});
        loads[1]->finish();
        // All three actions are listed, the file address too. The check on the address is made
        // when an action is opened, not when the list is loaded.
        QTRY_COMPARE(c.standardMessageActions().size(), 3);
        QCOMPARE(c.standardActionsList().first().toMap().value("logoSvg").toString(),
                 QStringLiteral("<svg/>"));
        c.openStandardAction(QStringLiteral("pr"));
        c.openStandardAction(QStringLiteral("bad"));
        c.openStandardAction(QStringLiteral("file"));
        // Only web addresses go outside; each refusal is one log line.
        QCOMPARE(opened.size(), 2);
        QCOMPARE(logged,
                 (QStringList{"[MessageActions] failed to open https://refuses.example.com/x",
                              "[MessageActions] failed to open file:///etc/passwd"}));
    }

    // The format is compared without regard to case, and a format other than SVG gives no logo
    // even though the source has logo data.
    void logoTable_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("shown");
        QTest::newRow("svg") << "svg" << true;
        QTest::newRow("SVG") << "SVG" << true;
        QTest::newRow("png") << "png" << false;
    }
    void logoTable() {
        QFETCH(QString, format);
        QFETCH(bool, shown);
        Source source;
        source.slug = QStringLiteral("stripe");
        source.logo = SourceLogo{format, QStringLiteral("<svg/>")};
        StandardMessageAction a{"x", "X", "i", QStringLiteral("Stripe"), QUrl("https://x")};
        QCOMPARE(standardActionLogoSvg(a, {source}).has_value(), shown);
        // Without a slug there is nothing to match a source by, so no logo is found whatever the
        // format.
        a.iconSourceSlug.reset();
        QVERIFY(!standardActionLogoSvg(a, {source}).has_value());
    }

    // Linked both ways: listed once; later start first; equal starts keep message links first.
    void relatedActivitiesMergeAndOrder() {
        const Activity both = activity(10, kActionsNow + 100);
        const Activity viaThreadOnly = activity(11, kActionsNow);
        const Activity viaMessage = activity(12, kActionsNow);
        const Activity latest = activity(13, kActionsNow + 500, Activity::ActivityType::event);
        // The message links go in first and the thread links second. By start the order is +500,
        // then +100, then the two at +0, where viaMessage stays ahead of viaThreadOnly. The
        // activity in both lists appears once, so five entries give four.
        QCOMPARE(idsOf(mergeRelatedActivities({both, viaMessage}, {viaThreadOnly, both, latest})),
                 (QList<QUuid>{latest.id, both.id, viaMessage.id, viaThreadOnly.id}));
    }

    // Computed once into the property, again on a data change, not on reads.
    void relatedActivitiesRefreshOnChanges() {
        byMessages_ = {activity(10, kActionsNow)};
        // Activity 10 is linked both ways and must give one row. Activity 11 starts ten seconds
        // earlier, so it comes second, and its cleared title tests the placeholder.
        byThread_ = {activity(10, kActionsNow), activity(11, kActionsNow - 10)};
        byThread_[1].title.clear();
        ThreadDetailController c(services());
        c.setThread(conversation("a", {actionsMessage(1, kActionsNow)}));
        QCOMPARE(relatedReads_, 1);
        const QVariantList rows = c.relatedActivitiesList();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).toMap().value("identifier").toString(),
                 QStringLiteral("thread.relatedActivity.00000000-0000-4000-8000-000000000010"));
        QCOMPARE(rows.at(1).toMap().value("title").toString(), QStringLiteral("(Untitled)"));
        (void)c.relatedActivitiesList();
        // Building the rows a second time started no read, so the list comes from what the
        // controller already holds.
        QCOMPARE(relatedReads_, 1);
        byMessages_.clear();
        byThread_.clear();
        // Two different changes are posted back to back and the count below goes from 1 to 2, not
        // 3: changes that arrive together share one read.
        changes_->post({changes::activityResourcesUpdated, {}, {}});
        changes_->post({changes::activitiesUpdated, {}, {}});
        QTRY_VERIFY(c.relatedActivities().isEmpty());
        QCOMPARE(relatedReads_, 2);
    }

    // The read answers later: the rows shown stay until then, an earlier read answering last
    // changes nothing, and another conversation shows none of the previous one's.
    void relatedActivitiesArriveLater() {
        byMessages_ = {activity(10, kActionsNow)};
        ThreadDetailController c(services());
        c.setThread(conversation("a", {actionsMessage(1, kActionsNow)}));
        // Checked without waiting, because a read that is already finished must show its rows
        // before setThread returns.
        QCOMPARE(idsOf(c.relatedActivities()), QList<QUuid>{uuid(10)});

        holdRelated_ = true;
        changes_->post({changes::activityResourcesUpdated, {}, {}});
        // The first read has to start before the next change is posted. Otherwise the two changes
        // would be joined into one read and there would be no older answer to arrive late.
        QTRY_COMPARE(heldRelated_.size(), 1);
        changes_->post({changes::activitiesUpdated, {}, {}});
        QTRY_COMPARE(heldRelated_.size(), 2);
        QCOMPARE(idsOf(c.relatedActivities()), QList<QUuid>{uuid(10)});
        const auto answer = [this](int read, QList<Activity> byThread) {
            heldRelated_[read]->addResult(ConversationActivities{{}, std::move(byThread)});
            heldRelated_[read]->finish();
        };
        // The newer read is answered first and replaces activity 10 with 12. The older read,
        // answered next with 11, must then be dropped.
        answer(1, {activity(12, kActionsNow)});
        QTRY_COMPARE(idsOf(c.relatedActivities()), QList<QUuid>{uuid(12)});
        answer(0, {activity(11, kActionsNow)});
        QCoreApplication::processEvents();
        QCOMPARE(idsOf(c.relatedActivities()), QList<QUuid>{uuid(12)});

        c.setThread(conversation("b", {actionsMessage(2, kActionsNow)}));
        // Read 2 is still held, so the rows of conversation "a" were removed by the switch itself
        // and not by an answer.
        QVERIFY(c.relatedActivities().isEmpty());
        QCOMPARE(heldRelated_.size(), 3);
        answer(2, {activity(13, kActionsNow)});
        QTRY_COMPARE(idsOf(c.relatedActivities()), QList<QUuid>{uuid(13)});
        // A read still held when the screen goes answers nothing.
        {
            // This controller starts read 3 and is destroyed with the read unanswered. Answering
            // it afterwards must not reach the destroyed object.
            ThreadDetailController gone(services());
            gone.setThread(conversation("c", {actionsMessage(3, kActionsNow)}));
        }
        answer(3, {activity(14, kActionsNow)});
        QCoreApplication::processEvents();
    }

    // The same completed status reads "Complete" for a reminder and "Completed" for a task. The
    // bullet is part of the prefix compared, so one word cannot pass for the other. A someday
    // activity ends in "Someday" even though it was made with a start time.
    void subtitleTable() {
        Activity done = activity(1, kActionsNow);
        done.type = Activity::ActivityType::reminder;
        done.status = Activity::Status::completed;
        QVERIFY(
            relatedActivitySubtitle(done, Instant{kActionsNow}).startsWith(u"Complete \u2022 "));
        done.type = Activity::ActivityType::task;
        QVERIFY(
            relatedActivitySubtitle(done, Instant{kActionsNow}).startsWith(u"Completed \u2022 "));
        Activity someday = activity(2, kActionsNow).defaultingToSomeday();
        QVERIFY(
            relatedActivitySubtitle(someday, Instant{kActionsNow}).endsWith(u" \u2022 Someday"));
    }

    // Each control: the call, the messages and where the window goes.
    void actionRowRouting_data() {
        QTest::addColumn<QString>("control");
        // How many of the three messages, newest first, are archived.
        QTest::addColumn<int>("archived");
        // What isDone must say before the control is pressed, which in turn decides between
        // archiving and unarchiving.
        QTest::addColumn<bool>("done");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("favourite: newest only")
            << "favorite" << 0 << false << QStringList{"favorite 3"};
        // Only message 2 is unread, yet all three are written, each with its own call and in list
        // order.
        QTest::newRow("read: one call per message")
            << "read" << 0 << false << QStringList{"read=1 1", "read=1 2", "read=1 3"};
        QTest::newRow("mark done: next")
            << "done" << 0 << false << QStringList{"archive 1,2,3", "next"};
        // The newest is one's own reply, which the provider files outside the inbox: the
        // messages it answers still wait there, so the conversation is not done yet.
        QTest::newRow("mark done, newest already archived: next")
            << "done" << 1 << false << QStringList{"archive 1,2,3", "next"};
        QTest::newRow("unmark done: close")
            << "done" << 3 << true << QStringList{"unarchive 1,2,3", "close"};
        // The time passed is absolute: 1800000000 + 3600 = 1800003600.
        QTest::newRow("snooze: next")
            << "snooze" << 0 << false << QStringList{"snooze@1800003600 1,2,3", "next"};
        QTest::newRow("unsnooze: stays")
            << "unsnooze" << 0 << false << QStringList{"unsnooze 1,2,3"};
        QTest::newRow("delete: close")
            << "delete" << 0 << false << QStringList{"trash 1,2,3", "close"};
        QTest::newRow("track") << "track" << 0 << false << QStringList{"track a"};
    }
    void actionRowRouting() {
        QFETCH(QString, control);
        QFETCH(int, archived);
        QFETCH(bool, done);
        QFETCH(QStringList, calls);
        QList<Message> list{actionsMessage(1, kActionsNow - 30),
                            actionsMessage(2, kActionsNow - 20),
                            actionsMessage(3, kActionsNow - 10)};
        // One unread message is enough to make the conversation count as unread, so the read
        // control marks it as read here.
        list[1].isRead = false;
        for (int i = 0; i < archived; ++i) {
            // The list runs from oldest to newest, so counting back from index 2 archives the
            // newest first. With 1 only message 3 is archived, with 3 all of them. A count above 3
            // would run off the front of the list.
            list[2 - i].status = Message::Status::archived;
        }
        ThreadDetailController c(services());
        c.setThread(conversation("a", list));
        // Done means that every message is archived, so the row with one archived message still
        // expects false.
        QCOMPARE(c.isDone(), done);
        if (control == u"favorite") {
            c.toggleFavorite();
        }
        if (control == u"read") {
            c.toggleRead();
        }
        if (control == u"done") {
            c.toggleDone();
        }
        if (control == u"snooze") {
            c.snoozeThread(kActionsNow + 3600);
        }
        if (control == u"unsnooze") {
            c.unsnoozeThread();
        }
        if (control == u"delete") {
            c.deleteThread();
        }
        if (control == u"track") {
            c.trackThreadAsActivity();
        }
        // The whole list is compared, so an extra write or an extra move fails the row too.
        // Showing the unread conversation must not record anything by itself.
        QCOMPARE(rec_.calls, calls);
    }

    // All read: pressing read marks every message unread. Without loaded messages the row's
    // state decides and the actions act on the newest message alone.
    void readStateAndSummaryFallbacks() {
        ThreadDetailController c(services());
        c.setThread(conversation(
            "a", {actionsMessage(1, kActionsNow - 10), actionsMessage(2, kActionsNow)}));
        QVERIFY(c.allRead());
        c.toggleRead();
        QCOMPARE(rec_.calls, (QStringList{"read=0 1", "read=0 2"}));

        // Both controllers write to the same recorder, so the calls of the first are dropped
        // before the second is tested.
        rec_.calls.clear();
        MessageThread summary = conversation("s", {});
        summary.summaryMessage = actionsMessage(7, kActionsNow);
        Thread row;
        // The summary message itself is marked as read, so allRead can only be false below if the
        // row is what decides. In the same way the count of 4 comes from the row, as no messages
        // are loaded.
        row.isAllRead = false;
        row.messageCount = 4;
        summary.threadRow = row;
        ThreadDetailController s(services());
        s.setThread(summary);
        QVERIFY(!s.allRead());
        QCOMPARE(s.countText(), QStringLiteral("4 messages"));
        s.deleteThread();
        QCOMPARE(rec_.calls, (QStringList{"trash 7", "close"}));
    }

    void snoozedAndReplyAvailable() {
        QList<Message> list{actionsMessage(1, kActionsNow)};
        ThreadDetailController c(services());
        // A snooze that ends exactly now is already over: the end has to be later than the clock,
        // as kActionsNow + 1 is below.
        for (const double until : {kActionsNow - 1, kActionsNow}) {
            list[0].snoozedUntil = Instant{until};
            c.setThread(conversation("a", list));
            QVERIFY(!c.isSnoozed());
        }
        list[0].snoozedUntil = Instant{kActionsNow + 1};
        c.setThread(conversation("a", list));
        QVERIFY(c.isSnoozed());
        // No lookup has been answered in this test, so availability depends on the channel being
        // enabled and not on its name being known.
        QVERIFY(c.replyAvailable());
        list[0].channelId = uuid(901);  // not an enabled e-mail channel
        c.setThread(conversation("a", list));
        QVERIFY(!c.replyAvailable());
        list[0].channelId.reset();
        c.setThread(conversation("a", list));
        QVERIFY(!c.replyAvailable());
    }

    void headerTable() {
        ThreadDetailController c(services());
        Message m = actionsMessage(1, kActionsNow);
        // A mail subject shows as typed, on one line; other kinds decode their entities.
        m.title = QStringLiteral("&amp;&lt;x&gt;\r\nrest");
        // The carriage return and line feed together become a single space, and the entities stay
        // as they are because the message is a mail.
        c.setThread(conversation("a", {m}));
        QCOMPARE(c.subject(), QStringLiteral("&amp;&lt;x&gt; rest"));
        m.type = Message::MessageType::task;
        // The number 99999999 is above 1114111, the last Unicode code point, so that entity names
        // no character and stays as text while the others are decoded.
        m.title = QStringLiteral("Fish &amp; chips &#39;n&#39; &#99999999; peas");
        c.setThread(conversation("a", {m}));
        QCOMPARE(c.subject(), QStringLiteral("Fish & chips 'n' &#99999999; peas"));
        m.type = Message::MessageType::email;
        QCOMPARE(c.countText(), QStringLiteral("1 message"));
        QVERIFY(!c.hasSource());
        // With neither messages nor a summary message, each header field needs a fallback: a count
        // of zero, "Unknown" for the sender and an empty subject.
        ThreadDetailController empty(services());
        empty.setThread(conversation("e", {}));
        QCOMPARE(empty.countText(), QStringLiteral("0 messages"));
        QCOMPARE(empty.senderSummary(), QStringLiteral("Unknown"));
        QVERIFY(empty.subject().isEmpty());

        const QList<std::pair<Message::MessageType, QString>> kinds{
            {Message::MessageType::email, "envelope"},
            {Message::MessageType::task, "checkmark.circle"},
            {Message::MessageType::reminder, "alarm"}};
        for (const auto& [type, symbol] : kinds) {
            m.type = type;
            Source src;
            src.name = QStringLiteral("Mail Provider");
            m.source = src;
            // The conversation id is the same on each round, so the symbol must follow the
            // message's new type and not be kept from the round before. The lookup for channel 900
            // is never answered, which leaves the source's name to be shown.
            c.setThread(conversation("a", {m}));
            QCOMPARE(c.kindSymbol(), symbol);
            // Without a channel the source's name is shown.
            QCOMPARE(c.sourceName(), QStringLiteral("Mail Provider"));
        }
    }

    void avatarColour() {
        // djb2 of "unknown" and of the raw text, not the extracted name.
        QCOMPARE(threadAvatarColor(std::nullopt), threadAvatarColor(QStringLiteral("unknown")));
        QCOMPARE(threadAvatarColor(QStringLiteral("Ann <a@x>")),
                 threadAvatarColor(QStringLiteral("Ann <a@x>")));
        // "" hashes to the seed 5381, 5381 % 7 = 5: teal.
        QCOMPARE(threadAvatarColor(QString()), QStringLiteral("#59adc4"));
        // "a": 5381 * 33 + 97 = 177670, % 7 = 3: purple.
        QCOMPARE(threadAvatarColor(QStringLiteral("a")), QStringLiteral("#af52de"));
    }
};

// Runs the tests on a QCoreApplication without a GUI, which still provides the event loop that the
// waiting checks need.
QTEST_GUILESS_MAIN(ThreadDetailActionsTest)
#include "thread_detail_actions_test.moc"
