/*
 * Drives InboxController and the free functions beside it (page merging, list narrowing,
 * selection, filter options) with a clock, a data source and write actions that the test moves by
 * hand. Fixture builds the controller, which asks for its first page while it is being made.
 * FakeData keeps the callback of that read until the test answers it, so a test decides what
 * happens before, during and after a load. Scopes recorded by the fake count the reads, and lists
 * are compared as comma-joined keys, order included. The pure functions are called directly on
 * hand-built threads, mostly through tables of cases.
 */
#include <QCoreApplication>
#include <QPromise>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

#include "data/change_names.hpp"
#include "inbox/filter_options.hpp"
#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_navigation_testutil.hpp"
#include "inbox/thread_page_merge.hpp"
#include "inbox/visible_threads.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;
using std::chrono::milliseconds;

namespace {

// The present as the controller and the filter see it. Message ages are subtracted from it and
// snoozes set around it, so results don't depend on the day the test runs. Moving the manual clock
// does not move this value.
constexpr Instant kNow{1'800'000'000.0};
const QUuid kInboxChannelA = QUuid::fromString(u"aaaaaaaa-0000-0000-0000-000000000001");
const QUuid kInboxChannelB = QUuid::fromString(u"bbbbbbbb-0000-0000-0000-000000000002");
// The chat capability is tied to a thread through source S, by this id. No thread carries the mail
// id below, so a filter on it can match only by its slug.
const QUuid kCapChat = QUuid::fromString(u"cccccccc-0000-0000-0000-000000000003");
const QUuid kCapMail = QUuid::fromString(u"cccccccc-0000-0000-0000-000000000004");
const QUuid kSourceS = QUuid::fromString(u"dddddddd-0000-0000-0000-000000000005");

// Age is in seconds before kNow, so a smaller age is a newer message. Messages are read unless the
// caller says otherwise, and each call makes a new random id: two calls with equal arguments give
// two different messages.
Message message(const QUuid& channel, const QString& sender, const QString& title, double age,
                bool read = true) {
    Message m;
    m.id = QUuid::createUuid();
    m.channelId = channel;
    m.sender = sender;
    m.title = title;
    m.isRead = read;
    m.timestamp = Instant{kNow.secondsSince1970 - age};
    return m;
}

// Has loaded messages but neither a stored row nor a summary, so whatever a filter finds out about
// such a thread must come from the messages.
MessageThread conversation(const QString& id, QList<Message> messages) {
    MessageThread t;
    t.id = id;
    t.messages = std::move(messages);
    return t;
}

Channel channel(const QUuid& id, const QString& name, const QString& capability) {
    Channel c;
    c.id = id;
    c.name = name;
    c.capability = capability;
    return c;
}

Source sourceS() {
    Source s;
    s.id = kSourceS;
    s.name = QStringLiteral("Chatter");
    Capability chat;
    chat.id = kCapChat;
    chat.slug = QStringLiteral("chat");
    s.capabilities = {chat};
    return s;
}

// Eight conversations: a plain unread one, two favourites of two channels, snoozes into the
// future and the past, an older snooze under a newer message, a name spelled decomposed, and a
// thread known only by its stored row.
QList<MessageThread> eightThreads() {
    QList<MessageThread> threads;
    threads << conversation("a", {message(kInboxChannelA, "Ann", "Quarterly report", 100, false)});

    // The one thread whose message has a source. Filters by capability chat, by source S, or by an
    // account set holding the source's id therefore all come down to "b".
    Message fav = message(kInboxChannelB, "Bob", "Drinks", 200);
    fav.isFavorited = true;
    fav.source = sourceS();
    threads << conversation("b", {fav});

    Message future = message(kInboxChannelA, "Cy", "Later", 300);
    future.snoozedUntil = Instant{kNow.secondsSince1970 + 3600};
    threads << conversation("c", {future});

    Message past = message(kInboxChannelB, "Di", "Woke", 400);
    past.snoozedUntil = Instant{kNow.secondsSince1970 - 3600};
    threads << conversation("d", {past});

    // The snooze lies in the future but sits on the message 900 seconds old, under one 500 seconds
    // old. Just the newest message's snooze counts, so "e" stays in the normal list and out of the
    // snoozed one.
    Message older = message(kInboxChannelA, "Eve", "Older", 900);
    older.snoozedUntil = Instant{kNow.secondsSince1970 + 3600};
    threads << conversation("e", {older, message(kInboxChannelA, "Eve", "Newer", 500)});

    // "Zoë" with a combining diaeresis.
    threads << conversation(
        "f", {message(kInboxChannelB, QStringLiteral("Zoe\u0308"), "Lunch", 600, false)});

    // This thread has no messages at all. Favourite, read state, priority, obligation and channel
    // can be learned from the row only, which is how the table proves that the row is consulted.
    Thread row;
    row.id = QUuid::createUuid();
    row.channelId = kInboxChannelA;
    row.subject = QStringLiteral("Board");
    row.hasFavorited = true;
    row.isAllRead = true;
    row.priority = Message::Priority::high;
    row.obligationStatus = ObligationStatus::needsReply;
    row.channel = channel(kInboxChannelA, "Work", "mail");
    MessageThread rowOnly;
    rowOnly.id = QStringLiteral("g");
    rowOnly.threadRow = row;
    threads << rowOnly;

    // "Renée", precomposed.
    Message renee = message(kInboxChannelA, QStringLiteral("Ren\u00e9e"), "Plans", 700);
    renee.isFavorited = true;
    threads << conversation("h", {renee});
    return threads;
}

// The result follows the order of `keys`, not of `all`, and a key named twice gives the thread
// twice. Each key has to exist in `all`, because the found iterator is dereferenced directly.
QList<MessageThread> pick(const QList<MessageThread>& all, const QString& keys) {
    QList<MessageThread> picked;
    // Splitting an empty string would otherwise give one empty part, which would then be looked up
    // as a key. Skipping it makes "" mean no threads.
    for (const QString& key : keys.split(',', Qt::SkipEmptyParts)) {
        picked << *std::ranges::find_if(all,
                                        [&key](const MessageThread& t) { return t.id == key; });
    }
    return picked;
}

// Keeps the list's order, so comparing two such strings checks the sorting as well as the
// membership.
QString keysOf(const QList<MessageThread>& threads) {
    QStringList keys;
    for (const MessageThread& t : threads) {
        keys << t.id;
    }
    return keys.join(',');
}

QSet<QString> keySet(const QString& keys) {
    const QStringList list = keys.split(',', Qt::SkipEmptyParts);
    return {list.begin(), list.end()};
}

// A QSet has no defined iteration order. Sorting first makes the joined text comparable with a
// literal.
QString sortedKeys(const QSet<QString>& keys) {
    QStringList list(keys.begin(), keys.end());
    list.sort();
    return list.join(',');
}

// Has a summary message but no loaded messages and no row. All of these are equally old, so they
// can be told apart by id alone.
MessageThread summaryThread(const QString& id) {
    MessageThread t;
    t.id = id;
    Message m = message(kInboxChannelA, "S", id, 10);
    t.summaryMessage = m;
    return t;
}

// Ids count up from the prefix: three threads are "t0", "t1", "t2". Tests give an early answer the
// prefix "e", so the keys on screen tell which read they came from. The count matters against the
// page limit of 100: 100 threads fill the page and 37 leave it short.
QList<MessageThread> summaryThreads(int count, const QString& prefix = "t") {
    QList<MessageThread> threads;
    for (int i = 0; i < count; ++i) {
        threads << summaryThread(prefix + QString::number(i));
    }
    return threads;
}

// A conversation as the thread query lists it: its stored row (channel A unless given, the
// conversation "c<n>", its latest message `age` seconds ago) and its newest message, which
// names `root` as the mail conversation it answers when given.
MessageThread listed(int n, double age, const QUuid& channel = kInboxChannelA,
                     const QString& root = {}) {
    Thread row;
    // The row id is built from `n`, padded to twelve decimal digits, so 3 ends in 000000000003.
    // Calling again with the same `n` and another age gives the same conversation at another time,
    // and ids sort in the order of `n`, which the test of equal times relies on.
    row.id =
        QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
    row.channelId = channel;
    row.externalId = QStringLiteral("c%1").arg(n);
    row.latestMessageAt = Instant{kNow.secondsSince1970 - age};
    Message newest = message(channel, "S", QStringLiteral("subject %1").arg(n), age);
    newest.threadId = row.externalId;
    if (!root.isEmpty()) {
        newest.metadata = AnyMap{{QStringLiteral("references"), AnyCodable(QJsonValue(root))}};
    }
    MessageThread t;
    t.id = uuidLower(row.id);
    t.conversationExternalId = *row.externalId;
    t.summaryMessage = newest;
    // Starts with the thread's own key alone. A second key marks a thread that already stands for
    // several mirrored conversations, as one merge case adds by hand.
    t.mirrorConversationKeys = {AccountThreadKey::forThread(row)};
    t.threadRow = row;
    return t;
}

// A change naming the conversations `touched` (by their rows), with `fresh` as the rows they
// have in the inbox now, each with its summary unless listed in `unsummarized`.
InboxThreadChange changeOf(const QList<MessageThread>& touched, const QList<MessageThread>& fresh,
                           const QList<MessageThread>& unsummarized = {}) {
    InboxThreadChange change;
    // The keys of fresh and unsummarized threads are added to `touched` here, so callers pass in
    // the first argument just the conversations that left. changeOf({a}, {}) touches `a` and
    // brings no row for it, which means it is no longer in the inbox. Every thread passed in needs
    // a stored row, since it is dereferenced.
    for (const MessageThread& t : touched + fresh + unsummarized) {
        change.touched.insert(AccountThreadKey::forThread(*t.threadRow));
    }
    for (const MessageThread& t : fresh) {
        change.rows << *t.threadRow;
        change.summaries.insert(t.threadRow->id, t);
    }
    for (const MessageThread& t : unsummarized) {
        change.rows << *t.threadRow;
    }
    return change;
}

// Reads that the test answers by hand, in request order.
struct FakeData final : InboxDataSource {
    // Each thread read adds its scope here, whether asked as a query or as a read ahead. The size
    // is thus the number of page reads so far, and the entries show what each one asked for.
    QList<ThreadsQueryScope> threadScopes;
    // Holds one callback, so a later query replaces an unanswered one. A test that wants to answer
    // an earlier read late has to move its callback out first.
    std::function<void(QList<MessageThread>)> pendingThreads;
    QList<MessagesQueryScope> messageScopes;
    std::function<void(QList<Message>)> pendingMessages;
    InboxThreadCounts counts;

    void queryInboxThreads(const ThreadsQueryScope& scope,
                           std::function<void(QList<MessageThread>)> done) override {
        threadScopes << scope;
        pendingThreads = std::move(done);
    }
    void queryMessages(const MessagesQueryScope& scope,
                       std::function<void(QList<Message>)> done) override {
        messageScopes << scope;
        pendingMessages = std::move(done);
    }
    // Answered within the call from whatever `counts` holds at that moment. Tests set `counts` and
    // then ask the controller to refresh, with nothing to finish by hand.
    void queryInboxHeaderCounts(std::function<void(InboxThreadCounts)> done) override {
        done(counts);
    }
    void channels(std::function<void(QList<Channel>)> done) override { done({}); }
    void connections(std::function<void(QList<Connection>)> done) override { done({}); }

    // When set, changes from sync that name their messages are handed on through `changed`.
    bool handsOn = false;
    std::function<void(const InboxThreadChange&)> changed;
    // The answer depends on `handsOn` at the time of the call, and the callback is kept only when
    // it is true. Tests therefore set the flag before they show the screen and call `changed`
    // afterwards.
    bool followThreadChanges(QObject* /*context*/,
                             std::function<void(const InboxThreadChange&)> follow) override {
        if (handsOn) {
            changed = std::move(follow);
        }
        return handsOn;
    }
    // Claims a change only if the user did not cause it and it names at least one message. A
    // change claimed here is not read by the list itself; one without ids, with an empty set or
    // from the user returns false and leads to a page read.
    [[nodiscard]] bool handsOnChange(const ChangeNotification& n) const override {
        const auto ids = uuidSet(n, changes::touchedIdsKey);
        return handsOn && !isUserOriginated(n) && ids && !ids->isEmpty();
    }

    // When set, the first page is read ahead as a future the test finishes.
    bool readsAhead = false;
    std::shared_ptr<QPromise<QList<MessageThread>>> ahead;
    // When off, it returns a default-constructed future and records no scope, and the controller
    // asks through queryInboxThreads instead. When on, the promise is kept in `ahead`, so the
    // future stays unfinished until the test adds a result and finishes it.
    QFuture<QList<MessageThread>> inboxThreadsAhead(const ThreadsQueryScope& scope) override {
        if (!readsAhead) {
            return {};
        }
        threadScopes << scope;
        ahead = std::make_shared<QPromise<QList<MessageThread>>>();
        ahead->start();
        return ahead->future();
    }
};

// Snoozes wait for the test to report success or failure, which lets it look at the screen while a
// write is running. Status and read changes succeed at once, inside the call.
struct FakeActions final : InboxMessageActions {
    QList<QList<Message>> snoozed;
    // Callbacks in request order, so takeFirst() answers the oldest open snooze. The messages in
    // `snoozed` stay after the answer, as the record of what was written.
    QList<std::function<void(bool)>> pending;

    void snooze(const QList<Message>& messages, Instant /*until*/,
                std::function<void(bool)> done) override {
        snoozed << messages;
        pending << std::move(done);
    }
    void changeStatus(const QList<Message>& /*messages*/, Message::Status /*to*/,
                      const QString& /*verb*/, std::function<void(bool)> done) override {
        done(true);
    }
    void markRead(const QList<Message>& /*messages*/, bool /*read*/,
                  std::function<void(bool)> done) override {
        done(true);
    }
};

// Everything one controller needs, with the order of the members mattering. They are built from
// top to bottom and destroyed in reverse, so `inbox` is last: it goes before the change centre and
// the clock, whose addresses its options hold.
struct Fixture {
    ChangeCenter center;
    ManualScheduler clock;
    std::shared_ptr<FakeData> data = std::make_shared<FakeData>();
    std::shared_ptr<FakeActions> actions = std::make_shared<FakeActions>();
    std::shared_ptr<testing::RecordingInboxNavigation> navigation =
        std::make_shared<testing::RecordingInboxNavigation>();
    // These two are references into the navigation recorder and so must be declared after it. They
    // show the latest recorded selections and opened rows without going through the pointer.
    QList<QSet<QString>>& mirrored = navigation->mirrored;
    QList<QString>& opened = navigation->opened;
    std::unique_ptr<InboxController> inbox;

    // `readsAhead` is an argument because the controller asks for its first page in its own
    // constructor. Setting the flag on the data afterwards would come too late to affect that
    // read.
    explicit Fixture(const MessageFilter& initial = {}, bool readsAhead = false) {
        data->readsAhead = readsAhead;
        InboxController::Options options;
        options.data = data;
        options.actions = actions;
        options.now = [] { return kNow; };
        options.queryOptions = {&center, &clock};
        options.navigation = navigation;
        inbox = std::make_unique<InboxController>(std::move(options), initial);
    }

    // Runs the loads that are due now.
    void settle() { clock.advanceTo(clock.now()); }
    // Moves the clock on by `d`, running what falls due.
    void wait(milliseconds d) { clock.advanceTo(clock.now() + d); }
    // Posts a change of the messages and lets its observers' queued calls run.
    void postMessagesChange(const QVariantMap& info) {
        center.post({changes::messagesUpdated, info, {}});
        QCoreApplication::processEvents();
    }

    // Settles first so that a load that is due gets asked for and leaves its callback, then
    // answers it and runs what the answer scheduled. The slot is emptied before the callback runs,
    // so a read asked for from inside it is kept, and a second call without a new read fails. A
    // failing QVERIFY leaves only this helper; the calling test goes on.
    void finishThreads(const QList<MessageThread>& threads) {
        settle();
        QVERIFY(data->pendingThreads);
        std::exchange(data->pendingThreads, nullptr)(threads);
        settle();
    }

    // Trash is loaded as messages, not threads. Each message gets its own threadId, so 150
    // messages make 150 conversations, and the number is what the controller weighs against the
    // page limit to tell whether more can follow.
    void finishTrash(qsizetype messages) {
        settle();
        QVERIFY(data->pendingMessages);
        QList<Message> trashed;
        for (qsizetype i = 0; i < messages; ++i) {
            Message m = message(kInboxChannelA, "T", "gone", double(i));
            m.threadId = QString::number(i);
            trashed << m;
        }
        std::exchange(data->pendingMessages, nullptr)(trashed);
        settle();
    }

    // Answers the read the constructor asked for, which the first load takes over. After this a
    // test starts with one recorded scope, not two.
    void showWith(const QList<MessageThread>& threads) {
        inbox->show();
        finishThreads(threads);
        settle();
    }
};

MessageFilter trash() {
    return {MessageFilter::Trash{}};
}
MessageFilter unread() {
    return {MessageFilter::Unread{}};
}
// The name and capability are the same whichever id is given; the scope checks in the tests look
// at the id alone.
MessageFilter ofChannel(const QUuid& id) {
    return {MessageFilter::OfChannel{channel(id, "Work", "mail")}};
}

}  // namespace

// Each private slot is a test, and a slot ending in _data fills the rows for the slot of the same
// name without the suffix. The class has no fields, so tests share nothing but the process-wide
// QSettings that one of them touches.
class InboxControllerTest : public QObject {
    Q_OBJECT

