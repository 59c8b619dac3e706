/*
 * Drives an InboxController through its life on screen, with its collaborators replaced by
 * in-memory fakes, and checks what it lists, selects, writes and claims. A test usually builds a
 * Fixture, which holds the fakes, a scheduler moved by hand and a separate boot clock, and then
 * calls the controller directly or posts a named change through the shared ChangeCenter. Some
 * fakes answer before they return and others keep the callback in a list, so that the test decides
 * when, in which order and with what outcome a read or write settles. Because a thread's id is
 * also its message title, rows, selections and recorded writes can all be compared as comma-joined
 * keys. Time stands still unless a test moves it, and a test about real elapsed time has to move
 * both the scheduler and the boot clock.
 */
#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "account/app_time_pulse.hpp"
#include "data/change_names.hpp"
#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_navigation_testutil.hpp"

using namespace corvanta::desktop;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// The wall time given to the controller through `options.now`. Message times and snooze dates are
// offsets from it in seconds, so results do not depend on the machine's clock.
constexpr Instant kNow{1'800'000'000.0};
// The channel of every message made by conv(). An account filter on this id therefore keeps the
// rows, while one on kOther empties the list.
const QUuid kTriageChannel = QUuid::fromString(u"aaaaaaaa-0000-0000-0000-000000000001");

// Makes a thread of one message whose title is the thread's id; FakeActions records titles, so a
// write can be compared with row keys as it stands. The message is read unless told otherwise,
// which is why a read toggle on untouched rows is expected to write "unread". Its threadId and
// status are left at their defaults, and tests of Trash have to set both.
MessageThread conv(const QString& id, bool read = true) {
    Message m;
    m.id = QUuid::createUuid();
    m.channelId = kTriageChannel;
    m.sender = QStringLiteral("Ann");
    m.title = id;
    m.isRead = read;
    // One minute before kNow, so the message lies in the past for the controller's clock.
    m.timestamp = Instant{kNow.secondsSince1970 - 60};
    MessageThread t;
    t.id = id;
    t.messages = {m};
    return t;
}

// Turns "a,b" into two threads in that order. Empty parts are skipped, so "" gives an empty list
// and not one thread with an empty id.
QList<MessageThread> threads(const QString& keys) {
    QList<MessageThread> list;
    for (const QString& key : keys.split(',', Qt::SkipEmptyParts)) {
        list << conv(key);
    }
    return list;
}

// The split result needs a name: begin() and end() must come from the same list, and two separate
// split() calls would give iterators into two different temporaries.
QSet<QString> keySet(const QString& keys) {
    const QStringList list = keys.split(',', Qt::SkipEmptyParts);
    return {list.begin(), list.end()};
}

// A QSet has no fixed iteration order, so the keys are sorted before they are joined. A set
// holding b and a then compares reliably as "a,b".
QString sorted(const QSet<QString>& keys) {
    QStringList list(keys.begin(), keys.end());
    list.sort();
    return list.join(',');
}

// Answers at once: the thread list from `threads`, messages of the threads as they carry them.
struct FakeData final : InboxDataSource {
    // Handed over whole, whatever scope is asked for. When a filter or an account choice narrows
    // the rows in a test, that happened on the controller's side and not here.
    QList<MessageThread> threads;
    // The answer to queryMessages(), again regardless of scope. Trash rows are made from these
    // messages, not from `threads`.
    QList<Message> trashed;
    InboxThreadCounts counts;
    // The two counters let a test prove that a tick or a new result caused another read, even when
    // the answer is the same as before.
    int countReads = 0;
    int summaryReads = 0;

    // Calls back before returning. Once a scheduled refresh has run, its rows are in place and the
    // test has no further answer to wait for.
    void queryInboxThreads(const ThreadsQueryScope& /*scope*/,
                           std::function<void(QList<MessageThread>)> done) override {
        done(threads);
    }
    void queryMessages(const MessagesQueryScope& /*scope*/,
                       std::function<void(QList<Message>)> done) override {
        done(trashed);
    }
    void queryInboxHeaderCounts(std::function<void(InboxThreadCounts)> done) override {
        ++countReads;
        done(counts);
    }
    // With no channels and no connections listed, an account id chosen by a test has no known
    // channel behind it, which accountChoiceNamesSavedSets makes use of.
    void channels(std::function<void(QList<Channel>)> done) override { done({}); }
    void connections(std::function<void(QList<Connection>)> done) override { done({}); }
    // The answer is fixed, a count of 2 and an instant one minute after kNow, and
    // clockTicksRedrawAndRefreshCounts expects that 2 as snoozedCount(). The read counter goes up
    // before the answer is given.
    void snoozedSummary(Instant /*now*/, std::function<void(InboxSnoozedSummary)> done) override {
        ++summaryReads;
        done({2, Instant{kNow.secondsSince1970 + 60}});
    }
    // Conversations that cannot be loaded whole; the others come back complete.
    QSet<QString> unloadable;
    // Leaves an unloadable thread out of the answer instead of reporting a failure: asked for a
    // and b with b unloadable, it answers with a alone. Callers have to compare what they asked
    // for with what came back.
    void loadConversations(const QList<MessageThread>& in,
                           std::function<void(QList<MessageThread>)> done) override {
        QList<MessageThread> out;
        // Taken by value on purpose: the load state is changed on the copy, and the caller's list
        // is const.
        for (MessageThread thread : in) {
            if (!unloadable.contains(thread.id)) {
                thread.loadState = MessageThread::LoadState::complete;
                out.append(thread);
            }
        }
        done(out);
    }
    using Catalog = std::expected<MessageLabelCatalog, MessageLabelCatalogError>;
    // Reads left open, in the order they were asked for. A test looks at `first` for the channel
    // and calls `second` to answer, in whatever order it wants to play through.
    QList<std::pair<QUuid, std::function<void(Catalog)>>> catalogReads;
    void labelCatalog(const QUuid& channelId, std::function<void(Catalog)> done) override {
        catalogReads.append({channelId, std::move(done)});
    }
};

// Writes that the test settles by hand.
struct FakeActions final : InboxMessageActions {
    // One recorded call: what kind it was, the titles of its messages, and the callback that is
    // still owed.
    struct Write {
        QString kind;
        QStringList titles;
        std::function<void(bool)> done;
        // The value kept by writes that come through an overload without an origin. The two
        // overloads that carry one replace it after the entry has been recorded.
        InboxWriteOrigin origin = InboxWriteOrigin::bulk;
    };
    QList<Write> writes;

    // Goes through the overload without an origin, which appends an entry, and then fills the
    // origin into the last one. This holds because record() does not call `done`: a callback run
    // in between could append another write, and the origin would land on the wrong entry.
    void snooze(const QList<Message>& messages, Instant until, InboxWriteOrigin origin,
                std::function<void(bool)> done) override {
        snooze(messages, until, std::move(done));
        writes.last().origin = origin;
    }
    void changeStatus(const QList<Message>& messages, Message::Status to, const QString& verb,
                      InboxWriteOrigin origin, std::function<void(bool)> done) override {
        changeStatus(messages, to, verb, std::move(done));
        // As in snooze(), the entry has to exist before its origin can be set, so the order of
        // these two lines matters.
        writes.last().origin = origin;
    }

    // Makes one entry per call, however many messages it covers, so tests can tell one joint write
    // from several single ones. `done` is stored and not called; until a test calls it the write
    // counts as under way, and rows hidden ahead of it can be checked in that state.
    void record(const QString& kind, const QList<Message>& messages,
                std::function<void(bool)> done) {
        QStringList titles;
        for (const Message& m : messages) {
            titles << m.title;
        }
        writes << Write{kind, titles, std::move(done)};
    }
    // The date is not recorded. Tests can check which rows were snoozed and from where, but not
    // until when.
    void snooze(const QList<Message>& messages, Instant /*until*/,
                std::function<void(bool)> done) override {
        record("snooze", messages, std::move(done));
    }
    // The caller's verb becomes the recorded kind, and the target status is dropped. The "archive"
    // and "trash" entries that tests expect come from here.
    void changeStatus(const QList<Message>& messages, Message::Status /*to*/, const QString& verb,
                      std::function<void(bool)> done) override {
        record(verb, messages, std::move(done));
    }
    void markRead(const QList<Message>& messages, bool read,
                  std::function<void(bool)> done) override {
        // The direction of the change decides the kind, so marking as unread is an entry of its
        // own and not a "read" with a flag.
        record(read ? "read" : "unread", messages, std::move(done));
    }
    void unsnooze(const QList<Message>& messages, std::function<void(bool)> done) override {
        record("unsnooze", messages, std::move(done));
    }
    void untrash(const QList<Message>& messages, std::function<void(bool)> done) override {
        record("untrash", messages, std::move(done));
    }
    void toggleFavorite(const Message& message, std::function<void(bool)> done) override {
        record("favourite", {message}, std::move(done));
    }
};

// The application's shared state as plain fields. All controllers made by one Fixture use the same
// instance, so two inboxes really compete for one claim on the triage keys.
struct FakeApp final : InboxAppModel {
    TriageKeyContext context = TriageKeyContext::none;
    std::optional<QUuid> owner;
    // A standing request to focus the first row. A test raises it, and the inbox is expected to
    // clear it through setPendingInboxFocusTop() once it has been answered.
    bool focusTop = false;
    QStringList toasts;

    [[nodiscard]] TriageKeyContext triageKeyContext() const override { return context; }
    [[nodiscard]] std::optional<QUuid> triageKeyContextOwner() const override { return owner; }
    // The latest claim wins, whoever held the keys before; nothing is stacked, so releasing does
    // not bring back an earlier claim.
    void claimTriageKeys(TriageKeyContext c, const QUuid& o) override {
        context = c;
        owner = o;
    }
    // Unconditional, so that only the inbox's own check keeps another owner's claim.
    void releaseTriageKeys(const QUuid& /*owner*/) override {
        context = TriageKeyContext::none;
        owner.reset();
    }
    [[nodiscard]] bool pendingInboxFocusTop() const override { return focusTop; }
    void setPendingInboxFocusTop(bool pending) override { focusTop = pending; }
    void showToast(const QString& text) override { toasts << text; }
};

// Does not answer by itself. Each search waits in `calls` with the text, filter and accounts it
// was asked for, so a test can answer in the wrong order, or after the scope has moved on.
struct FakeSearch final : InboxCorpusSearch {
    struct Call {
        QString query;
        MessageFilter filter;
        QSet<QUuid> accounts;
        std::function<void(InboxSearchResult)> done;
    };
    QList<Call> calls;

    void search(const QString& query, const ThreadsQueryScope& /*scope*/,
                const MessageFilter& filter, const QSet<QUuid>& accountFilter,
                std::function<void(InboxSearchResult)> done) override {
        calls << Call{query, filter, accountFilter, std::move(done)};
    }
};

// Holds at most one view waiting to be opened and tells its observer when that changes, both when
// a view is set and when it is taken.
struct FakeViews final : InboxSavedViews {
    std::optional<SavedInboxView> pending;
    QList<SavedInboxView> saved;
    // While this is set, every save fails with the text and nothing is added to `saved`.
    std::optional<QString> failWith;
    // The number of views that are said to exist already. savingCreatesThenUpdatesTheView expects
    // a new view's sort order to equal it.
    qsizetype count = 3;
    int reloads = 0;
    std::function<void()> changed;

    [[nodiscard]] std::optional<QUuid> pendingOpenId() const override {
        return pending ? std::optional(pending->id) : std::nullopt;
    }
    std::optional<SavedInboxView> takePendingOpen() override {
        // `pending` is emptied before the observer is called. The observer may itself be what is
        // taking the view; called again from inside, it has to find nothing pending, or it would
        // take the same view without end.
        auto taken = std::exchange(pending, std::nullopt);
        if (taken && changed) {
            changed();
        }
        return taken;
    }
    [[nodiscard]] qsizetype viewCount() const override { return count; }
    void reload() override { ++reloads; }
    void save(const SavedInboxView& view,
              std::function<void(std::expected<void, QString>)> done) override {
        if (failWith) {
            done(std::unexpected(*failWith));
            return;
        }
        saved << view;
        done({});
    }
    // There is room for one observer, so a later registration replaces the earlier one.
    void observePendingOpen(std::function<void()> c) override { changed = std::move(c); }
    // Call this only after a controller has registered its observer: `changed` is invoked without
    // a check, and an empty std::function throws. The observer runs inside this call, so its
    // effects can be checked on the next line.
    void open(const SavedInboxView& view) {
        pending = view;
        changed();
    }
};

// Answers counts, sweeps and undos from the fields below, regardless of the scope, the operation
// and the confirmed count it is given.
struct FakeSweeps final : InboxSweeps {
    // The number that sweep questions are checked against: 12 gives "Delete 12 messages?". It
    // differs from the three rows a Fixture usually has, so a title that counted rows instead
    // would be noticed.
    qint64 matching = 12;
    // The result of every execute(). Its id and its count are what the undo banner is expected to
    // carry afterwards, and a test replaces the whole value to play a failure or a second sweep.
    SenderSweepExecution execution{QStringLiteral("sweep-1"), 12, std::nullopt};
    bool undoes = true;
    // Lists every undo that was asked for, the failed ones as well, so a retry shows up as the
    // same id twice.
    QStringList undone;

    // With `deferCounts` the counts wait in `counts` until the test answers them.
    bool deferCounts = false;
    QList<std::pair<InboxSweepScope, std::function<void(qint64)>>> counts;

    void count(const InboxSweepScope& scope, std::function<void(qint64)> done) override {
        if (deferCounts) {
            counts.append({scope, std::move(done)});
            return;
        }
        done(matching);
    }
    void execute(const InboxSweepScope& /*scope*/, corvanta_core::SweepOp /*operation*/,
                 qint64 /*confirmedCount*/,
                 std::function<void(SenderSweepExecution)> done) override {
        done(execution);
    }
    void undo(const QString& sweepId, std::function<void(bool)> done) override {
        undone << sweepId;
        done(undoes);
    }
};

// A shortcut map the test edits; every edit is announced.
struct FakeShortcuts final : InboxShortcuts {
    QHash<ShortcutAction, AppKeyboardShortcut> map;
    // The QPointer turns null when its context object is destroyed, so bind() skips the callback
    // of a controller that is gone instead of calling into freed memory.
    QList<std::pair<QPointer<QObject>, std::function<void()>>> observers;

    [[nodiscard]] std::optional<AppKeyboardShortcut> shortcut(
        ShortcutAction action) const override {
        const auto found = map.constFind(action);
        return found == map.cend() ? std::nullopt : std::optional(*found);
    }
    void observe(QObject* context, std::function<void()> changed) override {
        observers.append({context, std::move(changed)});
    }
    // The map is changed first and the observers told afterwards, so an observer that looks up the
    // action at once finds the new chord. Binding an action again replaces its chord, since the
    // map holds one entry per action.
    void bind(ShortcutAction action, const QString& key, int modifiers = 0) {
        map.insert(action, {action, key, {modifiers}});
        for (const auto& [context, changed] : observers) {
            if (context) {
                changed();
            }
        }
    }
};

// Holds a controller and everything it talks to. Members are destroyed in reverse order of
// declaration, so `inbox`, being last, goes before the scheduler, the change centre and the fields
// its callbacks reach through `this`. A new member that the controller uses has to be declared
// above it.
struct Fixture {
    ChangeCenter center;
    ManualScheduler clock;
    // Time since boot as the controller reads it, kept apart from `clock`. Moving this one alone
    // acts out a machine asleep, where time passes but no timer fires.
    std::chrono::nanoseconds boot{seconds(1000)};
    std::shared_ptr<FakeData> data = std::make_shared<FakeData>();
    std::shared_ptr<FakeActions> actions = std::make_shared<FakeActions>();
    std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
    std::shared_ptr<FakeSearch> search = std::make_shared<FakeSearch>();
    std::shared_ptr<FakeViews> views = std::make_shared<FakeViews>();
    std::shared_ptr<FakeSweeps> sweeps = std::make_shared<FakeSweeps>();
    std::shared_ptr<FakeShortcuts> shortcuts = std::make_shared<FakeShortcuts>();
    std::shared_ptr<testing::RecordingInboxNavigation> navigation =
        std::make_shared<testing::RecordingInboxNavigation>();
    // This and `replied` are references into the recorder, so tests can read its lists directly.
    // The recorder has to be declared before them, because they are bound during construction.
    QStringList& opened = navigation->opened;
    QList<MessageThread> tracked;
    QStringList& replied = navigation->replied;
    std::unique_ptr<InboxController> inbox;

    // Without arguments there are three read rows, a, b and c. The controller is made but not yet
    // shown: a test calls appear() when it wants the rows loaded.
    explicit Fixture(const QString& keys = "a,b,c", const MessageFilter& initial = {}) {
        data->threads = threads(keys);
        inbox = make(initial);
    }

    // Can be called again for a second inbox over the same fakes, scheduler and change centre.
    // Some options capture `this`, so a controller made here must not outlive the Fixture.
    std::unique_ptr<InboxController> make(const MessageFilter& initial = {}) {
        InboxController::Options options;
        options.data = data;
        options.actions = actions;
        options.now = [] { return kNow; };
        options.queryOptions = {&center, &clock};
        // The tests shape the fake's threads after the controller is made, without posting a
        // change: the first page is read when the screen shows.
        options.queryFirstPageEarly = false;
        options.navigation = navigation;
        options.app = app;
        options.search = search;
        options.savedViews = views;
        options.sweeps = sweeps;
        options.shortcuts = shortcuts;
        // Reads the field at each call, so adding to `boot` takes effect at once without any
        // signal to the controller.
        options.bootClock = [this] { return boot; };
        // Every preset wakes 86,400 seconds after the time it is given, which keeps the tests free
        // of calendar and time zone rules.
        options.presetWakeDate = [](SnoozePreset, Instant now) {
            return std::optional(Instant{now.secondsSince1970 + 86'400});
        };
        // Reports all threads it was given as tracked, within the same call. Threads that were
        // lost while loading never reach this point, so `tracked` shows exactly what got through.
        options.trackAsActivity = [this](const QList<MessageThread>& t, auto done) {
            tracked.append(t);
            done(t);
        };
        return std::make_unique<InboxController>(std::move(options), initial);
    }

    // Moves the scheduler by nothing, which runs work that is already due but lets no waiting
    // period, such as the 200 ms of the search field, come closer to its end.
    void settle() { clock.advanceTo(clock.now()); }
    // Moves the scheduler alone. Tests of the undo window add the same amount to `boot` when they
    // mean a machine that is awake.
    void wait(milliseconds ms) { clock.advanceTo(clock.now() + ms); }

    // The first page is not read before the screen shows, so the rows are missing until appear()
    // has scheduled the read and settle() has run it.
    void appear() {
        inbox->appear();
        settle();
    }

    // A new thread-list result.
    void reload(const QString& keys) {
        data->threads = threads(keys);
        // Schedules the read but leaves running it to settle(), so the new rows have to be in the
        // fake before this line.
        inbox->threadList()->scheduleRefresh(true);
        settle();
    }

    // The event loop runs once so that queued deliveries arrive before the test looks. Work that
    // the controller puts off by a further turn needs another processEvents() in the test, as
    // replies do.
    void post(const QString& name, const QVariantMap& info = {}) {
        center.post({name, info, {}});
        QCoreApplication::processEvents();
    }

    // Adds the rows one by one with command-clicks, as a user would. An empty string clicks
    // nothing, which lets table rows ask for no selection.
    void select(const QString& keys) {
        for (const QString& key : keys.split(',', Qt::SkipEmptyParts)) {
            inbox->clickRow(key, {.command = true});
        }
    }

    // Keeps the order of the rows on screen, unlike selected(), whose keys come out of a set and
    // are sorted. The expected strings of the two can therefore differ in order.
    [[nodiscard]] QString visible() const { return inbox->visibleKeys().join(','); }
    [[nodiscard]] QString selected() const { return sorted(inbox->selection().selected); }
    // Writes "-" when no row has the focus, so that a missing cursor differs visibly from an empty
    // key.
    [[nodiscard]] QString cursor() const { return inbox->cursor().focusedId.value_or("-"); }
};

MessageFilter trash() {
    return {MessageFilter::Trash{}};
}
MessageFilter unread() {
    return {MessageFilter::Unread{}};
}

// A second channel that no thread from conv() belongs to.
const QUuid kOther = QUuid::fromString(u"bbbbbbbb-0000-0000-0000-000000000002");

// Every channel gets the same name, so two of them differ by id alone and a comparison by name
// would be caught.
Channel channelOf(const QUuid& id) {
    Channel c;
    c.id = id;
    c.name = QStringLiteral("Work");
    return c;
}

MessageFilter ofChannel(const QUuid& id) {
    return {MessageFilter::OfChannel{channelOf(id)}};
}

// The filter carries the channel along with the label. Going from ofChannel() to ofLabel() with
// the same id changes the filter but not the channel in scope.
MessageFilter ofLabel(const QUuid& id, const QString& label) {
    MessageLabel l;
    l.id = label;
    l.externalId = label;
    l.channelId = id;
    return {MessageFilter::OfChannelLabel{channelOf(id), l}};
}

// Builds a catalogue with up to three sorts of label: plain names belong to `channel`, names
// starting with '*' to no channel, and `stray` adds one that belongs to another. {"Inbox",
// "*Shared"} with a stray gives three labels, of which the first two are expected to be shown.
MessageLabelCatalog catalogOf(const QUuid& channel, const QStringList& names,
                              const QUuid& stray = {}) {
    MessageLabelCatalog catalog{channel, QStringLiteral("folders"), {}};
    for (const QString& name : names) {
        MessageLabel l;
        l.id = name;
        l.name = name;
        // The star stays in the name, so an expected text contains "*Shared" and not "Shared".
        l.channelId = name.startsWith('*') ? std::nullopt : std::optional(channel);
        catalog.labels << l;
    }
    if (!stray.isNull()) {
        MessageLabel l;
        l.id = l.name = QStringLiteral("stray");
        l.channelId = stray;
        catalog.labels << l;
    }
    return catalog;
}

QString labelNames(const QList<MessageLabel>& labels) {
    QStringList names;
    for (const MessageLabel& l : labels) {
        names << l.name;
    }
    return names.join(',');
}

}  // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data fills the table
// for the test it is named after. Tests that need a controller build their own Fixture, so none of
// them relies on rows, claims or clocks left behind by another.
class InboxTriageTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // The organisation name selects the settings store, so it has to be set before QSettings
        // is constructed. In the other order, clear() would empty a store that is not this test's
        // own.
        QCoreApplication::setOrganizationName(QStringLiteral("corvanta-inbox-triage-test"));
        QSettings().clear();
    }

    // ---- search

    void aBurstOfEditsSettlesOnceAfterTheLastKey() {
        Fixture f;
        f.appear();
        QSignalSpy settled(f.inbox.get(), &InboxController::debouncedSearchTextChanged);
        // The account-wide search is already asked for when the list hears of the settled text,
        // so that its read does not wait for the list to narrow what it has loaded.
        qsizetype searchesWhenSettled = -1;
        QObject::connect(f.inbox.get(), &InboxController::debouncedSearchTextChanged, f.inbox.get(),
                         [&] { searchesWhenSettled = f.search->calls.size(); });
        f.inbox->setSearchText("r");
        f.wait(milliseconds(150));
        f.inbox->setSearchText("re");
        f.wait(milliseconds(150));
        f.inbox->setSearchText("rep");
        // 150 + 150 + 199 ms puts this at 499 ms after the first edit but 199 ms after the last.
        // Each edit starts the 200 ms again, so nothing may have settled until one more
        // millisecond has passed.
        f.wait(milliseconds(199));
        QCOMPARE(settled.count(), 0);
        f.wait(milliseconds(1));
        QCOMPARE(settled.count(), 1);
        QCOMPARE(f.inbox->debouncedSearchText(), QStringLiteral("rep"));
        // The shorter texts "r" and "re" never reach the index; one burst costs one search.
        QCOMPARE(f.search->calls.size(), 1);
        QCOMPARE(f.search->calls[0].query, QStringLiteral("rep"));
        QCOMPARE(searchesWhenSettled, 1);
        QVERIFY(f.inbox->isCorpusSearchLoading());
    }

    void onlyTheAnswerForTheSettledTextApplies() {
        Fixture f;
        f.appear();
        f.inbox->setSearchText("old");
        f.wait(milliseconds(200));
        f.inbox->setSearchText("new");
        f.wait(milliseconds(200));
        // The second search goes out although the first is still unanswered. Both callbacks stay
        // callable, so the controller itself has to tell the answers apart.
        QCOMPARE(f.search->calls.size(), 2);
        // The older search answers last: dropped.
        f.search->calls[1].done({threads("b"), true});
        f.search->calls[0].done({threads("a"), true});
        QCOMPARE(f.visible(), QStringLiteral("b"));
        QVERIFY(f.inbox->corpusSearchIndexReady());
        QVERIFY(!f.inbox->isCorpusSearchLoading());
        QVERIFY(!f.inbox->showsSearchNotice());
    }

    void anAnswerIsListedWhollyOnEachOfItsSignals() {
        Fixture f;
        f.appear();
        f.inbox->setSearchText("a");
        f.wait(milliseconds(200));
        // Until the answer, the page narrowed by the text.
        QCOMPARE(f.visible(), QStringLiteral("a,b,c"));
        // Whoever follows either signal sees the index's answer, not the page narrowed by text.
        QStringList seen;
        // Each signal adds one entry to `seen`. If one were emitted while just half of the answer
        // had been stored, its entry would show the old rows and the two would differ.
        for (auto signal : {&InboxController::corpusSearchThreadsChanged,
                            &InboxController::corpusSearchIndexReadyChanged}) {
            QObject::connect(f.inbox.get(), signal, f.inbox.get(), [&] { seen << f.visible(); });
        }
        // The answer is in another order than the loaded page and leaves out a, so listing it
        // cannot be mistaken for the page narrowed by text.
        f.search->calls[0].done({threads("c,b"), true});
        QCOMPARE(seen, (QStringList{"c,b", "c,b"}));
        QVERIFY(!f.inbox->showsSearchNotice());
    }

    void searchFollowsFilterAndAccountsAndTrashClearsIt() {
        Fixture f;
        f.appear();
        f.inbox->setSearchText("rep");
        f.wait(milliseconds(200));
        f.search->calls[0].done({threads("b"), true});

        f.inbox->setSelectedFilter(unread());
        // The new search is there without any wait(): a change of filter searches at once with the
        // text that has settled, and does not go through the 200 ms again.
        QCOMPARE(f.search->calls.size(), 2);
        QVERIFY(f.search->calls[1].filter == unread());
        f.inbox->setAccountFilter({kTriageChannel});
        QCOMPARE(f.search->calls.size(), 3);
        QCOMPARE(f.search->calls[2].accounts, QSet<QUuid>{kTriageChannel});
        // The earlier filter's answer arrives after the account change: dropped.
        f.search->calls[1].done({threads("a"), true});
        // The row b came with the very first search. It stays listed while the newer searches are
        // unanswered, so changing the scope does not blank the results.
        QCOMPARE(f.inbox->corpusSearchThreads().size(), 1);
        QCOMPARE(f.inbox->corpusSearchThreads()[0].id, QStringLiteral("b"));

        // Under Trash the index is not used, and the inbox answer still on its way is dropped.
        f.inbox->setSelectedFilter(trash());
        QCOMPARE(f.search->calls.size(), 3);
        QVERIFY(f.inbox->corpusSearchThreads().isEmpty());
        QVERIFY(!f.inbox->corpusSearchIndexReady());
        QVERIFY(!f.inbox->isCorpusSearchLoading());
        // This search was sent before the switch to Trash. Its late answer must not bring back
        // threads that have just been cleared.
        f.search->calls[2].done({threads("c"), true});
        QVERIFY(f.inbox->corpusSearchThreads().isEmpty());
        QVERIFY(f.inbox->showsSearchNotice());
    }

    void blankTextClearsTheSearchYetShowsTheNotice() {
        Fixture f;
        f.appear();
        // Three spaces are not empty as typed but hold nothing to search for. The two cases part
        // ways here: no search is sent, yet the notice appears.
        f.inbox->setSearchText("   ");
        f.wait(milliseconds(200));
        QVERIFY(f.search->calls.isEmpty());
        QVERIFY(!f.inbox->isCorpusSearchLoading());
        QVERIFY(f.inbox->showsSearchNotice());
    }

    void anIndexNotReadyNarrowsTheLoadedRows() {
        Fixture f;
        f.appear();
        f.inbox->setSearchText("b");
        f.wait(milliseconds(200));
        // The `false` says that the index is not ready, so its empty list is not taken to mean "no
        // match". The loaded rows are narrowed by the text instead, and b is the one row with that
        // letter in its title or sender.
        f.search->calls[0].done({{}, false});
        QCOMPARE(f.visible(), QStringLiteral("b"));
        QVERIFY(f.inbox->showsSearchNotice());
    }

    void aSettledSearchWithdrawsTheMatchingOffer() {
        Fixture f;
        f.appear();
        f.inbox->selectAll();
        QVERIFY(f.inbox->hasMatchingOffer());
        // The offer is accepted before the search settles, so the search has to end the accepted
        // state as well as withdraw the offer.
        f.inbox->acceptMatchingSelection();
        f.inbox->setSearchText("a");
        f.wait(milliseconds(200));
        QVERIFY(!f.inbox->hasMatchingOffer());
        QVERIFY(!f.inbox->isMatchingSelection());
        // The rows selected by hand or by select-all stay selected. What ends is the reach beyond
        // them.
        QCOMPARE(f.selected(), QStringLiteral("a,b,c"));
    }

    // ---- triage keys

    void claimsFollowTheSurfacesAndOnlyTheOwnerReleases() {
        Fixture f;
        f.appear();
        // Appearing is what claims the keys, under an id that belongs to this controller alone.
        QCOMPARE(f.app->context, TriageKeyContext::inboxList);
        QCOMPARE(f.app->owner, f.inbox->triageContextOwner());

        f.inbox->openSnoozeMenu();
        QCOMPARE(f.app->context, TriageKeyContext::inboxSnoozeMenu);
        f.inbox->setSnoozeCustomSheetVisible(true);
        // The key menu is still open beneath the sheet, and the sheet's context wins. Closing the
        // sheet has to lead back to the menu's context and not straight to the list's, so the
        // context depends on everything that is open and not on the last event.
        QCOMPARE(f.app->context, TriageKeyContext::inboxModal);
        f.inbox->setSnoozeCustomSheetVisible(false);
        QCOMPARE(f.app->context, TriageKeyContext::inboxSnoozeMenu);
        QVERIFY(f.inbox->handleKey(InboxController::Key::escape));
        QCOMPARE(f.app->context, TriageKeyContext::inboxList);
        // The save prompt is no modal for the triage keys.
        f.inbox->setShowSaveViewPrompt(true);
        QCOMPARE(f.app->context, TriageKeyContext::inboxList);

        // A second inbox takes the keys; the first leaving does not take them back.
        std::unique_ptr<InboxController> second = f.make();
        second->appear();
        f.settle();
        // Both inboxes share one FakeApp, so the second claim overwrites the first while the first
        // inbox is still on screen.
        QCOMPARE(f.app->owner, second->triageContextOwner());
        QVERIFY(second->triageContextOwner() != f.inbox->triageContextOwner());
        f.inbox->disappear();
        QCOMPARE(f.app->owner, second->triageContextOwner());
        QCOMPARE(f.app->context, TriageKeyContext::inboxList);
        // A hidden inbox opening an alert claims nothing.
        f.inbox->setShowBulkDeleteConfirmation(true);
        QCOMPARE(f.app->owner, second->triageContextOwner());
        second->disappear();
        QCOMPARE(f.app->context, TriageKeyContext::none);
        QVERIFY(!f.app->owner);
    }

    // ---- keys of the screen

    void escapePeelsOneLayerPerPress() {
        Fixture f("a,b,c,d");
        f.appear();
        // All the layers are put up first: the cursor, the selection, the matching state and, on
        // top, the key menu. Each press below removes one of them, and the checks after it show
        // that the next one is still there.
        f.inbox->setCursor({QStringLiteral("b"), 1});
        f.inbox->selectAll();
        f.inbox->acceptMatchingSelection();
        f.inbox->openSnoozeMenu();
        using K = InboxController::Key;
        QVERIFY(f.inbox->handleKey(K::escape));
        QVERIFY(!f.inbox->snoozeKeyMenuVisible());
        QVERIFY(f.inbox->isMatchingSelection());
        QVERIFY(f.inbox->handleKey(K::escape));
        QVERIFY(!f.inbox->isMatchingSelection() && !f.inbox->hasMatchingOffer());
        QCOMPARE(f.selected(), QStringLiteral("a,b,c,d"));
        QVERIFY(f.inbox->handleKey(K::escape));
        QCOMPARE(f.selected(), QString());
        // The anchor goes together with the selection; a later range selection would otherwise
        // start from a row that is no longer selected.
        QVERIFY(!f.inbox->selection().anchor);
        QCOMPARE(f.cursor(), QStringLiteral("b"));
        QVERIFY(f.inbox->handleKey(K::escape));
        QCOMPARE(f.inbox->cursor(), InboxCursor{});
        // With nothing left to peel, the key is reported as not handled instead of being
        // swallowed.
        QVERIFY(!f.inbox->handleKey(K::escape));
    }

    void arrowsMoveTheCursorOnly() {
        Fixture f("a,b");
        f.appear();
        using K = InboxController::Key;
        // The cursor is already on a, since the list puts it on the first row as it appears. Both
        // presses of Up are handled but have nowhere to go.
        QVERIFY(f.inbox->handleKey(K::up));
        QCOMPARE(f.cursor(), QStringLiteral("a"));
        QVERIFY(f.inbox->handleKey(K::up));
        QCOMPARE(f.cursor(), QStringLiteral("a"));
        QVERIFY(f.inbox->handleKey(K::down));
        // The second Down meets the end of the two rows and stays on b at index 1; the cursor does
        // not wrap round.
        QVERIFY(f.inbox->handleKey(K::down));
        QCOMPARE(f.cursor(), QStringLiteral("b"));
        QCOMPARE(f.inbox->cursor().lastIndex, qsizetype(1));
        QCOMPARE(f.selected(), QString());

        Fixture empty("");
        empty.appear();
        empty.inbox->setCursor({QStringLiteral("gone"), 3});
        // With no rows the step drops the stale focus but keeps index 3. reconcile() over an empty
        // list differs here, as it clears both.
        QVERIFY(empty.inbox->handleKey(K::down));
        QCOMPARE(empty.inbox->cursor(), (InboxCursor{std::nullopt, 3}));
    }

    // One step of the cursor: "down", "up", "reconcile", or "focus:<key>" ("focus:" for none),
    // from a cursor written "key@index" ("-" for absent parts) over a list of keys.
    void cursorMaths_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("down without focus takes the first") << "-@-"
                                                            << "down"
                                                            << "a,b,c"
                                                            << "a@0";
        QTest::newRow("down stops at the end") << "c@2"
                                               << "down"
                                               << "a,b,c"
                                               << "c@2";
        QTest::newRow("up stops at the top") << "a@0"
                                             << "up"
                                             << "a,b,c"
                                             << "a@0";
        QTest::newRow("up one step") << "c@2"
                                     << "up"
                                     << "a,b,c"
                                     << "b@1";
        // x is not in the list, so its stored index 2 is of no use for a step, and the cursor
        // starts again at the top instead of moving on from index 2.
        QTest::newRow("a stale focus restarts at the first row") << "x@2"
                                                                 << "down"
                                                                 << "a,b,c"
                                                                 << "a@0";
        // A step over no rows clears the focus and keeps the index; compare the reconcile over
        // nothing further down.
        QTest::newRow("an empty list keeps the last index") << "b@1"
                                                            << "down"
                                                            << ""
                                                            << "-@1";
        // b has left index 1 and c stands there now, so the cursor keeps its place on screen while
        // the row under it changes.
        QTest::newRow("reconcile takes the row that moved in") << "b@1"
                                                               << "reconcile"
                                                               << "a,c"
                                                               << "c@1";
        // Index 1 lies beyond a list of one row and is brought back to the last valid index, 0.
        QTest::newRow("reconcile clamps to the last row") << "b@1"
                                                          << "reconcile"
                                                          << "a"
                                                          << "a@0";
        // A key that is still listed wins over the stored index. The focus stays on c and the
        // index is corrected from 0 to 2.
        QTest::newRow("reconcile keeps a present focus") << "c@0"
                                                         << "reconcile"
                                                         << "a,b,c"
                                                         << "c@2";
        // With the index gone too, the next rows to arrive are entered from the top, which the row
        // after this one checks.
        QTest::newRow("reconcile over nothing clears") << "b@1"
                                                       << "reconcile"
                                                       << ""
                                                       << "-@-";
        QTest::newRow("reconcile after a clear takes the first") << "-@-"
                                                                 << "reconcile"
                                                                 << "x,y"
                                                                 << "x@0";
        QTest::newRow("focus on a listed key") << "-@-"
                                               << "focus:y"
                                               << "x,y"
                                               << "y@1";
        // A key that is not listed is not kept to wait for. The first row is taken, and the old
        // focus on y does not count either, although y is listed.
        QTest::newRow("focus on an unlisted key takes the first") << "y@1"
                                                                  << "focus:z"
                                                                  << "x,y"
                                                                  << "x@0";
        QTest::newRow("focus on nothing in an empty list clears") << "y@1"
                                                                  << "focus:"
                                                                  << ""
                                                                  << "-@-";
    }

    void cursorMaths() {
        QFETCH(QString, from);
        QFETCH(QString, step);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        // Both parts have to be written in every cell, because the text after '@' is read
        // unconditionally. "c@2" gives focus c and index 2, and "-@-" gives a cursor with neither.
        const auto parse = [](const QString& text) {
            const QStringList parts = text.split('@');
            InboxCursor c;
            if (parts[0] != "-") {
                c.focusedId = parts[0];
            }
            if (parts[1] != "-") {
                c.lastIndex = parts[1].toLongLong();
            }
            return c;
        };
        const QStringList list = keys.split(',', Qt::SkipEmptyParts);
        InboxCursor cursor = parse(from);
        if (step == "down" || step == "up") {
            const auto focused =
                cursor.move(step == "down" ? CursorDirection::down : CursorDirection::up, list);
            // move() also returns the key it ended on, which has to agree with what it stored.
            QCOMPARE(focused, cursor.focusedId);
        } else if (step == "reconcile") {
            cursor.reconcile(list);
        } else {
            // "focus:" is six characters long, so "focus:y" leaves "y" and "focus:" leaves an
            // empty text, which is passed on as no key at all.
            const QString key = step.mid(6);
            cursor.focus(key.isEmpty() ? std::nullopt : std::optional(key), list);
        }
        QCOMPARE(cursor, parse(expected));
    }

    void deleteAsksFromFiveThreadsThatWouldGo_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("underTrash");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<QString>("trashed");
        QTest::addColumn<QString>("title");

        // The cursor is on the first row in this case too, yet the key is not handled: Backspace
        // needs a selection. The inboxTriageDelete notification, by contrast, falls back to the
        // row under the cursor.
        QTest::newRow("nothing selected") << "" << false << false << false << ""
                                          << "";
        QTest::newRow("four at once") << "a,b,c,d" << false << true << false << "a,b,c,d"
                                      << "";
        // Five is the lowest number that asks; the four of the row above go without a question.
        QTest::newRow("five ask") << "a,b,c,d,e" << false << true << true << ""
                                  << "Delete 5 conversations?";
        // Two of the five are no longer shown: three would go, so no question and no "5".
        QTest::newRow("five keys, three rows") << "a,b,c,x,y" << false << true << false << "a,b,c"
                                               << "";
        // Under Trash the key counts as handled although it neither writes nor asks, so it is not
        // passed on to anything else.
        QTest::newRow("trash") << "a,b,c,d,e" << true << true << false << ""
                               << "";
    }

    void deleteAsksFromFiveThreadsThatWouldGo() {
        QFETCH(QString, selected);
        QFETCH(bool, underTrash);
        QFETCH(bool, handled);
        QFETCH(bool, asks);
        QFETCH(QString, trashed);
        QFETCH(QString, title);

        Fixture f("a,b,c,d,e,x,y");
        f.appear();
        f.select(selected);
        // x and y were there to be clicked and are now gone from the list. For "a,b,c,x,y" this
        // leaves five clicked keys but three rows, and the number of rows is what decides.
        f.reload("a,b,c,d,e");
        if (underTrash) {
            f.inbox->setSelectedFilter(trash());
            f.select(selected);
        }
        QCOMPARE(f.inbox->handleKey(InboxController::Key::backspace), handled);
        QCOMPARE(f.inbox->showBulkDeleteConfirmation(), asks);
        QStringList written;
        for (const auto& w : f.actions->writes) {
            QCOMPARE(w.kind, QStringLiteral("trash"));
            written << w.titles;
        }
        // The titles of all writes are joined, so an empty text proves that nothing went out while
        // the question was still open.
        QCOMPARE(written.join(','), trashed);
        if (asks) {
            QCOMPARE(f.inbox->bulkDeleteTitle(), title);
            QCOMPARE(f.app->context, TriageKeyContext::inboxModal);
            f.inbox->confirmBulkDelete();
            QCOMPARE(f.actions->writes.size(), 1);
            QCOMPARE(f.actions->writes[0].titles.size(), 5);
            // No write has been answered at this point: the rows disappear as soon as the question
            // is confirmed.
            QCOMPARE(f.visible(), QString());
            QCOMPARE(f.selected(), QString());
            QCOMPARE(f.app->context, TriageKeyContext::inboxList);
        }
    }

    void aFailedDeleteShowsTheRowsAgain() {
        Fixture f("a,b,c");
        f.appear();
        f.inbox->setCursor({QStringLiteral("b"), 1});
        f.select("b");
        QVERIFY(f.inbox->handleKey(InboxController::Key::deleteKey));
        QCOMPARE(f.visible(), QStringLiteral("a,c"));
        // Without b, the row at index 1 is c, so the cursor moves on to the next row and not back
        // to the top.
        QCOMPARE(f.cursor(), QStringLiteral("c"));
        QVERIFY(f.inbox->suppressNextCursorScroll());
        // `false` reports that the write was not committed. The row was hidden ahead of this
        // answer, so this is the moment it has to come back.
        f.actions->writes[0].done(false);
        QCOMPARE(f.visible(), QStringLiteral("a,b,c"));
    }

    // The keyboard's mark done, delete and snooze: the rows go at once and the cursor takes the
    // row now at its old place in the list without every hidden row.
    void keyboardTriageMovesTheCursorPastHiddenRows_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("cursorAfter");
        QTest::addColumn<qsizetype>("indexAfter");
        // b stood at index 1. After b and d have gone, the rows are a, c and e, and index 1 holds
        // c.
        QTest::newRow("selection around the cursor") << "a,b,c,d,e"
                                                     << "b,d"
                                                     << "b"
                                                     << "markDone"
                                                     << "a,c,e"
                                                     << "c" << qsizetype(1);
        // With a hidden beforehand, the rows are b, c and d and the cursor's index is 1. Once c
        // goes too, index 1 holds d; counting in the full list would have used c's index there, 2,
        // which is past the end.
        QTest::newRow("a row hidden earlier counts as gone") << "a,b,c,d"
                                                             << ""
                                                             << "c"
                                                             << "hideThenDelete"
                                                             << "b,d"
                                                             << "d" << qsizetype(1);
        // c was at index 2, which no longer exists in a list of two, so the cursor falls back to
        // the last row at index 1.
        QTest::newRow("the last row") << "a,b,c"
                                      << ""
                                      << "c"
                                      << "delete"
                                      << "a,b"
                                      << "b" << qsizetype(1);
        // No row is left to focus. The focus goes and index 0 stays, unlike a new empty result
        // from storage, which clears the index as well.
        QTest::newRow("the only row keeps its index") << "a"
                                                      << ""
                                                      << "a"
                                                      << "snooze"
                                                      << ""
                                                      << "-" << qsizetype(0);
        // The -1 is this table's way of writing "no index". With neither a selection nor a cursor
        // there is no target, so nothing is written and nothing moves.
        QTest::newRow("no selection, no cursor") << "a,b"
                                                 << ""
                                                 << ""
                                                 << "markDone"
                                                 << "a,b"
                                                 << "-" << qsizetype(-1);
    }

    void keyboardTriageMovesTheCursorPastHiddenRows() {
        QFETCH(QString, keys);
        QFETCH(QString, selection);
        QFETCH(QString, cursor);
        QFETCH(QString, action);
        QFETCH(QString, visible);
        QFETCH(QString, cursorAfter);
        QFETCH(qsizetype, indexAfter);
        Fixture f(keys);
        f.appear();
        f.select(selection);
        const QStringList list = keys.split(',');
        // Set after the clicks, so that the cursor is where the table wants it whatever the clicks
        // did. An empty cell takes away the cursor that appearing put on the first row.
        f.inbox->setCursor(cursor.isEmpty() ? InboxCursor{}
                                            : InboxCursor{cursor, list.indexOf(cursor)});
        if (action == "hideThenDelete") {
            f.inbox->hideThreads({QStringLiteral("a")});
            // The index is looked up among the visible rows, where the hidden a no longer counts.
            f.inbox->setCursor({cursor, f.inbox->visibleKeys().indexOf(cursor)});
            f.post(changes::inboxTriageDelete);
        } else if (action == "markDone") {
            f.post(changes::inboxMarkDone);
        } else if (action == "delete") {
            f.post(changes::inboxTriageDelete);
        } else {
            f.inbox->selectSnoozePresetAt(1);
        }
        QCOMPARE(f.visible(), visible);
        QCOMPARE(f.cursor(), cursorAfter);
        QCOMPARE(f.inbox->cursor().lastIndex.value_or(-1), indexAfter);
        QCOMPARE(f.selected(), QString());
        // The flag is expected after every removal, including the one that leaves no row to focus,
        // and stays off when there was no target.
        QCOMPARE(f.inbox->suppressNextCursorScroll(), !cursor.isEmpty());
        // A selection of two rows still makes one write, not one for each row.
        QCOMPARE(f.actions->writes.size(), cursor.isEmpty() ? 0 : 1);
    }

    // Rows of a conversation storage no longer has come back, for every keyboard removal.
    void keyboardTriageWithoutMessagesShowsTheRowsAgain_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("mark done") << "markDone";
        QTest::newRow("delete") << "delete";
        QTest::newRow("snooze") << "snooze";
    }

    void keyboardTriageWithoutMessagesShowsTheRowsAgain() {
        QFETCH(QString, action);
        Fixture f("a,b,c");
        // b is emptied before the screen appears, so it is listed but has no message to write. No
        // write means no answer that could bring the row back later, so the action itself must not
        // leave it hidden.
        for (MessageThread& t : f.data->threads) {
            if (t.id == "b") {
                t.messages.clear();
            }
        }
        f.appear();
        f.inbox->setCursor({QStringLiteral("b"), 1});
        if (action == "markDone") {
            f.post(changes::inboxMarkDone);
        } else if (action == "delete") {
            f.post(changes::inboxTriageDelete);
        } else {
            f.inbox->selectSnoozePresetAt(1);
        }
        QVERIFY(f.actions->writes.isEmpty());
        QCOMPARE(f.visible(), QStringLiteral("a,b,c"));
        QVERIFY(f.inbox->hiddenThreadIds().isEmpty());
    }

    // A reply reloads the conversation, shows it, and answers it one turn later; a conversation
    // that cannot be loaded gets no reply, though the selection was cleared.
    void replyReloadsShowsThenReplies() {
        Fixture f("a,b,c");
        f.appear();
        f.select("a,c");
        // Both a and c are selected, but the reply goes to the cursor's thread b. The selection is
        // cleared all the same, even in the first round, where the load gives nothing.
        f.inbox->setCursor({QStringLiteral("b"), 1});
        f.data->unloadable = {QStringLiteral("b")};
        f.post(changes::inboxReply);
        QCOMPARE(f.selected(), QString());
        QVERIFY(f.opened.isEmpty());
        // Gives a reply the extra turn it would need, so that the empty list means "no reply" and
        // not "not yet".
        QCoreApplication::processEvents();
        QVERIFY(f.replied.isEmpty());

        f.data->unloadable.clear();
        f.post(changes::inboxReply);
        QCOMPARE(f.opened, QStringList{"b"});
        QVERIFY(f.replied.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(f.replied, QStringList{"b"});

        // Without a cursor row, and under Trash too, the cursor's thread is what counts.
        f.inbox->setCursor({});
        f.post(changes::inboxReply);
        QCoreApplication::processEvents();
        QCOMPARE(f.replied, QStringList{"b"});
    }

    // The cheat sheet lists the triage actions that have a chord, in catalogue order, and both
    // it and the help texts follow an edited chord at once.
    void cheatSheetAndHintsFollowTheShortcutMap() {
        Fixture f;
        using A = ShortcutAction;
        // Without a chord the label stays as it is, with no empty brackets after it.
        QCOMPARE(f.inbox->labelWithShortcut(QStringLiteral("Mark Done"), A::triageMarkDone),
                 QStringLiteral("Mark Done"));
        QVERIFY(f.inbox->cheatSheetRows().isEmpty());
        f.shortcuts->bind(A::triageMarkDone, QStringLiteral("e"));
        f.shortcuts->bind(A::inboxCursorDown, QStringLiteral("j"));
        // This action has a chord too but is missing from the expected rows, because search is not
        // one of the triage actions.
        f.shortcuts->bind(A::search, QStringLiteral("f"), ShortcutModifiers::command);
        const auto titles = [&f] {
            QStringList out;
            for (const QVariant& row : f.inbox->cheatSheetRows()) {
                out << row.toMap().value("title").toString() + "=" +
                           row.toMap().value("chord").toString();
            }
            return out.join(',');
        };
        // Cursor Down comes first although it was bound second, so the order is not that of
        // binding.
        QCOMPARE(titles(), QStringLiteral("Cursor Down=J,Mark Done=E"));
        QCOMPARE(f.inbox->labelWithShortcut(QStringLiteral("Mark Done"),
                                            QStringLiteral("triage_mark_done")),
                 QStringLiteral("Mark Done (E)"));
        // The spy is created after the first three bindings, so the count of 1 below belongs to
        // the one edit that follows.
        QSignalSpy changed(f.inbox.get(), &InboxController::shortcutsChanged);
        const int revision = f.inbox->shortcutsRevision();
        f.shortcuts->bind(A::triageMarkDone, QStringLiteral("e"), ShortcutModifiers::option);
        QCOMPARE(changed.size(), 1);
        // The number just has to differ after an edit; the size of the step is left open.
        QVERIFY(f.inbox->shortcutsRevision() != revision);
        QCOMPARE(titles(), QStringLiteral("Cursor Down=J,Mark Done=Alt+E"));
        QCOMPARE(f.inbox->labelWithShortcut(QStringLiteral("Mark Done"),
                                            QStringLiteral("triage_mark_done")),
                 QStringLiteral("Mark Done (Alt+E)"));
        QCOMPARE(f.inbox->labelWithShortcut(QStringLiteral("Delete"), QStringLiteral("no_such")),
                 QStringLiteral("Delete"));
    }

    // Triage keys, the snooze key menu and palette commands write as the keyboard; the action
    // bar's buttons and picker as bulk actions.
    void writesNameTheirOrigin() {
        Fixture f("a,b,c,d,e,f");
        f.appear();
        using O = InboxWriteOrigin;
        f.inbox->setCursor({QStringLiteral("a"), 0});
        f.post(changes::inboxMarkDone);
        // The row before has just been hidden, so each next letter stands at index 0 when its turn
        // comes.
        f.inbox->setCursor({QStringLiteral("b"), 0});
        f.post(changes::inboxTriageDelete);
        f.inbox->setCursor({QStringLiteral("c"), 0});
        f.inbox->openSnoozeMenu();
        f.inbox->selectSnoozePresetAt(1);
        f.inbox->setCursor({QStringLiteral("d"), 0});
        f.post(QStringLiteral("customCommand"),
               {{changes::actionIdKey, QStringLiteral("inbox-snooze-tomorrow")}});
        f.inbox->setCursor({QStringLiteral("e"), 0});
        f.inbox->bulkMarkDone();
        f.inbox->setCursor({QStringLiteral("f"), 0});
        // The same call as for c above, but with the key menu closed. It then counts as the action
        // bar's picker, so the origin depends on whether the menu was open and not on the method.
        f.inbox->selectSnoozePresetAt(1);
        // "Pick a date…" from the key menu: the sheet's date is keyboard triage too.
        f.inbox->setCursor({QStringLiteral("b"), 0});
        f.reload("b,g");
        f.inbox->setCursor({QStringLiteral("g"), 1});
        f.inbox->openSnoozeMenu();
        // Choosing the last entry closes the key menu and opens the date sheet. The keyboard
        // origin has to be remembered across that change, because the write is not made until
        // snoozeUntil() brings the date.
        f.inbox->selectSnoozePresetAt(4);
        f.inbox->snoozeUntil(kNow.secondsSince1970 + 7200);
        QList<O> origins;
        QStringList kinds;
        for (const auto& w : f.actions->writes) {
            origins << w.origin;
            kinds << w.kind + ":" + w.titles.join(',');
        }
        QCOMPARE(kinds.join(' '),
                 QStringLiteral("archive:a trash:b snooze:c snooze:d archive:e snooze:f snooze:g"));
        QCOMPARE(origins, (QList<O>{O::keyboard, O::keyboard, O::keyboard, O::keyboard, O::bulk,
                                    O::bulk, O::keyboard}));
    }

    void snoozeChoicesCloseTheMenuAndSnoozeTheTargets() {
        Fixture f;
        f.appear();
        f.inbox->setCursor({QStringLiteral("b"), 1});
        f.inbox->openSnoozeMenu();
        // Index 4 is the entry for picking a date: it leads to the sheet and writes nothing until
        // a date has been given.
        f.inbox->selectSnoozePresetAt(4);
        QVERIFY(!f.inbox->snoozeKeyMenuVisible());
        QVERIFY(f.inbox->snoozeCustomSheetVisible());
        QCOMPARE(f.app->context, TriageKeyContext::inboxModal);
        QVERIFY(f.actions->writes.isEmpty());
        f.inbox->snoozeUntil(kNow.secondsSince1970 + 7200);
        QVERIFY(!f.inbox->snoozeCustomSheetVisible());
        QCOMPARE(f.app->context, TriageKeyContext::inboxList);
        QCOMPARE(f.actions->writes.size(), 1);
        QCOMPARE(f.visible(), QStringLiteral("a,c"));

        // When b went, the cursor moved on to c, so this second snooze takes c without the cursor
        // being set again.
        f.inbox->openSnoozeMenu();
        f.inbox->selectSnoozePresetAt(1);
        QCOMPARE(f.actions->writes.size(), 2);
        QCOMPARE(f.actions->writes[1].titles, QStringList{"c"});
        // There is no preset at index 9; the call is ignored, and the write count stays at 2.
        f.inbox->selectSnoozePresetAt(9);
        QCOMPARE(f.actions->writes.size(), 2);
        // Letters are not among the keys this function handles, while the arrows are. The triage
        // letters reach the inbox as notifications instead.
        QVERIFY(!f.inbox->handleKeyCode(Qt::Key_A));
        QVERIFY(f.inbox->handleKeyCode(Qt::Key_Up));
    }

    void actionBarWritesHideTheirRows() {
        Fixture f("a,b,c");
        f.appear();
        f.select("a");
        f.inbox->bulkSnooze(QDateTime::fromSecsSinceEpoch(qint64(kNow.secondsSince1970) + 3600));
        f.select("b");
        f.inbox->bulkUnsnooze();
        QCOMPARE(f.visible(), QStringLiteral("c"));
        QCOMPARE(f.selected(), QString());
        // writes[1] is the unsnooze of b. Its failure brings back b alone; the snooze of a is
        // still unanswered, so a stays hidden.
        f.actions->writes[1].done(false);
        QCOMPARE(f.visible(), QStringLiteral("b,c"));
        // Under Trash only the restore acts.
        f.inbox->setSelectedFilter(trash());
        // The real clock is harmless here, because under Trash no write may come of it and the
        // date is never used.
        f.inbox->bulkSnooze(QDateTime::currentDateTime());
        f.inbox->bulkUnsnooze();
        QCOMPARE(f.actions->writes.size(), 2);
        QStringList kinds;
        for (const auto& w : f.actions->writes) {
            kinds << w.kind;
        }
        QCOMPARE(kinds, QStringList({"snooze", "unsnooze"}));
    }

    void restoringTakesTrashRowsBackOut() {
        Fixture f("a");
        // Trash rows are made from messages and not from threads, so the message needs the thread
        // id and the deleted status that conv() does not set.
        Message gone = conv("gone").messages[0];
        gone.threadId = QStringLiteral("gone");
        gone.status = Message::Status::deleted;
        f.data->trashed = {gone};
        f.appear();
        f.inbox->setSelectedFilter(trash());
        f.settle();
        QCOMPARE(f.inbox->visibleThreads().size(), 1);
        f.select(f.inbox->visibleKeys().first());
        f.inbox->restoreSelected();
        QVERIFY(f.inbox->visibleThreads().isEmpty());
        QCOMPARE(f.actions->writes.size(), 1);
        QCOMPARE(f.actions->writes[0].kind, QStringLiteral("untrash"));
        QCOMPARE(f.actions->writes[0].titles, QStringList{"gone"});
    }

    // ---- notifications

    void notificationPayloads_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("writes");

        // The payloads carry typed values, a CursorDirection and an Instant, wrapped in a
        // QVariant. The rows that pass text or a number in their place expect the notification to
        // be ignored as a whole.
        const QVariant down = QVariant::fromValue(CursorDirection::down);
        const QVariant until = QVariant::fromValue(Instant{kNow.secondsSince1970 + 3600});
        // Every row starts with the cursor on b and b selected.
        QTest::newRow("move down") << changes::inboxCursorMove
                                   << QVariantMap{{"direction", down}, {"extend", false}} << "c"
                                   << "b"
                                   << "";
        // Extending takes the row it moves to into the selection, while the plain move above
        // leaves the selection alone.
        QTest::newRow("extend down")
            << changes::inboxCursorMove << QVariantMap{{"direction", down}, {"extend", true}} << "c"
            << "b,c"
            << "";
        // A missing "extend" is not read as false: without it the cursor does not move at all.
        QTest::newRow("no extend key")
            << changes::inboxCursorMove << QVariantMap{{"direction", down}} << "b"
            << "b"
            << "";
        QTest::newRow("direction as text")
            << changes::inboxCursorMove << QVariantMap{{"direction", "down"}, {"extend", false}}
            << "b"
            << "b"
            << "";
        // The number 1 is not accepted as true, although QVariant could convert it.
        QTest::newRow("extend as number")
            << changes::inboxCursorMove << QVariantMap{{"direction", down}, {"extend", 1}} << "b"
            << "b"
            << "";
        QTest::newRow("snooze with date")
            << changes::inboxSnooze << QVariantMap{{"snoozedUntil", until}} << "c"
            << ""
            << "snooze:b";
        QTest::newRow("snooze without date") << changes::inboxSnooze << QVariantMap{} << "b"
                                             << "b"
                                             << "";
        // Seconds as a plain number are refused like a missing date. b is neither written nor
        // hidden.
        QTest::newRow("snooze date as number")
            << changes::inboxSnooze << QVariantMap{{"snoozedUntil", 1.8e9}} << "b"
            << "b"
            << "";
        QTest::newRow("archive") << changes::inboxArchive << QVariantMap{} << "c"
                                 << ""
                                 << "archive:b";
        // The messages from conv() are read, so the toggle writes "unread". The row stays listed,
        // and with it the cursor and the selection.
        QTest::newRow("toggle read") << changes::inboxMarkRead << QVariantMap{} << "b"
                                     << "b"
                                     << "unread:b";
        QTest::newRow("toggle select") << changes::inboxToggleSelect << QVariantMap{} << "b"
                                       << ""
                                       << "";
        QTest::newRow("select all") << changes::inboxSelectAll << QVariantMap{} << "b"
                                    << "a,b,c"
                                    << "";
        // The cursor goes to the top while the selection stays on b; the two are independent.
        QTest::newRow("focus top") << changes::inboxFocusTop << QVariantMap{} << "a"
                                   << "b"
                                   << "";
        // b is both selected and under the cursor. One Escape clears the selection and leaves the
        // cursor for the next.
        QTest::newRow("escape") << changes::inboxEscape << QVariantMap{} << "b"
                                << ""
                                << "";
        QTest::newRow("palette select all") << QStringLiteral("customCommand")
                                            << QVariantMap{{"actionId", "inbox-select-all"}} << "b"
                                            << "a,b,c"
                                            << "";
        QTest::newRow("palette snooze") << QStringLiteral("customCommand")
                                        << QVariantMap{{"actionId", "inbox-snooze-tomorrow"}} << "c"
                                        << ""
                                        << "snooze:b";
        QTest::newRow("numeric action id")
            << QStringLiteral("customCommand") << QVariantMap{{"actionId", 7}} << "b"
            << "b"
            << "";
        // Action ids are compared with their exact case, so a capital letter makes an unknown
        // command.
        QTest::newRow("capitalised action id")
            << QStringLiteral("customCommand") << QVariantMap{{"actionId", "Inbox-select-all"}}
            << "b"
            << "b"
            << "";
        QTest::newRow("no user info") << QStringLiteral("customCommand") << QVariantMap{} << "b"
                                      << "b"
                                      << "";
    }

    void notificationPayloads() {
        QFETCH(QString, name);
        QFETCH(QVariantMap, info);
        QFETCH(QString, cursor);
        QFETCH(QString, selected);
        QFETCH(QString, writes);

        Fixture f("a,b,c");
        f.appear();
        f.inbox->setCursor({QStringLiteral("b"), 1});
        f.inbox->toggleRow("b", false);
        f.post(name, info);
        QCOMPARE(f.cursor(), cursor);
        QCOMPARE(f.selected(), selected);
        QStringList written;
        for (const auto& w : f.actions->writes) {
            // The titles within one write are joined with '+' and the writes with ',', so one
            // write for two rows cannot look like two writes.
            written << w.kind + ':' + w.titles.join('+');
        }
        QCOMPARE(written.join(','), writes);
    }

    void notificationsReachOnlyADisplayedInbox() {
        Fixture f("a,b");
        // Posted while the controller exists but has not been shown. The posts after disappear()
        // cover the other side, an inbox that was shown and has been left.
        f.post(changes::inboxSelectAll);
        QCOMPARE(f.selected(), QString());
        f.appear();
        f.inbox->disappear();
        f.post(changes::inboxSelectAll);
        f.post(changes::inboxHelp);
        QCOMPARE(f.selected(), QString());
        QVERIFY(!f.inbox->shortcutCheatSheetVisible());
        // A controller that was hidden listens again from its next appearance on, so the
        // subscription is tied to the screen and not to construction.
        f.appear();
        f.post(changes::inboxHelp);
        QVERIFY(f.inbox->shortcutCheatSheetVisible());
        QCOMPARE(f.app->context, TriageKeyContext::inboxModal);
    }

    void cursorMoveDownFromTheLastRowLoadsMore() {
        Fixture f;
        // Takes out the default a, b and c, so that the numbered rows are the whole list and key
        // "99" has index 99.
        f.data->threads = threads("");
        for (int i = 0; i < 100; ++i) {
            f.data->threads << conv(QString::number(i));
        }
        f.appear();
        f.inbox->setCursor({QStringLiteral("99"), 99});
        f.post(changes::inboxCursorMove,
               {{"direction", QVariant::fromValue(CursorDirection::down)}, {"extend", false}});
        QCOMPARE(f.cursor(), QStringLiteral("99"));
        // The step down has no row to go to, so the cursor stays, but with 100 rows loaded it
        // raises the limit to 200.
        QCOMPARE(f.inbox->pageLimit(), qint64(200));
    }

    void escapeNotificationPeelsThreeLayersAndLeavesMatching() {
        Fixture f;
        f.appear();
        f.inbox->setCursor({QStringLiteral("a"), 0});
        f.inbox->selectAll();
        f.inbox->acceptMatchingSelection();
        f.inbox->openSnoozeMenu();
        f.post(changes::inboxEscape);
        QVERIFY(!f.inbox->snoozeKeyMenuVisible());
        QCOMPARE(f.selected(), QStringLiteral("a,b,c"));
        QCOMPARE(f.app->context, TriageKeyContext::inboxList);
        // This clears the selection at once, where the Escape key would first have ended the
        // matching state as a layer of its own.
        f.post(changes::inboxEscape);
        QCOMPARE(f.selected(), QString());
        // The selected set no longer equals the visible rows: matching is over.
        QVERIFY(!f.inbox->isMatchingSelection());
        // The offer is still there and could be accepted again; it was the accepted state that
        // ended with the selection.
        QVERIFY(f.inbox->hasMatchingOffer());
        f.post(changes::inboxEscape);
        QCOMPARE(f.cursor(), QStringLiteral("-"));
        // One post more than there are layers changes nothing.
        f.post(changes::inboxEscape);
        QCOMPARE(f.cursor(), QStringLiteral("-"));
    }

    void toggleSelectKeepsOrDropsTheAnchor() {
        Fixture f;
        f.appear();
        f.inbox->setCursor({QStringLiteral("a"), 0});
        f.post(changes::inboxToggleSelect);
        // The first row toggled into an empty selection becomes its anchor.
        QCOMPARE(f.inbox->selection().anchor, std::optional<QString>("a"));
        f.inbox->setCursor({QStringLiteral("b"), 1});
        f.post(changes::inboxToggleSelect);
        QCOMPARE(f.selected(), QStringLiteral("a,b"));
        f.inbox->setCursor({QStringLiteral("a"), 0});
        // Toggling a off removes the anchor's own row. The anchor is dropped and not handed on to
        // b, which is still selected.
        f.post(changes::inboxToggleSelect);
        QCOMPARE(f.selected(), QStringLiteral("b"));
        QVERIFY(!f.inbox->selection().anchor);
        f.inbox->setCursor({QStringLiteral("c"), 2});
        // c joins a selection that has rows but no anchor, and that does not set a new one.
        f.post(changes::inboxToggleSelect);
        QCOMPARE(f.selected(), QStringLiteral("b,c"));
        QVERIFY(!f.inbox->selection().anchor);
        // Without a cursor there is no row to toggle. The post then clears the whole selection
        // instead of leaving it alone.
        f.inbox->setCursor({});
        f.post(changes::inboxToggleSelect);
        QCOMPARE(f.selected(), QString());
    }

    void selectAllAndSnoozeMenuRespectFocusAndTrash() {
        Fixture f;
        f.appear();
        // While the search field has the focus, select-all must leave the rows as they are.
        f.inbox->setIsSearchFocused(true);
        f.post(changes::inboxSelectAll);
        QCOMPARE(f.selected(), QString());
        f.inbox->setSelectedFilter(trash());
        f.post(changes::inboxSnoozeMenu);
        QVERIFY(!f.inbox->snoozeKeyMenuVisible());
        f.inbox->setSelectedFilter(unread());
        f.post(changes::inboxSnoozeMenu);
        QVERIFY(f.inbox->snoozeKeyMenuVisible());
    }

    // ---- alerts

    // Each activity is made from the whole conversation: a conversation that cannot be loaded
    // is not tracked, and with none loaded no alert asks.
    void trackingLoadsWholeConversations() {
        Fixture f;
        f.appear();
        f.data->unloadable = {QStringLiteral("b")};
        f.select("a,b");
        f.inbox->bulkTrackAsActivity();
        // Two threads were selected and one got through. It is the copy that loadConversations()
        // marked complete, not the thread as it was listed.
        QCOMPARE(f.tracked.size(), 1);
        QCOMPARE(f.tracked[0].id, QStringLiteral("a"));
        QCOMPARE(f.tracked[0].loadState, MessageThread::LoadState::complete);
        QCOMPARE(f.inbox->justTrackedThreads().size(), 1);
        QCOMPARE(f.selected(), QString());
        // Closes the alert left by a, so that the checks below see just what the attempt with b
        // alone does.
        f.inbox->dismissTrackedThreads();

        f.tracked.clear();
        f.select("b");
        f.inbox->bulkTrackAsActivity();
        QVERIFY(f.tracked.isEmpty());
        QVERIFY(!f.inbox->showMarkDoneAfterTrack());
        QCOMPARE(f.visible(), QStringLiteral("a,b,c"));
    }

    void trackedThreadsAskToBeMarkedDone() {
        Fixture f;
        f.appear();
        f.select("a");
        f.inbox->bulkTrackAsActivity();
        QVERIFY(f.inbox->showMarkDoneAfterTrack());
        QCOMPARE(f.inbox->markDoneAfterTrackMessage(),
                 QStringLiteral("The conversation was tracked as an activity. Mark it Done to "
                                "clear it from the inbox?"));
        // Turning the question down keeps the rows. Tracking alone does not take a conversation
        // out of the inbox.
        f.inbox->dismissTrackedThreads();
        QCOMPARE(f.visible(), QStringLiteral("a,b,c"));

        // Two threads this time, for the plural wording and to show that both are archived in one
        // write.
        f.select("b,c");
        f.inbox->bulkTrackAsActivity();
        QVERIFY(f.inbox->markDoneAfterTrackMessage().startsWith(
            QStringLiteral("2 conversations were tracked as activities.")));
        f.inbox->markTrackedThreadsDone();
        QCOMPARE(f.visible(), QStringLiteral("a"));
        QCOMPARE(f.actions->writes.size(), 1);
        QCOMPARE(f.actions->writes[0].kind, QStringLiteral("archive"));
        QCOMPARE(f.actions->writes[0].titles, QStringList({"b", "c"}));
    }

    void matchingSelectionTurnsDeletesIntoASweep() {
        Fixture f;
        f.appear();
        f.inbox->selectAll();
        // The count arrives as soon as everything visible is selected. It says 12 while three rows
        // are loaded, and that difference is what the offer is about.
        QCOMPARE(f.inbox->matchingSweepCount(), qint64(12));
        f.inbox->acceptMatchingSelection();
        // Three selected rows are below the five that ask, so they would be deleted straight away.
        // In the matching state the same request writes nothing and becomes a sweep that waits for
        // confirmation.
        f.inbox->requestBulkDelete();
        QVERIFY(f.actions->writes.isEmpty());
        QCOMPARE(f.inbox->pendingSweepTitle(), QStringLiteral("Delete 12 messages?"));
        QCOMPARE(f.inbox->pendingSweepLabel(), QStringLiteral("Delete"));
        f.inbox->cancelPendingSweep();
        QVERIFY(!f.inbox->hasPendingSweep());
        // All listed messages are read, so the toggle's direction for the sweep is "Mark unread".
        f.inbox->bulkToggleRead();
        QCOMPARE(f.inbox->pendingSweepLabel(), QStringLiteral("Mark unread"));
    }

    // ---- sweeps and the undo window

    void sweepUndoLastsThirtySecondsOfBootTime() {
        Fixture f;
        f.appear();
        f.inbox->handleCustomCommand("inbox-sweep-older-30");
        QCOMPARE(f.inbox->pendingSweepTitle(), QStringLiteral("Archive 12 messages?"));
        f.inbox->confirmPendingSweep();
        QVERIFY(f.inbox->hasSweepUndo());
        // The machine sleeps for 40 s: the event loop's timers stand still, the boot clock not.
        f.boot += seconds(40);
        // No timer has run. Coming back to the application is what compares the boot clock with
        // the window, and 40 s is past its 30.
        f.inbox->applicationActivated();
        QVERIFY(!f.inbox->hasSweepUndo());

        // Awake: the timer ends it after 30 s.
        f.inbox->handleCustomCommand("inbox-sweep-older-30");
        f.inbox->confirmPendingSweep();
        // Both clocks move together from here, as on a machine that is awake. At 29 s the check on
        // activation has to keep the undo, and with the next second the timer ends it.
        f.boot += seconds(29);
        f.wait(milliseconds(29'000));
        f.inbox->applicationActivated();
        QVERIFY(f.inbox->hasSweepUndo());
        f.boot += seconds(1);
        f.wait(milliseconds(1'000));
        QVERIFY(!f.inbox->hasSweepUndo());
    }

    void theApplicationClockDrivesTicksAndTheUndoWindow() {
        Fixture f;
        QDateTime wall = QDateTime::fromSecsSinceEpoch(qint64(kNow.secondsSince1970));
        AppTimePulse pulse([&wall] { return wall; }, {}, &f.clock);
        // Filled by hand instead of through Fixture::make(), because this controller takes its
        // ticks from a time pulse. The collaborators left out play no part in ticks or in the undo
        // window.
        InboxController::Options options;
        options.data = f.data;
        options.actions = f.actions;
        options.queryOptions = {&f.center, &f.clock};
        options.sweeps = f.sweeps;
        options.bootClock = [&f] { return f.boot; };
        options.timePulse = &pulse;
        // Declared after the pulse, so it is destroyed before the object that its options point
        // to.
        InboxController inbox(std::move(options), {});
        inbox.appear();
        f.settle();
        inbox.handleCustomCommand("inbox-sweep-older-30");
        inbox.confirmPendingSweep();
        const bool trigger = inbox.timeRefreshTrigger();
        f.boot += seconds(45);
        wall = wall.addSecs(45);
        // One activation has to do two things: flip the redraw trigger and end the undo, which at
        // 45 s of boot time is past its 30 s. The scheduler has not moved, so no timer can have
        // done it.
        pulse.activated();
        QCOMPARE(inbox.timeRefreshTrigger(), !trigger);
        QVERIFY(!inbox.hasSweepUndo());
        inbox.disappear();
        wall = wall.addSecs(60);
        // A hidden inbox no longer follows the pulse, so the trigger keeps the value from the tick
        // before.
        pulse.activated();
        QCOMPARE(inbox.timeRefreshTrigger(), !trigger);
    }

    void sweepFailuresChangeNothing() {
        Fixture f;
        f.appear();
        // With nothing to sweep there is no question to confirm, just a toast that names the age.
        f.sweeps->matching = 0;
        f.inbox->handleCustomCommand("inbox-sweep-older-30");
        QVERIFY(!f.inbox->hasPendingSweep());
        QCOMPARE(f.app->toasts, QStringList{"No matching messages older than 30 days."});

        f.sweeps->matching = 4;
        f.sweeps->execution = SenderSweepExecution::failure("The archive failed.");
        // A selection is made to show that a failed sweep leaves it as it was.
        f.select("a");
        f.inbox->startSweep(30, corvanta_core::SweepOp::MarkRead);
        QCOMPARE(f.inbox->pendingSweepLabel(), QStringLiteral("Mark read"));
        f.inbox->confirmPendingSweep();
        QCOMPARE(f.app->toasts.last(), QStringLiteral("The archive failed."));
        QVERIFY(!f.inbox->hasSweepUndo());
        QCOMPARE(f.selected(), QStringLiteral("a"));

        // A sweep that succeeds, so that there is an undo whose failure can be tried.
        f.sweeps->execution = {QStringLiteral("s2"), 4, std::nullopt};
        f.inbox->startSweep(30, corvanta_core::SweepOp::Archive);
        f.inbox->confirmPendingSweep();
        f.sweeps->undoes = false;
        // Announces the warning expected from the next call. Qt Test also fails the test if that
        // warning never comes, so this checks that the failure is logged.
        QTest::ignoreMessage(QtWarningMsg, "[Inbox] the undo of an inbox sweep failed");
        f.inbox->undoInboxSweep();
        // A failed undo keeps its banner, and the second attempt below goes out with the same
        // sweep id.
        QVERIFY(f.inbox->hasSweepUndo());
        f.sweeps->undoes = true;
        f.inbox->undoInboxSweep();
        QVERIFY(!f.inbox->hasSweepUndo());
        QCOMPARE(f.sweeps->undone, QStringList({"s2", "s2"}));
    }

    // ---- late sweep counts

    // A count answers for the scope it counted: after another filter (even one with its own
    // select-all under way) or an empty view, the old count is dropped.
    void lateMatchingCountsForAnOldScopeAreDropped() {
        Fixture f("a,b");
        // Makes a the one unread row, so the unread filter shows a and nothing else.
        f.data->threads[0].messages[0].isRead = false;
        f.sweeps->deferCounts = true;
        f.appear();
        f.inbox->selectAll();
        f.inbox->setSelectedFilter(unread());
        QCOMPARE(f.visible(), QStringLiteral("a"));
        f.inbox->selectAll();
        QCOMPARE(f.sweeps->counts.size(), 2);
        // The first count was made without the unread filter. A second select-all is under way by
        // now, so it is not enough to check that some count is awaited; the scope has to match.
        f.sweeps->counts[0].second(99);
        QVERIFY(!f.inbox->hasMatchingOffer());
        f.sweeps->counts[1].second(7);
        QVERIFY(f.inbox->hasMatchingOffer());
        QCOMPARE(f.inbox->matchingSweepCount(), qint64(7));
        QVERIFY(f.inbox->matchingSweepScope()->filter.unread_only);

        // Select-all, then a switch to a view with nothing in it: nothing to offer, and Delete
        // sweeps nothing.
        f.inbox->setSelectedFilter({});
        f.inbox->selectAll();
        f.reload("");
        f.inbox->setSelectedFilter(unread());
        // The third count was asked for while rows were still shown. By now the filter is another
        // one and the view is empty.
        f.sweeps->counts[2].second(40);
        QVERIFY(!f.inbox->hasMatchingOffer());
        // Accepting an offer that does not exist must not start the matching state, or the delete
        // after it would ask to sweep messages that nobody was shown.
        f.inbox->acceptMatchingSelection();
        f.inbox->requestBulkDelete();
        QVERIFY(!f.inbox->hasPendingSweep());
    }

    void aLateAgeCountForAnOldScopeIsDropped() {
        Fixture f;
        f.sweeps->deferCounts = true;
        f.appear();
        f.inbox->startSweep(30, corvanta_core::SweepOp::Archive);
        f.inbox->setSelectedFilter(unread());
        f.sweeps->counts[0].second(5);
        QVERIFY(!f.inbox->hasPendingSweep());
        f.inbox->startSweep(30, corvanta_core::SweepOp::Archive);
        // A count of zero for the current scope does speak up. A single toast in the list shows
        // that the dropped count before it said nothing.
        f.sweeps->counts[1].second(0);
        QCOMPARE(f.app->toasts, QStringList{"No matching messages older than 30 days."});
    }

    void sweepsTenSecondsApartKeepTheBannerUntilFortySeconds() {
        Fixture f;
        f.appear();
        // The first sweep runs at 0 s with a window until 30 s, the second at 10 s with a window
        // until 40 s. The checks below fall at 35 s and at 40 s.
        f.inbox->startSweep(7, corvanta_core::SweepOp::Archive);
        f.inbox->confirmPendingSweep();
        f.boot += seconds(10);
        f.wait(milliseconds(10'000));
        f.sweeps->execution = {QStringLiteral("sweep-2"), 5, std::nullopt};
        f.inbox->startSweep(7, corvanta_core::SweepOp::MarkRead);
        f.inbox->confirmPendingSweep();
        // The banner shows the 5 that the execution reported, not the 12 that were counted before
        // the sweep was confirmed.
        QCOMPARE(f.inbox->sweepUndoAffected(), qint64(5));
        // The first window ends at 30 s and leaves the second sweep's banner.
        f.boot += seconds(25);
        f.wait(milliseconds(25'000));
        QVERIFY(f.inbox->hasSweepUndo());
        QCOMPARE(*f.inbox->inboxSweepUndo()->sweepId, QStringLiteral("sweep-2"));
        f.boot += seconds(5);
        f.wait(milliseconds(5'000));
        QVERIFY(!f.inbox->hasSweepUndo());
    }

    // ---- the bulk commands: what each acts on

    void bulkRouting_data() {
        // `writes` lists the recorded writes as "kind:titles", `sweep` is the label of the sweep
        // waiting for confirmation, and `hidden` holds the keys hidden ahead of any answer. An
        // empty cell means that nothing of the kind may happen, and no row fills both `writes` and
        // `sweep`.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("writes");
        QTest::addColumn<QString>("sweep");
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<QString>("selectedAfter");
        const QStringList commands{"read", "archive", "unsnooze", "snooze", "delete"};
        for (const QString& c : commands) {
            // Under Trash every command here is inert.
            QTest::addRow("%s, trash", qPrintable(c)) << c << "trash"
                                                      << ""
                                                      << ""
                                                      << ""
                                                      << "a";
            QTest::addRow("%s, nothing", qPrintable(c)) << c << "none"
                                                        << ""
                                                        << ""
                                                        << ""
                                                        << "";
        }
        // Everything matching: archive, delete and the read toggle become sweeps of the scope;
        // unsnooze and snooze act on the selected rows.
        QTest::newRow("read, matching") << "read"
                                        << "matching"
                                        << ""
                                        << "Mark unread"
                                        << ""
                                        << "a,b,c";
        QTest::newRow("archive, matching") << "archive"
                                           << "matching"
                                           << ""
                                           << "Archive"
                                           << ""
                                           << "a,b,c";
        QTest::newRow("delete, matching") << "delete"
                                          << "matching"
                                          << ""
                                          << "Delete"
                                          << ""
                                          << "a,b,c";
        // The three selected rows are written and not the 12 messages that match, because this
        // command has no sweep of its own.
        QTest::newRow("unsnooze, matching") << "unsnooze"
                                            << "matching"
                                            << "unsnooze:a,b,c"
                                            << ""
                                            << "a,b,c"
                                            << "";
        QTest::newRow("snooze, matching") << "snooze"
                                          << "matching"
                                          << "snooze:a,b,c"
                                          << ""
                                          << "a,b,c"
                                          << "";
        // A selection: the rows go at once and the selection empties, but the read toggle
        // keeps both.
        QTest::newRow("read, selection") << "read"
                                         << "selection"
                                         << "unread:a,b"
                                         << ""
                                         << ""
                                         << "a,b";
        QTest::newRow("archive, selection") << "archive"
                                            << "selection"
                                            << "archive:a,b"
                                            << ""
                                            << "a,b"
                                            << "";
        QTest::newRow("unsnooze, selection") << "unsnooze"
                                             << "selection"
                                             << "unsnooze:a,b"
                                             << ""
                                             << "a,b"
                                             << "";
        QTest::newRow("snooze, selection") << "snooze"
                                           << "selection"
                                           << "snooze:a,b"
                                           << ""
                                           << "a,b"
                                           << "";
        QTest::newRow("delete, selection") << "delete"
                                           << "selection"
                                           << "trash:a,b"
                                           << ""
                                           << "a,b"
                                           << "";
        // No selection: the cursor's row.
        QTest::newRow("read, cursor") << "read"
                                      << "cursor"
                                      << "unread:b"
                                      << ""
                                      << ""
                                      << "";
        QTest::newRow("archive, cursor") << "archive"
                                         << "cursor"
                                         << "archive:b"
                                         << ""
                                         << "b"
                                         << "";
        QTest::newRow("unsnooze, cursor") << "unsnooze"
                                          << "cursor"
                                          << "unsnooze:b"
                                          << ""
                                          << "b"
                                          << "";
        QTest::newRow("snooze, cursor") << "snooze"
                                        << "cursor"
                                        << "snooze:b"
                                        << ""
                                        << "b"
                                        << "";
        QTest::newRow("delete, cursor") << "delete"
                                        << "cursor"
                                        << "trash:b"
                                        << ""
                                        << "b"
                                        << "";
    }
    void bulkRouting() {
        QFETCH(QString, command);
        QFETCH(QString, state);
        QFETCH(QString, writes);
        QFETCH(QString, sweep);
        QFETCH(QString, hidden);
        QFETCH(QString, selectedAfter);
        Fixture f("a,b,c");
        f.appear();
        if (state == QLatin1String("trash")) {
            // Puts two rows into Trash and selects one of them, so each command has both a
            // selection and other rows it could wrongly act on.
            for (const char* key : {"a", "b"}) {
                Message m = conv(key).messages[0];
                m.threadId = QString::fromLatin1(key);
                m.status = Message::Status::deleted;
                f.data->trashed << m;
            }
            f.inbox->setSelectedFilter(trash());
            // Switching to Trash schedules the read of the deleted messages; the rows have to be
            // there before one can be clicked.
            f.settle();
            f.select("a");
        } else if (state == QLatin1String("matching")) {
            f.inbox->selectAll();
            f.inbox->acceptMatchingSelection();
            QVERIFY(f.inbox->isMatchingSelection());
        } else if (state == QLatin1String("selection")) {
            f.select("a,b");
        } else if (state == QLatin1String("cursor")) {
            // Moves the cursor off the first row, so a command that simply took the top row would
            // be noticed.
            f.inbox->setCursor({QStringLiteral("b"), 1});
        } else {
            // The list put its cursor on the first row as it appeared.
            f.inbox->setCursor({});
        }
        if (command == QLatin1String("read")) {
            f.inbox->bulkToggleRead();
        } else if (command == QLatin1String("archive")) {
            f.inbox->bulkMarkDone();
        } else if (command == QLatin1String("unsnooze")) {
            f.inbox->bulkUnsnooze();
        } else if (command == QLatin1String("snooze")) {
            f.inbox->bulkSnooze(QDateTime::fromSecsSinceEpoch(qint64(kNow.secondsSince1970) + 60));
        } else {
            f.inbox->requestBulkDelete();
        }
        QStringList written;
        for (const auto& w : f.actions->writes) {
            written << w.kind + QLatin1Char(':') + w.titles.join(',');
        }
        QCOMPARE(written.join(' '), writes);
        QCOMPARE(f.inbox->pendingSweepLabel(), sweep);
        // The number waiting for confirmation is the one FakeSweeps counted, not the three
        // selected rows.
        if (!sweep.isEmpty()) {
            QCOMPARE(f.inbox->pendingInboxSweep()->count, qint64(12));
        }
        // A sweep hides nothing while it waits, as it can still be cancelled. Direct writes hide
        // their rows before they are answered.
        QCOMPARE(sorted(f.inbox->hiddenThreadIds()), hidden);
        QCOMPARE(f.selected(), selectedAfter);
    }

    // ---- the rows' own actions

    void rowActionsActOnTheirRowOnly() {
        Fixture f("a,b,c");
        f.appear();
        // The cursor is on a, while every action below names b or c. Anything that wrongly
        // followed the cursor would show up as a write for a.
        f.inbox->setCursor({QStringLiteral("a"), 0});
        QStringList ids;
        for (const QVariant& entry : f.inbox->rowMenu("b")) {
            ids << entry.toMap().value("id").toString();
        }
        // The dashes are entries of the menu like the others, with "-" as their id, and mark where
        // its groups are divided.
        QCOMPARE(ids.join(' '), QStringLiteral("pin snooze - unread done - delete"));

        f.inbox->chooseRowMenuItem("b", "done");
        QCOMPARE(f.visible(), QStringLiteral("a,c"));
        QCOMPARE(f.actions->writes.last().kind, QStringLiteral("archive"));
        QCOMPARE(f.actions->writes.last().titles, QStringList{"b"});
        // Not committed: the row comes back.
        f.actions->writes.last().done(false);
        QCOMPARE(f.visible(), QStringLiteral("a,b,c"));

        // "Pick a date…" opens the sheet for that row; its date snoozes the row, not the cursor's.
        f.inbox->chooseRowSnoozePreset("b", 4);
        QVERIFY(f.inbox->snoozeCustomSheetVisible());
        // The key is remembered while the sheet is open, and snoozeUntil() has to prefer it over
        // the selection and the cursor.
        QCOMPARE(f.inbox->rowSnoozeKey(), std::optional<QString>("b"));
        f.inbox->snoozeUntil(kNow.secondsSince1970 + 7200);
        QVERIFY(!f.inbox->snoozeCustomSheetVisible());
        QCOMPARE(f.actions->writes.last().kind, QStringLiteral("snooze"));
        QCOMPARE(f.actions->writes.last().titles, QStringList{"b"});
        QCOMPARE(f.visible(), QStringLiteral("a,c"));
        // Cancelled, the next sheet serves the triage targets again.
        f.inbox->chooseRowSnoozePreset("c", 4);
        f.inbox->cancelCustomSnoozeDate();
        QVERIFY(!f.inbox->rowSnoozeKey());

        // The pin is written as a favourite. It changes the message but not whether the row
        // belongs here, so c stays listed.
        f.inbox->toggleRowPin("c");
        QCOMPARE(f.actions->writes.last().kind, QStringLiteral("favourite"));
        QCOMPARE(f.actions->writes.last().titles, QStringList{"c"});
        QCOMPARE(f.visible(), QStringLiteral("a,c"));
    }

    void accountChoiceNamesSavedSets() {
        Fixture f;
        f.appear();
        QCOMPARE(f.inbox->accountChoiceTitle(), QStringLiteral("All accounts"));
        // FakeData lists no channels, so there is no name or tint to show for this id. It filters
        // all the same, and no row belongs to it.
        f.inbox->setAccountFilter({kOther});
        QCOMPARE(f.inbox->accountChoiceTitle(), QStringLiteral("Saved account filter"));
        QCOMPARE(f.inbox->accountChoiceTint(), QString());
        QCOMPARE(f.visible(), QString());
        f.inbox->clearAccounts();
        QCOMPARE(f.visible(), QStringLiteral("a,b,c"));
    }

    // ---- background refreshes

    void resultsTrimHiddenRowsAndReconcileTheCursor() {
        Fixture f("a,b,c,d");
        f.appear();
        f.inbox->hideThreads(keySet("a,b"));
        f.inbox->setCursor({QStringLiteral("d"), 1});
        // a is missing from the new result, so it need not be remembered as hidden any longer,
        // while b is still in it and stays hidden. The visible rows become c and e, and index 1
        // holds e.
        f.reload("b,c,e");
        QCOMPARE(sorted(f.inbox->hiddenThreadIds()), QStringLiteral("b"));
        // d left: the row now at its index.
        QCOMPARE(f.cursor(), QStringLiteral("e"));
        QCOMPARE(f.inbox->cursor().lastIndex, qsizetype(1));
        f.reload("");
        QCOMPARE(f.inbox->cursor(), InboxCursor{});
        // The empty result cleared the index along with the focus, so the cursor starts at the
        // first row and not at the old index 1.
        f.reload("x,y");
        QCOMPARE(f.cursor(), QStringLiteral("x"));

        // Under Trash a thread result leaves the hidden rows alone.
        f.inbox->setSelectedFilter(trash());
        f.settle();
        f.inbox->hideThreads(keySet("p"));
        // p is not in this result and would have been forgotten under any inbox filter. Under
        // Trash the listed rows come from another query, so its absence here means nothing.
        f.reload("q");
        QCOMPARE(sorted(f.inbox->hiddenThreadIds()), QStringLiteral("p"));
    }

    void aFocusRequestWaitsForRows() {
        Fixture f("");
        f.app->focusTop = true;
        f.appear();
        // There was no row to focus when the screen appeared. The request has to stay raised until
        // rows arrive, or it would be lost.
        QVERIFY(f.app->focusTop);
        f.reload("a,b");
        QCOMPARE(f.cursor(), QStringLiteral("a"));
        QVERIFY(!f.app->focusTop);
        f.inbox->setCursor({QStringLiteral("b"), 1});
        f.post(changes::inboxFocusTop);
        QCOMPARE(f.cursor(), QStringLiteral("a"));
        // The notification itself always answers the request, even with no rows.
        f.reload("");
        f.app->focusTop = true;
        f.post(changes::inboxFocusTop);
        QCOMPARE(f.cursor(), QStringLiteral("-"));
        QVERIFY(!f.app->focusTop);
    }

    void clockTicksRedrawAndRefreshCounts() {
        Fixture f;
        f.appear();
        // Appearing may already have read both, so the checks count from here and measure what the
        // tick and the new result add.
        const int counts = f.data->countReads;
        const int summaries = f.data->summaryReads;
        const bool trigger = f.inbox->timeRefreshTrigger();
        f.inbox->clockTick();
        QCOMPARE(f.inbox->timeRefreshTrigger(), !trigger);
        QCOMPARE(f.data->countReads, counts + 1);
        QCOMPARE(f.data->summaryReads, summaries + 1);
        QCOMPARE(f.inbox->snoozedCount(), qint64(2));
        f.reload("a");
        // A new thread result reads the header counts again as well, which makes two reads since
        // the baseline.
        QCOMPARE(f.data->countReads, counts + 2);
    }

    // ---- label catalog

    void aChannelScreenReadsItsLabelsOncePerAppearance() {
        // The channel filter is given at construction, so no later change of filter sets off the
        // read; appearing has to do it.
        Fixture f("a", ofChannel(kTriageChannel));
        f.appear();
        QCOMPARE(f.data->catalogReads.size(), 1);
        f.inbox->disappear();
        f.appear();
        // The channel is the same as before, but the labels are read again after the screen has
        // been away.
        QCOMPARE(f.data->catalogReads.size(), 2);
    }

    void labelsFollowTheChannelInScope() {
        Fixture f;
        f.appear();
        // No channel: nothing read, nothing shown.
        QVERIFY(f.data->catalogReads.isEmpty());
        f.inbox->setSelectedFilter(ofChannel(kTriageChannel));
        QCOMPARE(f.data->catalogReads.size(), 1);
        QVERIFY(f.inbox->isLoadingScopedChannelLabels());
        QCOMPARE(f.inbox->scopedChannelLabelsOwner(), std::optional(kTriageChannel));
        // A label of the same channel keeps the key: no new read.
        f.inbox->setSelectedFilter(ofLabel(kTriageChannel, "x"));
        QCOMPARE(f.data->catalogReads.size(), 1);
        // The label of kOther is left out of what is shown, while the one that belongs to no
        // channel is kept.
        f.data->catalogReads[0].second(catalogOf(kTriageChannel, {"Inbox", "*Shared"}, kOther));
        QCOMPARE(labelNames(f.inbox->scopedChannelLabels()), QStringLiteral("Inbox,*Shared"));
        QCOMPARE(f.inbox->scopedChannelLabelingMode(), QStringLiteral("folders"));
        QVERIFY(!f.inbox->isLoadingScopedChannelLabels());

        // A failed reload keeps the labels; the notification starts one.
        f.post(changes::labelsUpdated);
        QCOMPARE(f.data->catalogReads.size(), 2);
        f.data->catalogReads[1].second(std::unexpected(MessageLabelCatalogError{
            MessageLabelCatalogError::Kind::readFailed, QStringLiteral("disk I/O error")}));
        QCOMPARE(f.inbox->scopedChannelLabelErrorText(), QStringLiteral("disk I/O error"));
        // Both labels from the first read are still there beside the error text.
        QCOMPARE(f.inbox->scopedChannelLabels().size(), 2);

        // Another channel while a read of the first runs: cleared at once, and the late answer
        // of the first is never shown.
        f.post(changes::labelsUpdated);
        f.inbox->setSelectedFilter(ofChannel(kOther));
        // The reads so far are 0 for the first load, 1 for the failed reload, 2 for a reload still
        // open and 3 for the other channel.
        QCOMPARE(f.data->catalogReads.size(), 4);
        QCOMPARE(f.data->catalogReads[3].first, kOther);
        QVERIFY(f.inbox->scopedChannelLabels().isEmpty());
        // The error belonged to the first channel's reload and must not be shown for another
        // channel.
        QVERIFY(!f.inbox->scopedChannelLabelError());
        f.data->catalogReads[3].second(catalogOf(kOther, {"B"}));
        f.data->catalogReads[2].second(catalogOf(kTriageChannel, {"late"}));
        QCOMPARE(labelNames(f.inbox->scopedChannelLabels()), QStringLiteral("B"));
        QCOMPARE(f.inbox->scopedChannelLabelsOwner(), std::optional(kOther));

        f.inbox->setSelectedFilter(unread());
        QVERIFY(f.inbox->scopedChannelLabels().isEmpty());
        QVERIFY(!f.inbox->scopedChannelLabelsOwner());
        QVERIFY(!f.inbox->isLoadingScopedChannelLabels());
    }

    // ---- saved views

    void savingCreatesThenUpdatesTheView() {
        Fixture f;
        f.appear();
        f.inbox->setSelectedFilter(unread());
        f.inbox->setSearchText("typed");
        f.inbox->openSaveViewPrompt();
        QCOMPARE(f.inbox->saveViewButtonTitle(), QStringLiteral("Save"));
        // Spaces and a line break leave no name once trimmed. Saving is refused in
        // saveCurrentView() itself too, so it does not rely on the button being disabled.
        f.inbox->setSavedViewName(" \n ");
        QVERIFY(!f.inbox->canSaveView());
        f.inbox->saveCurrentView();
        QVERIFY(f.views->saved.isEmpty());

        f.inbox->setSavedViewName("  Unread \n");
        f.inbox->saveCurrentView();
        QCOMPARE(f.views->saved.size(), 1);
        const SavedInboxView created = f.views->saved[0];
        QCOMPARE(created.name, QStringLiteral("Unread"));
        // The text had not settled yet.
        QCOMPARE(created.searchText, QString());
        QVERIFY(created.pinned);
        // Taken from viewCount(), which is 3 here, so the new view goes behind the existing ones.
        QCOMPARE(created.sortOrder, 3.0);
        QCOMPARE(f.inbox->saveViewButtonTitle(), QStringLiteral("Update"));
        QCOMPARE(f.app->toasts, QStringList{"View saved."});

        // Lets "typed" settle, so that the update below can store it.
        f.wait(milliseconds(200));
        f.inbox->openSaveViewPrompt();
        QCOMPARE(f.inbox->savedViewName(), QStringLiteral("Unread"));
        f.inbox->setSavedViewName("Unread typed");
        f.inbox->saveCurrentView();
        // The id and the creation time stay the same: saving an active view again rewrites that
        // view instead of adding another.
        QCOMPARE(f.views->saved[1].id, created.id);
        QCOMPARE(f.views->saved[1].searchText, QStringLiteral("typed"));
        QCOMPARE(f.views->saved[1].createdAt, created.createdAt);

        f.views->failWith = QStringLiteral("the disk is full");
        f.inbox->saveCurrentView();
        QCOMPARE(f.app->toasts.last(), QStringLiteral("Couldn't save that view: the disk is full"));
        QCOMPARE(f.inbox->activeSavedView()->name, QStringLiteral("Unread typed"));
    }

    void openingASavedViewAppliesItsTextAndAccounts() {
        Fixture f;
        f.appear();
        SavedInboxView view;
        view.id = QUuid::createUuid();
        view.name = QStringLiteral("Work");
        view.searchText = QStringLiteral("report");
        view.sourceIds = {kTriageChannel};
        // The view is opened and applied within this call. No wait() follows, so the text below
        // counts as settled at once instead of after 200 ms.
        f.views->open(view);
        QCOMPARE(f.inbox->searchText(), QStringLiteral("report"));
        QCOMPARE(f.inbox->debouncedSearchText(), QStringLiteral("report"));
        QCOMPARE(f.inbox->accountFilter(), QSet<QUuid>{kTriageChannel});
        QVERIFY(f.inbox->hasActiveSavedView());
        QVERIFY(!f.views->pending);
        // The same view again after the pending one was taken.
        f.inbox->setAccountFilter({});
        f.views->open(view);
        QCOMPARE(f.inbox->accountFilter(), QSet<QUuid>{kTriageChannel});
        // Leaving clears the account choice.
        f.inbox->disappear();
        QVERIFY(f.inbox->accountFilter().isEmpty());
    }
};

// Runs the tests under a QCoreApplication without any GUI, which is enough for settings,
// processEvents() and queued calls. The moc output is included below because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(InboxTriageTest)
#include "inbox_triage_test.moc"