  private slots:
    // A change read by the data source, merged into a loaded page, gives the page a read would
    // give; where it cannot be sure of that, it asks for the read.
    void aChangeMergesIntoThePageAsAReadWouldGiveIt() {
        // The second number is the age, so the usual page reads a, b, c from newest to oldest at
        // 100, 200 and 300 seconds. The rows below are aged to land above it (50), inside it (150)
        // or under it (400).
        const MessageThread a = listed(1, 100);
        const MessageThread b = listed(2, 200);
        const MessageThread c = listed(3, 300);
        const MessageThread newest = listed(4, 50);
        const MessageThread between = listed(5, 150);
        const MessageThread oldest = listed(6, 400);
        // Same `n` as `a` and `b`, hence the same row id and conversation key, but newer. The
        // merge has to replace the listed copy instead of adding a second one.
        const MessageThread aNewer = listed(1, 10);
        const MessageThread bNewer = listed(2, 20);
        const MessageThread otherChannel = listed(7, 10, kInboxChannelB);
        // Two conversations of one mail conversation in two accounts.
        const MessageThread mine = listed(8, 100, kInboxChannelA, "<root@example.com>");
        // Names the same root message as `mine` but lies in another channel. A page over all
        // channels would show the two as one conversation, while a page of channel A doesn't
        // contain this one.
        const MessageThread mirror = listed(9, 10, kInboxChannelB, "<root@example.com>");
        MessageThread mergedMirrors = listed(10, 100);
        mergedMirrors.mirrorConversationKeys << AccountThreadKey{kInboxChannelB, "c11"};
        const MessageThread sameTime = listed(0, 100);  // ranks before `a` by its id

        ThreadsQueryScope all;
        all.limit = 100;
        // A page with fewer rows than its limit shows everything there is, so the merge may add
        // and remove freely. With the limit at 3 and three rows listed, more rows may lie beyond
        // the last one, and the page alone cannot say which comes next.
        ThreadsQueryScope full = all;
        full.limit = 3;
        ThreadsQueryScope channelA = all;
        channelA.channelId = kInboxChannelA;
        // Narrowed to channel A and to a label as well. The new row used with it is of channel A,
        // so the label alone is what forces the read.
        ThreadsQueryScope label = channelA;
        label.labelExternalId = QStringLiteral("Work");
        InboxThreadChange incomplete = changeOf({}, {newest});
        incomplete.complete = false;

        struct Case {
            const char* name;
            QList<MessageThread> page;
            InboxThreadChange change;
            ThreadsQueryScope scope;
            // None: the page is read again.
            std::optional<QList<MessageThread>> expected;
        };
        // How the full page cases work out, with limit 3 and a, b, c listed: if `b` leaves, two
        // rows remain and the fourth is unknown, so a read is needed. If `between` comes at 150,
        // four rows are known and `c` at 300 drops out. Rows at 400 and 500 lie beyond `c` and
        // change nothing, which is why the one at 500 may lack its summary, while a row that has
        // to be placed on the page may not.
        const std::vector<Case> cases = {
            {"a new conversation goes on top",
             {a, b},
             changeOf({}, {newest}),
             all,
             QList{newest, a, b}},
            {"a listed one that got newer moves up",
             {a, b, c},
             changeOf({}, {bNewer}),
             all,
             QList{bNewer, a, c}},
            {"one that left leaves a short page", {a, b}, changeOf({a}, {}), all, QList{b}},
            {"one that left a full page needs the row after it",
             {a, b, c},
             changeOf({b}, {}),
             full,
             std::nullopt},
            {"one that moved within a full page stays in it",
             {a, b, c},
             changeOf({}, {aNewer}),
             full,
             QList{aNewer, b, c}},
            {"a new one in a full page pushes its last row out",
             {a, b, c},
             changeOf({}, {between}),
             full,
             QList{a, between, b}},
            {"one below a full page's last row stays beyond it, summary or not",
             {a, b, c},
             changeOf({}, {oldest}, {listed(12, 500)}),
             full,
             QList{a, b, c}},
            {"the same time ranks by row id",
             {a, b},
             changeOf({}, {sameTime}),
             all,
             QList{sameTime, a, b}},
            {"another channel's row stays out of a channel's page",
             {a, b},
             changeOf({}, {otherChannel}),
             channelA,
             QList{a, b}},
            {"a row to place without its summary",
             {a, b},
             changeOf({}, {}, {newest}),
             all,
             std::nullopt},
            {"an incomplete change", {a, b}, incomplete, all, std::nullopt},
            {"a label's page", {a, b}, changeOf({}, {newest}), label, std::nullopt},
            {"a mirror of a listed conversation",
             {mine, b},
             changeOf({}, {mirror}),
             all,
             std::nullopt},
            {"the same mirror in one channel's page",
             {mine, b},
             changeOf({}, {mirror}),
             channelA,
             QList{mine, b}},
            {"a listed conversation merged with its mirrors",
             {mergedMirrors, b},
             changeOf({}, {newest}),
             all,
             std::nullopt},
        };
        for (const Case& test : cases) {
            const auto merged = mergeThreadChange(test.page, test.change, test.scope);
            // Compares whether there is a result before looking into it, so the dereferences below
            // are reached only when both sides have a list.
            QVERIFY2(merged.has_value() == test.expected.has_value(), test.name);
            if (merged) {
                QVERIFY2(keysOf(*merged) == keysOf(*test.expected),
                         qPrintable(QString::fromUtf8(test.name) + QStringLiteral(": ") +
                                    keysOf(*merged)));
                // Matching keys are not enough. `a` and `aNewer` have the same id, so a merge that
                // moved the row but kept the old copy would pass the check above; comparing row
                // and summary catches it.
                for (qsizetype i = 0; i < merged->size(); ++i) {
                    QVERIFY2((*merged)[i].threadRow == (*test.expected)[i].threadRow, test.name);
                    QVERIFY2((*merged)[i].summaryMessage == (*test.expected)[i].summaryMessage,
                             test.name);
                }
            }
        }
    }

    // A change from sync that the source hands on is merged at once, without reading the page;
    // the other changes, and a handed-on change the merge cannot place, read it after the
    // quiet period as before.
    void aHandedOnChangeIsMergedWithoutAPageRead() {
        Fixture f;
        // Has to be set before the screen shows, since the fake stores the follower only while the
        // flag is on.
        f.data->handsOn = true;
        const QList<MessageThread> page{listed(1, 100), listed(2, 200)};
        f.showWith(page);
        QVERIFY(f.data->changed);
        // The baseline for all later counts in this test. Each "reads + n" below is the number of
        // page reads caused since the screen was first filled.
        const qsizetype reads = f.data->threadScopes.size();
        QSignalSpy results(f.inbox.get(), &InboxController::threadListResultChanged);

        // Origin sync and one id meet every condition of handsOnChange. The id belongs to no
        // listed message, because only its presence decides who handles the change.
        const QVariantMap sync{
            {changes::originKey, changes::originSync},
            {changes::touchedIdsKey, QVariant::fromValue(QSet<QUuid>{QUuid::createUuid()})}};
        f.postMessagesChange(sync);
        // Waiting out the quiet period proves that no read was merely delayed. The list leaves
        // this change to the source, and nothing moves until `changed` is called.
        f.wait(LiveQueryBase::kQuietPeriod);
        QCOMPARE(f.data->threadScopes.size(), reads);
        const MessageThread arrived = listed(3, 10);
        // Merged inside the call: the row aged 10 seconds stands on top before the clock moves,
        // with one signal for the whole change. The wait afterwards checks that the merge did not
        // schedule a read as well.
        f.data->changed(changeOf({}, {arrived}));
        QCOMPARE(keysOf(f.inbox->threadListResult()), keysOf({arrived, page[0], page[1]}));
        QCOMPARE(results.size(), 1);
        QCOMPARE(f.inbox->visibleKeys().front(), arrived.id);
        f.wait(LiveQueryBase::kQuietPeriod);
        QCOMPARE(f.data->threadScopes.size(), reads);

        // A change without ids is read as before.
        f.postMessagesChange({{changes::originKey, changes::originSync}});
        f.wait(LiveQueryBase::kQuietPeriod);
        QCOMPARE(f.data->threadScopes.size(), reads + 1);
        f.finishThreads({arrived, page[0], page[1]});

        // One that cannot be merged, too, and one that comes while that read runs.
        InboxThreadChange unknown;
        // An incomplete change does not say everything that happened, so it cannot be merged. The
        // count stays the same at first and rises only after the quiet period, as it does for an
        // ordinary change.
        unknown.complete = false;
        f.data->changed(unknown);
        QCOMPARE(f.data->threadScopes.size(), reads + 1);
        f.wait(LiveQueryBase::kQuietPeriod);
        QCOMPARE(f.data->threadScopes.size(), reads + 2);
        // The read asked for just above is still unanswered, and its answer may or may not know
        // about this change. The change is therefore neither merged nor dropped: the list stays as
        // it was, and one more read follows after the running one has finished.
        f.data->changed(changeOf({}, {listed(4, 5)}));
        QCOMPARE(keysOf(f.inbox->threadListResult()), keysOf({arrived, page[0], page[1]}));
        f.finishThreads({arrived, page[0], page[1]});
        f.wait(LiveQueryBase::kQuietPeriod);
        QCOMPARE(f.data->threadScopes.size(), reads + 3);
        f.finishThreads({arrived, page[0], page[1]});

        // Taken from the controller, the list reads every change itself again.
        const InboxController::KeptThreadList kept = f.inbox->takeThreadList();
        // The very change that cost no read at the start of this test costs one now, because the
        // controller no longer follows changes on behalf of the list.
        f.postMessagesChange(sync);
        f.wait(LiveQueryBase::kQuietPeriod);
        QCOMPARE(f.data->threadScopes.size(), reads + 4);
        f.finishThreads({arrived, page[0], page[1]});
    }

    // A row hidden for a write stays hidden until a page read after the write comes: a change
    // that arrives meanwhile is read, not merged.
    void aChangeDuringAWriteReadsThePage() {
        Fixture f;
        f.data->handsOn = true;
        const QList<MessageThread> page{listed(1, 100), listed(2, 200)};
        f.showWith(page);
        // Hides the row at once, while the write is still waiting in the fake for its answer.
        f.inbox->snoozeThreads({page[0].id}, Instant{kNow.secondsSince1970 + 60});
        QCOMPARE(f.inbox->hiddenThreadIds(), QSet<QString>{page[0].id});
        f.actions->pending.takeFirst()(true);
        const qsizetype reads = f.data->threadScopes.size();
        // The write has succeeded, but no page has been read since. The new row is not put into
        // the list, which would count as a result without being a read, and the hidden row stays
        // hidden until the quiet period brings a real one.
        f.data->changed(changeOf({}, {listed(3, 10)}));
        QCOMPARE(keysOf(f.inbox->threadListResult()), keysOf(page));
        QCOMPARE(f.inbox->hiddenThreadIds(), QSet<QString>{page[0].id});
        f.wait(LiveQueryBase::kQuietPeriod);
        QCOMPARE(f.data->threadScopes.size(), reads + 1);
        // This answer was asked for after the write ended and no longer holds the snoozed row, so
        // hiding it has done its work and the id is released.
        f.finishThreads({listed(3, 10), page[1]});
        QVERIFY(f.inbox->hiddenThreadIds().isEmpty());
    }
    void visibleThreadsTable_data() {
        // Threads are given as comma-joined keys of eightThreads(), both going in and coming out.
        // An empty `accounts` set means no narrowing by account, and `corpus` counts only when
        // `indexReady` is true and the text is not empty.
        QTest::addColumn<MessageFilter>("filter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("indexReady");
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<QSet<QUuid>>("accounts");
        QTest::addColumn<QString>("corpus");
        QTest::addColumn<QString>("expected");
        const MessageFilter all;
        const QSet<QUuid> any;
        Capability chat;
        chat.id = kCapChat;
        chat.slug = QStringLiteral("chat");
        // Its id is found on no thread. It matches through the slug "mail", which equals the
        // capability of the channel on the row of "g".
        Capability mailSlug;
        mailSlug.id = kCapMail;
        mailSlug.slug = QStringLiteral("mail");
        const MessageFilter priority{MessageFilter::Priority{}};
        const MessageFilter needsReply{MessageFilter::OfObligation{ObligationStatus::needsReply}};
        const MessageFilter snoozed{MessageFilter::Snoozed{}};
        const MessageFilter labelled{
            MessageFilter::OfChannelLabel{channel(kInboxChannelA, "Work", "mail"), MessageLabel{}}};

        // Favourites b, g and h lead and the others follow, each group in the order of the input.
        // "c" is left out because its snooze ends an hour from now, while the one on "d" ended an
        // hour ago.
        QTest::newRow("all: favourites first, future snooze gone, past one back")
            << all << "" << false << "" << any << ""
            << "b,g,h,a,d,e,f";
        QTest::newRow("snoozed: only a future snooze of the newest message")
            << snoozed << "" << false << "" << any << ""
            << "c";
        QTest::newRow("unread: row-only thread all read is dropped")
            << unread() << "" << false << "" << any << ""
            << "a,f";
        QTest::newRow("priority: the row decides") << priority << "" << false << "" << any << ""
                                                   << "g";
        QTest::newRow("obligation: the row decides") << needsReply << "" << false << "" << any << ""
                                                     << "g";
        // "g" is in channel A by its row; h, a and e by their messages. "c" belongs to the channel
        // too but is still snoozed, so choosing a channel does not bring snoozed threads back.
        QTest::newRow("channel: row or messages")
            << ofChannel(kInboxChannelA) << "" << false << "" << any << ""
            << "g,h,a,e";
        QTest::newRow("channel label: the row only") << labelled << "" << false << "" << any << ""
                                                     << "g";
        QTest::newRow("capability by message source")
            << MessageFilter{MessageFilter::OfCapability{chat}} << "" << false << "" << any << ""
            << "b";
        QTest::newRow("capability by the row channel's slug")
            << MessageFilter{MessageFilter::OfCapability{mailSlug}} << "" << false << "" << any
            << ""
            << "g";
        QTest::newRow("source") << MessageFilter{MessageFilter::OfSource{sourceS()}} << "" << false
                                << "" << any << ""
                                << "b";
        QTest::newRow("accounts: one channel")
            << all << "" << false << "" << QSet<QUuid>{kInboxChannelB} << ""
            << "b,d,f";
        // The account set may hold source ids as well as channel ids. Only the message of "b"
        // carries source S.
        QTest::newRow("accounts: a source id")
            << all << "" << false << "" << QSet<QUuid>{kSourceS} << ""
            << "b";
        QTest::newRow("hidden keys") << all << "" << false << "b,g" << any << ""
                                     << "h,a,d,e,f";
        // The query has the single character ë while the sender is stored as e plus a combining
        // mark. Both sides must be brought to one form before comparing, or the two spellings
        // would not meet.
        QTest::newRow("composed query finds a decomposed name")
            << all << QStringLiteral("zo\u00eb") << false << "" << any << ""
            << "f";
        QTest::newRow("capitals match")
            << all << QStringLiteral("ZO\u00cb") << false << "" << any << ""
            << "f";
        QTest::newRow("without the accent: no match") << all << "zoe" << false << "" << any << ""
                                                      << "";
        // The text may match anywhere in a name: "ené" is found inside "Renée". The next row
        // spells the same query with a combining accent, so the query has to be composed as well,
        // not just the names.
        QTest::newRow("middle of a composed name")
            << all << QStringLiteral("en\u00e9") << false << "" << any << ""
            << "h";
        QTest::newRow("decomposed query finds a composed name")
            << all << QStringLiteral("ene\u0301") << false << "" << any << ""
            << "h";
        // "Quarterly report" is the only title with a space in it. If the blank were trimmed the
        // text would be empty and the whole list would come back.
        QTest::newRow("a blank is searched as written") << all << " " << false << "" << any << ""
                                                        << "a";
        // With the index ready its results are taken as given: no thread contains "x", yet they
        // are shown, and in the index's order f, a without favourites first. "c" still drops out
        // for its snooze.
        QTest::newRow("ready index: corpus results, snooze still narrows")
            << all << "x" << true << "" << any << "c,f,a"
            << "f,a";
        // Starting from c, f, a, b, the hidden key takes out "f" and the account set takes out
        // "b", which is in channel B. "c" stays although it is snoozed, because trash does not
        // look at snoozes.
        QTest::newRow("ready index under trash: corpus, hidden and accounts only")
            << trash() << "x" << true << "f" << QSet<QUuid>{kInboxChannelA} << "c,f,a,b"
            << "c,a";
        // The index is ready and still holds a result, but with no search text the thread list is
        // used instead.
        QTest::newRow("empty text never reads stale corpus results")
            << all << "" << true << "" << any << "c"
            << "b,g,h,a,d,e,f";
        QTest::newRow("trash page, no snooze narrowing")
            << trash() << "" << false << "" << any << ""
            << "c,a";
    }

    void visibleThreadsTable() {
        QFETCH(MessageFilter, filter);
        QFETCH(QString, text);
        QFETCH(bool, indexReady);
        QFETCH(QString, hidden);
        QFETCH(QSet<QUuid>, accounts);
        QFETCH(QString, corpus);
        QFETCH(QString, expected);
        // The page, the trash and the corpus are all taken from this one list, so a key means the
        // same thread wherever it turns up.
        const QList<MessageThread> all = eightThreads();
        VisibleThreadsInput input;
        input.debouncedSearchText = text;
        input.corpusSearchIndexReady = indexReady;
        input.corpusSearchThreads = pick(all, corpus);
        input.selectedFilter = filter;
        input.threadListResult = all;
        input.trashThreads = pick(all, "c,a");
        input.hiddenThreadIds = keySet(hidden);
        input.accountFilter = accounts;
        input.now = kNow;
        QCOMPARE(keysOf(visibleThreads(input)), expected);
    }

    void aRepeatedKeyKeepsItsFirstPlace() {
        // "a" comes twice in the input. The second one is dropped and the first stays where it is,
        // so a key appears once in the visible list.
        VisibleThreadsInput input;
        input.threadListResult = pick(eightThreads(), "a,d,a");
        input.now = kNow;
        QCOMPARE(keysOf(visibleThreads(input)), QStringLiteral("a,d"));
    }

    // Each step: s = Shift, c = Ctrl, b = both, p = plain, then the key.
    void selectionSequences_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("anchor");
        // Traced for "c:r3 s:r7 s:r1": Ctrl makes r3 the anchor, Shift selects r3 to r7, and the
        // second Shift selects r1 to r3. Each range replaces the one before it and runs from the
        // same anchor, in either direction.
        QTest::newRow("shift without anchor") << "s:r4"
                                              << "r4"
                                              << "r4";
        QTest::newRow("ctrl then shift, then shift back past the anchor") << "c:r3 s:r7 s:r1"
                                                                          << "r1,r2,r3"
                                                                          << "r3";
        // After the plain click the range begins at r5, and the earlier anchor r3 has no more
        // effect.
        QTest::newRow("plain click drops the anchor") << "c:r3 p:r5 s:r6"
                                                      << "r5,r6"
                                                      << "r5";
        QTest::newRow("range replaces toggles") << "c:r2 c:r5 s:r8"
                                                << "r5,r6,r7,r8"
                                                << "r5";
        // The second Ctrl click takes r4 out of the selection but leaves it as the anchor, so the
        // Shift click ranges from r4 and selects it again.
        QTest::newRow("deselect keeps the anchor") << "c:r4 c:r4 s:r6"
                                                   << "r4,r5,r6"
                                                   << "r4";
        QTest::newRow("shift on the anchor itself") << "c:r2 s:r2"
                                                    << "r2"
                                                    << "r2";
        // "gone" is not among the ordered rows, so no range can be formed from it. Shift then
        // drops it and selects r5 alone, while Shift with Ctrl in the next row keeps it and adds
        // r5; in both cases r5 becomes the new anchor.
        QTest::newRow("missing anchor: shift selects only the row") << "c:gone s:r5"
                                                                    << "r5"
                                                                    << "r5";
        QTest::newRow("missing anchor: shift+ctrl toggles") << "c:gone b:r5"
                                                            << "gone,r5"
                                                            << "r5";
        QTest::newRow("shift+ctrl with an anchor ranges") << "c:r1 b:r3"
                                                          << "r1,r2,r3"
                                                          << "r1";
    }

    void selectionSequences() {
        QFETCH(QString, script);
        QFETCH(QString, selected);
        QFETCH(QString, anchor);
        QList<QString> ordered;
        for (int i = 0; i < 10; ++i) {
            ordered << QStringLiteral("r%1").arg(i);
        }
        MultiSelection selection;
        for (const QString& step : script.split(' ')) {
            // A step is one letter, a colon and the key, so the key starts at position 2. "p" sets
            // neither modifier and "b" sets both.
            const QChar kind = step[0];
            selection.select(
                step.mid(2),
                {.shift = kind == 's' || kind == 'b', .command = kind == 'c' || kind == 'b'},
                ordered);
        }
        QCOMPARE(sortedKeys(selection.selected), selected);
        QCOMPARE(selection.anchor.value_or(QString()), anchor);
    }

    void clicksDriveTheSelectionAndOpenRows() {
        Fixture f;
        f.showWith(summaryThreads(5));
        f.inbox->clickRow("t1", {.command = true});
        // The flag acts like Shift: with t1 as the anchor from the click before, the range takes
        // in t2 and t3. No row is opened while modifiers are used.
        f.inbox->toggleRow("t3", true);
        QCOMPARE(sortedKeys(f.inbox->selection().selected), QStringLiteral("t1,t2,t3"));
        QCOMPARE(f.mirrored.last(), keySet("t1,t2,t3"));
        QVERIFY(f.opened.isEmpty());
        // On the controller a plain click opens the row and leaves nothing selected and no anchor.
        f.inbox->clickRow("t4", {});
        QVERIFY(f.inbox->selection().selected.isEmpty());
        QVERIFY(!f.inbox->selection().anchor);
        QCOMPARE(f.opened, QList<QString>{"t4"});
        // Keyboard extension from a focused row with nothing selected.
        f.inbox->extendSelection(QStringLiteral("t1"), QStringLiteral("t2"));
        QCOMPARE(sortedKeys(f.inbox->selection().selected), QStringLiteral("t1,t2"));
        QCOMPARE(*f.inbox->selection().anchor, QStringLiteral("t1"));
    }

    void matchingSelectionEndsWhenTheSelectionLeavesTheVisibleSet() {
        Fixture f;
        f.showWith(summaryThreads(3));
        // Ctrl on t0 and then Shift on t2 selects all three listed rows, the state in which the
        // matching flag is turned on.
        f.inbox->clickRow("t0", {.command = true});
        f.inbox->clickRow("t2", {.shift = true});
        f.inbox->setIsMatchingSelection(true);
        // Re-forming the same set keeps it.
        f.inbox->clickRow("t2", {.shift = true});
        QVERIFY(f.inbox->isMatchingSelection());
        // Takes t1 out again, so the selection no longer covers every visible row and the flag
        // falls. Clicking once more restores the full set, after which the test sets the flag by
        // hand to see clearSelection() end it too.
        f.inbox->clickRow("t1", {.command = true});
        QVERIFY(!f.inbox->isMatchingSelection());

        f.inbox->clickRow("t1", {.command = true});
        f.inbox->setIsMatchingSelection(true);
        f.inbox->clearSelection();
        QVERIFY(!f.inbox->isMatchingSelection());
    }

    void setUpState() {
        // The setting is on while the first two controllers are made and gone before the third.
        // The first still reports split sections afterwards, so the value is read once, at
        // construction. Removing it before the checks also keeps a failing check from leaving it
        // behind.
        QSettings().setValue(QStringLiteral("inboxSplitSections"), true);
        Fixture first;
        Fixture second(ofChannel(kInboxChannelB));
        QSettings().remove(QStringLiteral("inboxSplitSections"));
        Fixture third;
        const InboxController& inbox = *first.inbox;
        QVERIFY(std::holds_alternative<MessageFilter::All>(inbox.selectedFilter().selection));
        QVERIFY(inbox.selection() == MultiSelection{});
        QVERIFY(inbox.cursor() == InboxCursor{});
        QVERIFY(inbox.hiddenThreadIds().isEmpty());
        QCOMPARE(inbox.pageLimit(), 100);
        QVERIFY(!inbox.queriesCreated());
        QCOMPARE(inbox.scopedChannelLabelingMode(), QStringLiteral("labels"));
        QVERIFY(inbox.debouncedSearchText().isEmpty() && inbox.searchText().isEmpty());
        QVERIFY(first.inbox->splitInboxSections());
        QVERIFY(!third.inbox->splitInboxSections());
        // Each controller has its own owner for the triage context, so two screens can be told
        // apart.
        QVERIFY(first.inbox->triageContextOwner() != second.inbox->triageContextOwner());
        // The first load of a screen made for a channel is already narrowed to it.
        second.inbox->show();
        second.settle();
        QCOMPARE(second.data->threadScopes.size(), 1);
        QCOMPARE(second.data->threadScopes[0].channelId, kInboxChannelB);
        QCOMPARE(second.data->threadScopes[0].limit, 100);
        QVERIFY(
            std::holds_alternative<MessageFilter::All>(second.inbox->selectedFilter().selection));
    }

    // The first page is asked for as the screen is made, and the screen's first load takes
    // that answer, whether it came before the screen showed or comes after. A filter moved
    // before the screen first appears, or a change of the messages posted in between, makes
    // the first load ask again, under the filter the screen shows; the early answer then
    // changes nothing.
    void theFirstPageIsAskedForAsTheScreenIsMade_data() {
        // `queries` is the number of thread reads expected once the screen has appeared: 1 when
        // nothing came in between and the early read is used, 2 when a change or another filter
        // made it out of date.
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("answeredFirst");
        QTest::addColumn<qsizetype>("queries");
        QTest::newRow("answered, then shown") << "" << true << qsizetype(1);
        QTest::newRow("shown, then answered") << "" << false << qsizetype(1);
        QTest::newRow("messages changed, then shown") << "change" << false << qsizetype(2);
        QTest::newRow("answered, changed, shown") << "change" << true << qsizetype(2);
        QTest::newRow("filter moved, then shown") << "filter" << false << qsizetype(2);
        QTest::newRow("answered, filter moved, shown") << "filter" << true << qsizetype(2);
    }

    void theFirstPageIsAskedForAsTheScreenIsMade() {
        QFETCH(QString, between);
        QFETCH(bool, answeredFirst);
        QFETCH(qsizetype, queries);
        Fixture f;
        // The screen's queries do not exist yet, but the first page has already been asked for,
        // without a channel and with a limit of 100.
        QVERIFY(!f.inbox->queriesCreated());
        QCOMPARE(f.data->threadScopes.size(), 1);
        QVERIFY(!f.data->threadScopes[0].channelId);
        QCOMPARE(f.data->threadScopes[0].limit, 100);
        // Moves the callback out of the fake. A second read would otherwise overwrite it, and the
        // rows that answer the early read late could not be played.
        auto early = std::exchange(f.data->pendingThreads, nullptr);
        QVERIFY(early);
        if (answeredFirst) {
            early(summaryThreads(2, "e"));
        }
        if (between == "change") {
            f.center.post({changes::messagesUpdated, {}, {}});
        } else if (between == "filter") {
            f.inbox->setInitialFilter(ofChannel(kInboxChannelA));
        }
        f.inbox->appear();
        f.settle();
        QCOMPARE(f.data->threadScopes.size(), queries);
        if (queries == 1) {
            // If the answer was there first, the list has it as soon as the screen appears. If
            // not, it shows as loading and waits for the early read instead of starting its own.
            QCOMPARE(f.inbox->threadList()->isLoading(), !answeredFirst);
            if (!answeredFirst) {
                early(summaryThreads(2, "e"));
                f.settle();
            }
            QCOMPARE(keysOf(f.inbox->threadListResult()), QStringLiteral("e0,e1"));
        } else {
            // The second read follows what the screen shows now. Only the moved filter narrows it
            // to a channel; after a change of the messages it still has none, compared here as the
            // null id.
            QCOMPARE(f.data->threadScopes[1].channelId.value_or(QUuid()),
                     between == "filter" ? kInboxChannelA : QUuid());
            if (!answeredFirst) {
                early(summaryThreads(2, "e"));
                f.settle();
            }
            // The early answer has arrived by now in every variant that gets here, and none of it
            // shows: the list is empty and still loading until the second read is answered.
            QVERIFY(f.inbox->threadList()->isLoading());
            QVERIFY(f.inbox->threadListResult().isEmpty());
            f.finishThreads(summaryThreads(3));
            QCOMPARE(keysOf(f.inbox->threadListResult()), QStringLiteral("t0,t1,t2"));
            QCOMPARE(f.data->threadScopes.size(), queries);
        }
        QVERIFY(!f.inbox->threadList()->isLoading());
        f.inbox->disappear();
    }

    // A first page read ahead that has finished when the screen shows is its first load at
    // once, with no turn of the event loop; one still reading comes when it finishes, once.
    // A change of the messages in between makes the first load ask again.
    void aFirstPageReadAheadIsShownWithTheScreen_data() {
        QTest::addColumn<bool>("finishedFirst");
        QTest::addColumn<bool>("changed");
        QTest::newRow("finished, then shown") << true << false;
        QTest::newRow("shown, then finished") << false << false;
        QTest::newRow("finished, changed, shown") << true << true;
    }

    void aFirstPageReadAheadIsShownWithTheScreen() {
        QFETCH(bool, finishedFirst);
        QFETCH(bool, changed);
        Fixture f({}, true);
        QCOMPARE(f.data->threadScopes.size(), 1);
        // The future took the place of the ordinary query: the one scope came from the read ahead,
        // and no callback is waiting.
        QVERIFY(f.data->ahead && !f.data->pendingThreads);
        const auto finish = [&f] {
            f.data->ahead->addResult(summaryThreads(2, "e"));
            f.data->ahead->finish();
        };
        if (finishedFirst) {
            finish();
        }
        if (changed) {
            f.center.post({changes::messagesUpdated, {}, {}});
        }
        f.inbox->appear();
        f.settle();
        if (changed) {
            QCOMPARE(f.data->threadScopes.size(), 2);
            // Lets any queued delivery of the early result through before checking that it was
            // ignored, so the empty list does not just mean that it had not arrived yet.
            QCoreApplication::processEvents();
            QVERIFY(f.inbox->threadListResult().isEmpty());
            f.finishThreads(summaryThreads(3));
            QCOMPARE(keysOf(f.inbox->threadListResult()), QStringLiteral("t0,t1,t2"));
        } else {
            // Checked before the event loop turns. A finished future is already on screen here,
            // while an unfinished one leaves the list empty.
            QCOMPARE(keysOf(f.inbox->threadListResult()),
                     finishedFirst ? QStringLiteral("e0,e1") : QString());
            // Attached after the screen has appeared, so it counts later results only: none when
            // the finished page was already taken, and one when it finishes now. A page delivered
            // twice would raise the number.
            QSignalSpy results(f.inbox.get(), &InboxController::threadListResultChanged);
            if (!finishedFirst) {
                finish();
            }
            // The queued delivery comes now; of an answer already taken it changes nothing.
            QCoreApplication::processEvents();
            f.settle();
            QCOMPARE(keysOf(f.inbox->threadListResult()), QStringLiteral("e0,e1"));
            QCOMPARE(results.size(), finishedFirst ? 0 : 1);
            QCOMPARE(f.data->threadScopes.size(), 1);
        }
        QVERIFY(!f.inbox->threadList()->isLoading());
        f.inbox->disappear();
    }

    // An early answer that comes after its screen is gone is dropped.
    void anEarlyAnswerAfterTheScreenIsGoneIsDropped() {
        // There is nothing to compare in this test; the calls are the check. The fake outlives the
        // controller, so the callbacks run after the object that asked is destroyed, once before
        // the screen was ever shown and once after.
        Fixture f;
        auto early = std::exchange(f.data->pendingThreads, nullptr);
        f.inbox.reset();
        early(summaryThreads(2));
        Fixture shown;
        shown.inbox->show();
        shown.inbox.reset();
        std::exchange(shown.data->pendingThreads, nullptr)(summaryThreads(2));
    }

    void filtersMoveTheScopeAndQueryOnce() {
        Fixture f;
        f.showWith(summaryThreads(3));
        QCOMPARE(f.data->threadScopes.size(), 1);
        QSignalSpy filterChanges(f.inbox.get(), &InboxController::selectedFilterChanged);

        // Equal to the current filter, so no signal is sent.
        f.inbox->setSelectedFilter(MessageFilter{});
        QCOMPARE(filterChanges.size(), 0);
        // Unread narrows the rows already loaded. It signals a change but leaves the scope alone,
        // so the number of reads stays at one.
        f.inbox->setSelectedFilter(unread());
        f.settle();
        QCOMPARE(f.data->threadScopes.size(), 1);

        // A channel belongs to the scope of the query, so this filter does read again, starting
        // from the first page size of 100.
        f.inbox->applyFilter(ofChannel(kInboxChannelA));
        f.settle();
        QCOMPARE(filterChanges.size(), 2);
        QCOMPARE(f.data->threadScopes.size(), 2);
        QCOMPARE(f.data->threadScopes[1].channelId, kInboxChannelA);
        QCOMPARE(f.data->threadScopes[1].limit, 100);

        QSignalSpy accounts(f.inbox.get(), &InboxController::accountFilterChanged);
        f.inbox->setAccountFilter({kInboxChannelA});
        f.inbox->setAccountFilter({kInboxChannelA});
        QCOMPARE(accounts.size(), 1);
    }

    void trashChoiceKeepsHiddenRows() {
        Fixture f;
        f.showWith(summaryThreads(3));
        // Sets up hidden rows, a selection, a sweep of 12 and the matching flag, to see which of
        // them outlive the move to trash. Only the hidden rows do.
        f.inbox->hideThreads({"t1"});
        f.inbox->clickRow("t0", {.command = true});
        f.inbox->setMatchingSweep(InboxSweepScope{}, 12);
        f.inbox->setIsMatchingSelection(true);
        f.inbox->setSelectedFilter(trash());
        QVERIFY(f.inbox->selection().selected.isEmpty());
        QVERIFY(!f.inbox->matchingSweepScope());
        QCOMPARE(f.inbox->matchingSweepCount(), 0);
        QVERIFY(!f.inbox->isMatchingSelection());
        QCOMPARE(f.mirrored.last(), QSet<QString>{});
        QCOMPARE(f.inbox->hiddenThreadIds(), QSet<QString>{"t1"});
        f.settle();
        // Trash is read through the message query by status, over all channels and with the usual
        // first limit.
        QCOMPARE(f.data->messageScopes.last().status, QStringLiteral("deleted"));
        QCOMPARE(f.data->messageScopes.last().limit, 100);
        QVERIFY(!f.data->messageScopes.last().channelId);
        // Applying a filter clears them.
        f.inbox->applyFilter(MessageFilter{});
        QVERIFY(f.inbox->hiddenThreadIds().isEmpty());
    }

    void shortLoadIsAtEnd() {
        Fixture f;
        // 37 rows against a limit of 100 mean there is nothing more to fetch. Both ways of asking
        // for more, directly and by the last row appearing, then leave the limit and the number of
        // reads alone.
        f.showWith(summaryThreads(37));
        QVERIFY(f.inbox->reachedEnd());
        f.inbox->loadMore();
        f.inbox->rowAppeared(36, 37);
        f.settle();
        QCOMPARE(f.data->threadScopes.size(), 1);
        QCOMPARE(f.inbox->pageLimit(), 100);
    }

    void doubleLoadMoreRaisesOnce() {
        Fixture f;
        f.showWith(summaryThreads(100));
        QVERIFY(!f.inbox->reachedEnd());
        // Of 100 rows, index 89 asks for nothing and index 90 does, so loading starts when one of
        // the last ten rows appears.
        f.inbox->rowAppeared(89, 100);
        QVERIFY(!f.inbox->isLoadingMore());
        f.inbox->rowAppeared(90, 100);
        // The request from index 90 is still running, so neither this nor loadMore() raises the
        // limit again. It stands at 200; counting every call would have made it 400.
        f.inbox->rowAppeared(91, 100);
        f.inbox->loadMore();
        QVERIFY(f.inbox->isLoadingMore());
        QCOMPARE(f.inbox->pageLimit(), 200);
        // The second read asks for the whole list with the larger limit, not for the next part. It
        // returns 150, which is fewer than 200, so the end is reached.
        f.finishThreads(summaryThreads(150));
        QCOMPARE(f.data->threadScopes.size(), 2);
        QCOMPARE(f.data->threadScopes[1].limit, 200);
        QVERIFY(!f.inbox->isLoadingMore());
        QVERIFY(f.inbox->reachedEnd());
    }

    void threadLoadUnderTrashLeavesTrashPaging() {
        Fixture f;
        f.showWith(summaryThreads(5));
        // The trash page has a load of its own as soon as the screen shows, even while another
        // filter is chosen. It is answered here so that the next one belongs to the trash filter.
        f.finishTrash(0);  // the trash page's own first load
        f.inbox->setSelectedFilter(trash());
        f.finishTrash(100);
        QVERIFY(!f.inbox->reachedEnd());
        f.inbox->loadMore();
        QVERIFY(f.inbox->isLoadingMore());
        QCOMPARE(f.inbox->pageLimit(), 200);
        // A thread-list load of a few rows finishes meanwhile.
        f.inbox->threadList()->scheduleRefresh(true);
        // Five rows are far below the thread list's limit. If this load counted for the page on
        // screen, it would end the loading state and mark the end of the trash list, whose own
        // read is still open.
        f.finishThreads(summaryThreads(5));
        QVERIFY(f.inbox->isLoadingMore());
        QVERIFY(!f.inbox->reachedEnd());
        f.finishTrash(150);
        QCOMPARE(f.data->messageScopes.last().limit, 200);
        QVERIFY(!f.inbox->isLoadingMore());
        QVERIFY(f.inbox->reachedEnd());
    }

    // The header's pair as a screen reader hears it: conversations, with the singular for one.
    void headerCountsAsSpoken() {
        const struct {
            InboxThreadCounts counts;
            const char* spoken;
        } cases[] = {
            {{307, 40}, "307 conversations, 40 unread"},
            {{1, 1}, "1 conversation, 1 unread"},
            {{0, 0}, "0 conversations, 0 unread"},
        };
        for (const auto& c : cases) {
            Fixture f;
            f.showWith(summaryThreads(3));
            // Set after showing, because the counts are answered at once when asked for. The
            // refresh below is what picks up the new pair.
            f.data->counts = c.counts;
            f.inbox->refreshHeaderCounts();
            QCOMPARE(f.inbox->countsSpoken(), QString::fromLatin1(c.spoken));
        }
    }

    // With resting counts present, a narrowed header still counts the conversations listed and
    // those of them that count as unread: by their loaded messages when they have any, else by
    // their thread row, a conversation with neither counting as unread. Both numbers, and the
    // spoken pair, change source together.
    void narrowedHeaderCountsTheListedConversations() {
        const auto row = [](bool allRead) {
            Thread t;
            t.id = QUuid::createUuid();
            t.channelId = kInboxChannelA;
            t.isAllRead = allRead;
            return t;
        };
        const auto threadOf = [](const QString& id, QList<Message> messages,
                                 std::optional<Thread> threadRow) {
            MessageThread t = conversation(id, std::move(messages));
            t.threadRow = std::move(threadRow);
            return t;
        };
        // The archived message makes its conversation unread although the newest message is read
        // and the row says all read. Loaded messages win over the row, and they count whatever
        // their status is.
        Message archivedUnread = message(kInboxChannelA, "A", "old", 90, false);
        archivedUnread.status = Message::Status::archived;
        const MessageThread readInboxUnreadArchived =
            threadOf("split", {message(kInboxChannelA, "A", "new", 10), archivedUnread}, row(true));
        // The opposite clash: the row is not all read but the loaded message is, so the
        // conversation counts as read.
        const MessageThread readMessagesRowNotAllRead =
            threadOf("read", {message(kInboxChannelA, "A", "r", 10)}, row(false));
        const MessageThread noMessagesAllRead = threadOf("rowRead", {}, row(true));
        const MessageThread noMessagesNotAllRead = threadOf("rowUnread", {}, row(false));
        const MessageThread noMessagesNoRow = threadOf("bare", {}, std::nullopt);
        const struct {
            const char* name;
            QList<MessageThread> listed;
            qint64 total;
            qint64 unread;
            const char* spoken;
        } cases[] = {
            {"a read inbox message and an unread archived one",
             {readInboxUnreadArchived},
             1,
             1,
             "1 conversation, 1 unread"},
            {"read messages under a row not all read",
             {readMessagesRowNotAllRead},
             1,
             0,
             "1 conversation, 0 unread"},
            {"no messages, row all read", {noMessagesAllRead}, 1, 0, "1 conversation, 0 unread"},
            {"no messages, row not all read",
             {noMessagesNotAllRead},
             1,
             1,
             "1 conversation, 1 unread"},
            {"no messages, no row", {noMessagesNoRow}, 1, 1, "1 conversation, 1 unread"},
            {"all of them",
             {readInboxUnreadArchived, readMessagesRowNotAllRead, noMessagesAllRead,
              noMessagesNotAllRead, noMessagesNoRow},
             5,
             3,
             "5 conversations, 3 unread"},
            {"nothing found", {}, 0, 0, "0 conversations, 0 unread"},
        };
        Fixture f;
        f.showWith(summaryThreads(3));
        // The resting pair for the whole inbox. It differs from every expected pair in the cases,
        // so a header that kept using it while narrowed would be noticed.
        f.data->counts = {307, 40};
        f.inbox->refreshHeaderCounts();
        QCOMPARE(f.inbox->countsSpoken(), QStringLiteral("307 conversations, 40 unread"));
        for (const auto& c : cases) {
            // The text is set before the result, so that the result belongs to the current search.
            // None of the threads contain the word; the list is what the index is said to have
            // found.
            f.inbox->setDebouncedSearchText(QStringLiteral("budget"));
            f.settle();
            f.inbox->setCorpusSearchResult(c.listed, true);
            QVERIFY2(f.inbox->visibleCount() == c.listed.size(), c.name);
            QVERIFY2(f.inbox->displayedTotal() == c.total, c.name);
            QVERIFY2(f.inbox->displayedUnread() == c.unread, c.name);
            QVERIFY2(f.inbox->countsSpoken() == QString::fromLatin1(c.spoken),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, f.inbox->countsSpoken())));
            // Clearing the text has to bring back the resting pair before the next case starts,
            // since the cases share one fixture.
            f.inbox->setDebouncedSearchText({});
            f.settle();
            QVERIFY2(f.inbox->countsSpoken() == QStringLiteral("307 conversations, 40 unread"),
                     c.name);
        }
    }

    void persistentCountMismatchTopsUpOnce() {
        Fixture f;
        f.showWith(summaryThreads(37));
        // The page is short and so should hold the whole inbox, but the count says 40 and 37 are
        // listed. The difference makes the controller read the list once more.
        f.data->counts = {40, 3};
        f.inbox->refreshHeaderCounts();
        QCOMPARE(*f.inbox->restingCounts(), (InboxThreadCounts{40, 3}));
        f.finishThreads(summaryThreads(37));
        QCOMPARE(f.data->threadScopes.size(), 2);
        // That read brought 37 again, so the difference is not going away. Repeating it for the
        // same total would read without end, and the controller tries once per total.
        f.inbox->refreshHeaderCounts();
        f.inbox->refreshHeaderCounts();
        f.settle();
        QCOMPARE(f.data->threadScopes.size(), 2);
        // A new total may top up once more.
        f.data->counts = {41, 3};
        f.inbox->refreshHeaderCounts();
        f.finishThreads(summaryThreads(37));
        QCOMPARE(f.data->threadScopes.size(), 3);
        // A narrowed list never tops up.
        f.data->counts = {50, 3};
        // With an account filter the list is meant to be shorter than the total, so a difference
        // says nothing and causes no read.
        f.inbox->setAccountFilter({kInboxChannelA});
        f.inbox->refreshHeaderCounts();
        f.settle();
        QCOMPARE(f.data->threadScopes.size(), 3);
    }

    void snoozedRowsStayHiddenUntilTheNextResult() {
        Fixture f;
        f.showWith(summaryThreads(3));
        // The cursor sits on the row about to go. Afterwards t2 has moved up to index 1, and the
        // cursor keeps its index and takes the new key.
        f.inbox->setCursor({QStringLiteral("t1"), 1});
        f.inbox->snoozeThreads({"t1"}, Instant{kNow.secondsSince1970 + 60});
        QCOMPARE(f.actions->snoozed.size(), 1);
        // These threads have no loaded messages, so the write is given the summary message.
        QCOMPARE(f.actions->snoozed[0].size(), 1);
        QCOMPARE(f.inbox->visibleKeys(), (QList<QString>{"t0", "t2"}));
        QCOMPARE(f.inbox->cursor(), (InboxCursor{QStringLiteral("t2"), 1}));
        QVERIFY(f.inbox->suppressNextCursorScroll());

        // A result read before the write finished does not release the row.
        f.inbox->threadList()->scheduleRefresh(true);
        // The page still contains t1, because the write has not ended. Releasing the row now would
        // make it flash back on screen.
        f.finishThreads(summaryThreads(3));
        QCOMPARE(f.inbox->hiddenThreadIds(), QSet<QString>{"t1"});
        // The end of the write alone is not enough, since the list still holds the page read
        // before it. The row is released by the first result asked for after this.
        f.actions->pending.takeFirst()(true);
        QCOMPARE(f.inbox->hiddenThreadIds(), QSet<QString>{"t1"});
        f.inbox->threadList()->scheduleRefresh(true);
        f.finishThreads(pick(summaryThreads(3), "t0,t2"));
        QVERIFY(f.inbox->hiddenThreadIds().isEmpty());
    }

    // The screen's counts run the visible-threads filter once per change, however many of
    // them are read, and show the change: a hidden row, then a new result.
    void screenCountsFilterOncePerChange() {
        Fixture f;
        f.showWith(summaryThreads(3));
        const auto readAll = [&f] {
            return std::tuple{f.inbox->visibleCount(), f.inbox->displayedTotal(),
                              f.inbox->displayedUnread(), f.inbox->listState()};
        };
        QCOMPARE(std::get<0>(readAll()), 3);
        // The run count after the first reading is the baseline. Four values read again add
        // nothing to it, and hiding a row adds one run for all four together.
        const int runs = f.inbox->visibleCountRuns();
        (void)readAll();
        QCOMPARE(f.inbox->visibleCountRuns(), runs);

        f.inbox->hideThreads({"t1"});
        QCOMPARE(std::get<0>(readAll()), 2);
        (void)readAll();
        QCOMPARE(f.inbox->visibleCountRuns(), runs + 1);

        f.inbox->threadList()->scheduleRefresh(true);
        f.finishThreads({});
        QCOMPARE(std::get<0>(readAll()), 0);
        QCOMPARE(std::get<3>(readAll()), QStringLiteral("empty"));
    }

    void failedSnoozeShowsTheRowsAgain() {
        Fixture f;
        f.showWith(summaryThreads(3));
        f.inbox->setCursor({QStringLiteral("t2"), 2});
        f.inbox->snoozeThreads({"t2"}, Instant{kNow.secondsSince1970 + 60});
        // The last row went: the cursor takes the new last row.
        QCOMPARE(f.inbox->cursor(), (InboxCursor{QStringLiteral("t1"), 1}));
        // A failed write brings the row back at once, in its old place and without a read, as the
        // page still holds it.
        f.actions->pending.takeFirst()(false);
        QCOMPARE(f.inbox->visibleKeys(), (QList<QString>{"t0", "t1", "t2"}));
        // Another write's release does not touch it later.
        f.inbox->hideThreads({"t0"});
        // t0 was hidden directly, with no write whose end could release it. A new result that
        // contains it leaves it hidden.
        f.inbox->threadList()->scheduleRefresh(true);
        f.finishThreads(summaryThreads(3));
        QCOMPARE(f.inbox->hiddenThreadIds(), QSet<QString>{"t0"});
    }

    void filterOptionsComeFromTheLoadedThreads() {
        const auto capability = [](const char* id, const QString& name) {
            Capability c;
            c.id = QUuid::fromString(QString::fromLatin1(id));
            c.name = name;
            return c;
        };
        const auto source = [](const char* id, const QString& name, QList<Capability> caps) {
            Source s;
            s.id = QUuid::fromString(QString::fromLatin1(id));
            s.name = name;
            s.capabilities = std::move(caps);
            return s;
        };
        // Used for two capabilities, "Beta" on the first source and "Zed" on the last, to see
        // which name an id ends up with.
        const char* c1 = "00000000-0000-0000-0000-0000000000c1";
        // The second and third names sort differently by UTF-16 units or without composing.
        const Source s = source(
            "00000000-0000-0000-0000-0000000000a1", "Beta",
            {capability(c1, "Beta"), capability("00000000-0000-0000-0000-0000000000c2", "alpha"),
             capability("00000000-0000-0000-0000-0000000000c3", QStringLiteral("A\u030Angstrom"))});
        const Source t = source("00000000-0000-0000-0000-0000000000a2", "alpha",
                                {capability("00000000-0000-0000-0000-0000000000c4", "Tea")});
        // Compared by code point, U+FF21 comes before U+1D400. In UTF-16 the latter begins with
        // the surrogate D835, which is less than FF21 and would put the two in the opposite order.
        const Source wide =
            source("00000000-0000-0000-0000-0000000000a3", QStringLiteral("\uFF21 wide"), {});
        const Source bold = source("00000000-0000-0000-0000-0000000000a4",
                                   QStringLiteral("\U0001D400 bold"), {capability(c1, "Zed")});
        const Channel x = channel(kInboxChannelA, "beta mail", "mail");
        // Same channel id under a different name, so one option has to come out of two names.
        Channel renamed = x;
        renamed.name = QStringLiteral("Zulu box");
        const Channel y = channel(kInboxChannelB, "Alpha", "chat");

        const auto withSource = [](const std::optional<Source>& src,
                                   const std::optional<Channel>& ch) {
            Message m = message(kInboxChannelA, "M", "m", 1);
            if (src) {
                m.source = *src;
            }
            if (ch) {
                m.channel = *ch;
            }
            return m;
        };
        Thread row;
        row.source = s;
        row.channel = x;
        // The first two threads share one row, with source "Beta" and channel "beta mail", and
        // differ in their messages. The third has no row, and its first message has no source, so
        // its source comes from the second message.
        MessageThread first = conversation("1", {withSource(s, y), withSource(t, std::nullopt)});
        first.threadRow = row;
        MessageThread second =
            conversation("2", {withSource(t, renamed), withSource(wide, std::nullopt)});
        second.threadRow = row;
        const MessageThread third = conversation(
            "3", {withSource(std::nullopt, std::nullopt), withSource(bold, std::nullopt)});

        const auto names = [](const auto& items) {
            QStringList out;
            for (const auto& item : items) {
                out << item.name;
            }
            return out.join('|');
        };
        // A thread with a source on its row gives that one, although its messages also name
        // "alpha". Only a thread without a row falls back to its messages.
        QCOMPARE(names(threadSources(first)), QStringLiteral("Beta"));
        QCOMPARE(names(threadSources(third)), QStringLiteral("\U0001D400 bold"));
        // The first thread's new row source brings only itself; the second's known one lets
        // its messages' sources in.
        QCOMPARE(names(sourceOptions({first})), QStringLiteral("Beta"));
        // The row source of the second thread is already known from the first, so its messages are
        // looked at and add "alpha" and "wide"; the third adds "bold". Capitals sort before small
        // letters here, which puts "Beta" first.
        QCOMPARE(names(sourceOptions({first, second, third})),
                 QStringLiteral("Beta|alpha|\uFF21 wide|\U0001D400 bold"));
        // Row sources alone; the first capability of an id stays, under its own name.
        QCOMPARE(names(capabilityOptions({first, second, third})),
                 QStringLiteral("Beta|alpha|A\u030Angstrom"));

        // Accounts are sorted by a collator, unlike sources and capabilities. The test names its
        // own locale, so the order does not depend on the machine.
        QCollator english{QLocale(QLocale::English, QLocale::UnitedStates)};
        english.setCaseSensitivity(Qt::CaseInsensitive);
        QStringList accounts;
        for (const auto& option : accountFilterOptions({first, second, third}, english)) {
            accounts << option.channel.name;
        }
        // The last name met for a channel wins.
        QCOMPARE(accounts.join('|'), QStringLiteral("Alpha|Zulu box"));

        QVERIFY(capabilityOptions({}).isEmpty());
        QVERIFY(sourceOptions({}).isEmpty());
        QVERIFY(accountFilterOptions({}, english).isEmpty());

        // The controller reads the thread query's result, before any narrowing.
        Fixture f;
        f.showWith({first, second});
        // An account id that belongs to no thread empties the visible list. The options still come
        // out in full, so a choice that hides everything can be undone from the same menu.
        f.inbox->setAccountFilter({QUuid::createUuid()});
        QVERIFY(f.inbox->visibleThreads().isEmpty());
        QCOMPARE(f.inbox->accountFilterOptions().size(), 2);
        QCOMPARE(f.inbox->sourceOptions().size(), 3);
    }

    void hidingTheOnlyRowLeavesNoCursor() {
        Fixture f;
        f.showWith(summaryThreads(1));
        f.inbox->setCursor({QStringLiteral("t0"), 0});
        f.inbox->hideThreads({"t0"});
        // No row is focused; the index stays for the row that may come back in its place.
        QVERIFY(f.inbox->cursor() == (InboxCursor{std::nullopt, 0}));
    }
};

// Runs the slots under a QCoreApplication without a window system, which is enough for the queued
// calls that processEvents() delivers. The include below brings in the meta-object code that a
// Q_OBJECT class declared in a source file needs.
QTEST_GUILESS_MAIN(InboxControllerTest)
#include "inbox_controller_test.moc"
