#include <QSettings>
#include <QTest>
#include <memory>

#include "compose/signatures/account_tint.hpp"
#include "inbox/filter_options.hpp"
#include "inbox/snooze_labels.hpp"
#include "inbox/thread_row.hpp"

using namespace corvanta::desktop;

namespace {

constexpr Instant kThreadRowNow{1'800'000'000.0};  // 2027-01-15 08:00:00 UTC, a Friday

Message msg(const QString& title, double age, bool read = true, bool favourite = false) {
    Message m;
    m.id = QUuid::createUuid();
    m.title = title;
    m.sender = QStringLiteral("Ann Lee <ann@example.com>");
    m.isRead = read;
    m.isFavorited = favourite;
    m.timestamp = Instant{kThreadRowNow.secondsSince1970 - age};
    return m;
}

MessageThread threadOf(QList<Message> messages) {
    MessageThread t;
    t.id = QStringLiteral("t");
    t.messages = std::move(messages);
    return t;
}

MessageThread summaryOnly(std::optional<Thread> row) {
    MessageThread t;
    t.id = QStringLiteral("t");
    t.threadRow = std::move(row);
    return t;
}

Thread rowWith(qint64 count, bool allRead, bool favourited) {
    Thread row;
    row.messageCount = count;
    row.isAllRead = allRead;
    row.hasFavorited = favourited;
    return row;
}

// Loads answer when the test says so; every step of the row lands in one log.
struct Log {
    QStringList events;
};

struct DeferredData final : InboxDataSource {
    std::shared_ptr<Log> log;
    // What the next load answers; a load waits in `pending` until `answer()`.
    QList<Message> loaded;
    QList<std::function<void(QList<Message>)>> pending;

    void queryInboxThreads(const ThreadsQueryScope&,
                           std::function<void(QList<MessageThread>)> done) override {
        done({});
    }
    void queryMessages(const MessagesQueryScope&,
                       std::function<void(QList<Message>)> done) override {
        done({});
    }
    void queryInboxHeaderCounts(std::function<void(InboxThreadCounts)> done) override { done({}); }
    void channels(std::function<void(QList<Channel>)> done) override { done({}); }
    void connections(std::function<void(QList<Connection>)> done) override { done({}); }
    void conversationMessages(const QList<MessageThread>&,
                              std::function<void(QList<Message>)> done) override {
        log->events << QStringLiteral("load");
        pending << std::move(done);
    }
    void answer() {
        for (auto& done : std::exchange(pending, {})) {
            done(loaded);
        }
    }
};

struct RecordingActions final : InboxMessageActions {
    std::shared_ptr<Log> log;
    bool commits = true;

    void note(const QString& what, const QList<Message>& messages) {
        QStringList titles;
        for (const Message& m : messages) {
            titles << m.title;
        }
        log->events << what + QLatin1Char(' ') + titles.join(',');
    }
    void snooze(const QList<Message>& m, Instant until, std::function<void(bool)> done) override {
        note(QStringLiteral("snooze@%1")
                 .arg(until.secondsSince1970 - kThreadRowNow.secondsSince1970),
             m);
        done(commits);
    }
    void changeStatus(const QList<Message>& m, Message::Status to, const QString& verb,
                      std::function<void(bool)> done) override {
        note(verb + QLatin1Char(':') + toText(to), m);
        done(commits);
    }
    void markRead(const QList<Message>& m, bool read, std::function<void(bool)> done) override {
        note(read ? QStringLiteral("read") : QStringLiteral("unread"), m);
        done(commits);
    }
    void unsnooze(const QList<Message>& m, std::function<void(bool)> done) override {
        note(QStringLiteral("unsnooze"), m);
        done(commits);
    }
    void untrash(const QList<Message>& m, std::function<void(bool)> done) override {
        note(QStringLiteral("untrash"), m);
        done(commits);
    }
    void toggleFavorite(const Message& m, std::function<void(bool)> done) override {
        note(QStringLiteral("favourite"), {m});
        done(commits);
    }
    void unfavorite(const QList<Message>& m, std::function<void(bool)> done) override {
        note(QStringLiteral("unfavourite"), m);
        done(commits);
    }
};

struct RowFixture {
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<DeferredData> data = std::make_shared<DeferredData>();
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    ThreadRowActions row{data, actions};

    RowFixture() {
        data->log = log;
        actions->log = log;
    }
    ThreadRowActions::Callbacks callbacks() {
        return {[l = log] { l->events << QStringLiteral("willRemove"); },
                [l = log] { l->events << QStringLiteral("failed"); }};
    }
};

QString menuIds(const QList<ThreadRowMenuItem>& menu) {
    QStringList ids;
    for (const ThreadRowMenuItem& item : menu) {
        ids << item.id;
    }
    return ids.join(' ');
}

const QUuid kA = QUuid::fromString(u"aaaaaaaa-0000-4000-8000-000000000001");
const QUuid kB = QUuid::fromString(u"bbbbbbbb-0000-4000-8000-000000000002");

QList<InboxAccountFilterOption> offered(const QList<QUuid>& ids) {
    QList<InboxAccountFilterOption> options;
    for (const QUuid& id : ids) {
        Channel c;
        c.id = id;
        options << InboxAccountFilterOption{c};
    }
    return options;
}

}  // namespace

class ThreadRowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QCoreApplication::setOrganizationName(QStringLiteral("corvanta-thread-row-test"));
        QSettings().clear();
    }

    // ---- what the row shows

    void rowValues_data() {
        QTest::addColumn<MessageThread>("thread");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("pinned");

        QTest::newRow("all read") << threadOf({msg("a", 60), msg("b", 30)}) << false << qint64(2)
                                  << false;
        QTest::newRow("one unread among read")
            << threadOf({msg("a", 60), msg("b", 30, false), msg("c", 10)}) << true << qint64(3)
            << false;
        QTest::newRow("one message") << threadOf({msg("a", 60)}) << false << qint64(1) << false;
        QTest::newRow("nothing loaded, no record")
            << summaryOnly(std::nullopt) << true << qint64(0) << false;
        QTest::newRow("nothing loaded, record of 5 read")
            << summaryOnly(rowWith(5, true, false)) << false << qint64(5) << false;
        QTest::newRow("nothing loaded, favourited record")
            << summaryOnly(rowWith(5, false, true)) << true << qint64(5) << true;
        // An older favourite keeps the conversation on top: it shows as pinned.
        QTest::newRow("older message favourited")
            << threadOf({msg("a", 600, true, true), msg("b", 30)}) << false << qint64(2) << true;
    }
    void rowValues() {
        QFETCH(MessageThread, thread);
        QFETCH(bool, unread);
        QFETCH(qint64, count);
        QFETCH(bool, pinned);
        const ThreadRowValues v = threadRowValues(thread, kThreadRowNow);
        QCOMPARE(v.hasUnread, unread);
        QCOMPARE(v.messageCount, count);
        QCOMPARE(v.pinned, pinned);
    }

    void rowTexts_data() {
        QTest::addColumn<std::optional<QString>>("sender");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownSender");
        QTest::addColumn<QString>("shownTitle");
        // A mail subject is plain text: its "&amp;" was typed so and shows so.
        QTest::newRow("name and address")
            << std::optional<QString>("Ann Lee <ann@example.com>")
            << QStringLiteral("&amp;&lt;x&gt;") << QStringLiteral("Ann Lee")
            << QStringLiteral("&amp;&lt;x&gt;");
        QTest::newRow("bare address")
            << std::optional<QString>("ann@example.com") << QStringLiteral("&#39;hi&#x27;")
            << QStringLiteral("ann@example.com") << QStringLiteral("&#39;hi&#x27;");
        QTest::newRow("impersonating name")
            << std::optional<QString>(
                   R"("Amara Zimmermann <amara.zimmermann@example.org>" <attacker@evil.test>)")
            << QStringLiteral("Invoice") << QStringLiteral("attacker@evil.test")
            << QStringLiteral("Invoice");
        QTest::newRow("line breaks and overrides")
            << std::optional<QString>(QStringLiteral("\"Ann\nLee\u202E\" <ann@example.com>"))
            << QStringLiteral("Urgent\r\nrest of the subject") << QStringLiteral("Ann Lee")
            << QStringLiteral("Urgent rest of the subject");
        QTest::newRow("no sender") << std::optional<QString>() << QStringLiteral("<b>x</b>")
                                   << QStringLiteral("Unknown") << QStringLiteral("<b>x</b>");
    }
    void rowTexts() {
        QFETCH(std::optional<QString>, sender);
        QFETCH(QString, title);
        QFETCH(QString, shownSender);
        QFETCH(QString, shownTitle);
        Message m = msg(title, 60);
        m.sender = sender;
        const ThreadRowValues v = threadRowValues(threadOf({m}), kThreadRowNow);
        QCOMPARE(v.sender, shownSender);
        QCOMPARE(v.title, shownTitle);
    }

    void nonMailTitlesKeepEntityDecoding() {
        Message m = msg(QStringLiteral("Q&amp;A"), 60);
        m.type = Message::MessageType::task;
        QCOMPARE(threadRowValues(threadOf({m}), kThreadRowNow).title, QStringLiteral("Q&A"));
    }

    void sourceTooltipAndSnooze() {
        Message m = msg("a", 60);
        ThreadRowValues v = threadRowValues(threadOf({m}), kThreadRowNow);
        QVERIFY(!v.hasSource);
        QCOMPARE(v.sourceTooltip, QStringLiteral("Unknown source"));
        Source source;
        source.name = QStringLiteral("Mail");
        m.source = source;
        QCOMPARE(threadRowValues(threadOf({m}), kThreadRowNow).sourceTooltip,
                 QStringLiteral("Mail"));
        Channel channel;
        channel.name = QStringLiteral("Work inbox");
        m.channel = channel;
        QCOMPARE(threadRowValues(threadOf({m}), kThreadRowNow).sourceTooltip,
                 QStringLiteral("Work inbox"));

        // A snooze ending now or earlier is no snooze.
        for (const auto& [offset, active] :
             {std::pair{3600.0, true}, std::pair{0.0, false}, std::pair{-60.0, false}}) {
            m.snoozedUntil = Instant{kThreadRowNow.secondsSince1970 + offset};
            QCOMPARE(threadRowValues(threadOf({m}), kThreadRowNow).activeSnoozeUntil.has_value(),
                     active);
        }
    }

    // ---- the context menu

    void menus_data() {
        QTest::addColumn<MessageThread>("thread");
        QTest::addColumn<bool>("trash");
        QTest::addColumn<QString>("ids");
        Message snoozed = msg("s", 60, false);
        snoozed.snoozedUntil = Instant{kThreadRowNow.secondsSince1970 + 86'400};
        Message wokeUp = snoozed;
        wokeUp.snoozedUntil = Instant{kThreadRowNow.secondsSince1970 - 1};
        Message archived = msg("d", 60);
        archived.status = Message::Status::archived;
        QTest::newRow("plain unread") << threadOf({msg("a", 60, false)}) << false
                                      << QStringLiteral("pin snooze - read done - delete");
        QTest::newRow("pinned and read") << threadOf({msg("a", 60, true, true)}) << false
                                         << QStringLiteral("unpin snooze - unread done - delete");
        QTest::newRow("snoozed until tomorrow")
            << threadOf({snoozed}) << false << QStringLiteral("pin unsnooze - read done - delete");
        QTest::newRow("snooze passed")
            << threadOf({wokeUp}) << false << QStringLiteral("pin snooze - read done - delete");
        QTest::newRow("archived") << threadOf({archived}) << false
                                  << QStringLiteral("pin snooze - unread undone - delete");
        // The newest is one's own reply, filed outside the inbox; the mail it answers waits.
        QTest::newRow("newest archived, an earlier one waits")
            << threadOf({msg("a", 120), archived}) << false
            << QStringLiteral("pin snooze - unread done - delete");
        QTest::newRow("trash, whatever the state")
            << threadOf({snoozed}) << true << QStringLiteral("restore");
    }
    void menus() {
        QFETCH(MessageThread, thread);
        QFETCH(bool, trash);
        QFETCH(QString, ids);
        const QList<ThreadRowMenuItem> menu =
            threadRowMenu(threadRowValues(thread, kThreadRowNow), trash);
        QCOMPARE(menuIds(menu), ids);
        if (!trash) {
            QVERIFY(menu.last().destructive);
            QCOMPARE(menu.last().title, QStringLiteral("Delete"));
        }
    }

    // ---- the actions, on a recording message service

    void actionOrder_data() {
        QTest::addColumn<QString>("menuId");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QStringList>("events");
        const QStringList removing{"willRemove", "load"};
        QTest::newRow("done") << "done" << true
                              << (removing + QStringList{"archive:archived a,b,c"});
        QTest::newRow("done, nothing loads")
            << "done" << false << (removing + QStringList{"failed"});
        QTest::newRow("delete") << "delete" << true
                                << (removing + QStringList{"trash:deleted a,b,c"});
        QTest::newRow("unsnooze") << "unsnooze" << true
                                  << (removing + QStringList{"unsnooze a,b,c"});
        QTest::newRow("restore") << "restore" << true << (removing + QStringList{"untrash a,b,c"});
        // Neither leaves the list: no callback, loaded or not.
        QTest::newRow("read") << "read" << true << QStringList{"load", "read a,b,c"};
        QTest::newRow("read, nothing loads") << "read" << false << QStringList{"load"};
        QTest::newRow("undone") << "undone" << true
                                << QStringList{"load", "unarchive:pending a,b,c"};
        QTest::newRow("undone, nothing loads") << "undone" << false << QStringList{"load"};
    }
    void actionOrder() {
        QFETCH(QString, menuId);
        QFETCH(bool, loads);
        QFETCH(QStringList, events);
        RowFixture f;
        f.data->loaded = loads ? QList<Message>{msg("a", 90), msg("b", 60, false), msg("c", 30)}
                               : QList<Message>{};
        const std::optional<ThreadRowAction> action = threadRowMenuAction(menuId);
        QVERIFY(action);
        f.row.perform(threadOf({msg("a", 90)}), *action, f.callbacks());
        // The row is told before anything loads or is sent.
        if (action->takesOutOfList()) {
            QCOMPARE(f.log->events.first(), QStringLiteral("willRemove"));
        }
        f.data->answer();
        QCOMPARE(f.log->events, events);
    }

    void aWriteNotCommittedShowsTheRowAgain() {
        RowFixture f;
        f.actions->commits = false;
        f.data->loaded = {msg("a", 60)};
        f.row.perform(
            threadOf({msg("a", 60)}),
            {ThreadRowAction::Kind::snooze, Instant{kThreadRowNow.secondsSince1970 + 3600}},
            f.callbacks());
        f.data->answer();
        QCOMPARE(f.log->events, (QStringList{"willRemove", "load", "snooze@3600 a", "failed"}));
    }

    void pinToggles_data() {
        QTest::addColumn<QList<Message>>("loaded");
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("nothing favourited: the newest")
            << QList<Message>{msg("old", 90), msg("new", 10), msg("mid", 50)}
            << QStringList{"favourite new"};
        QTest::newRow("equal newest: the first in list order")
            << QList<Message>{msg("old", 90), msg("first", 10), msg("second", 10)}
            << QStringList{"favourite first"};
        // Pinned by an older message: every favourite goes, not only the newest message's.
        QTest::newRow("an older favourite")
            << QList<Message>{msg("old", 90, true, true), msg("new", 10)}
            << QStringList{"unfavourite old"};
        // One write for all of them.
        QTest::newRow("two favourites")
            << QList<Message>{msg("a", 90, true, true), msg("b", 50), msg("c", 10, true, true)}
            << QStringList{"unfavourite a,c"};
        QTest::newRow("nothing loads") << QList<Message>{} << QStringList{};
    }
    void pinToggles() {
        QFETCH(QList<Message>, loaded);
        QFETCH(QStringList, writes);
        RowFixture f;
        f.data->loaded = loaded;
        f.row.togglePin(threadOf({msg("x", 10)}));
        f.data->answer();
        QCOMPARE(f.log->events, QStringList{"load"} + writes);
    }

    // ---- the snoozed-until badge

    void snoozedUntilTexts_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("text");
        // Now: Friday 15 January 2027, 08:00 UTC.
        QTest::newRow("later today") << 7.0 * 3600 << QStringLiteral("Snoozed until 3:00 PM");
        QTest::newRow("earlier today") << -7.0 * 3600 << QStringLiteral("Snoozed until 1:00 AM");
        QTest::newRow("tomorrow") << 25.0 * 3600
                                  << QStringLiteral("Snoozed until tomorrow 9:00 AM");
        QTest::newRow("five days on")
            << (5 * 24 + 1.0) * 3600 << QStringLiteral("Snoozed until Wednesday 9:00 AM");
        QTest::newRow("six days 23 hours")
            << (6 * 24 + 23.0) * 3600 << QStringLiteral("Snoozed until Friday 7:00 AM");
        QTest::newRow("seven whole days")
            << 7.0 * 86'400 << QStringLiteral("Snoozed until Jan 22, 2027");
        QTest::newRow("ten days on")
            << 10.0 * 86'400 << QStringLiteral("Snoozed until Jan 25, 2027");
        // Before today's start, but less than a whole day back.
        QTest::newRow("last night")
            << -10.0 * 3600 << QStringLiteral("Snoozed until Thursday 10:00 PM");
        QTest::newRow("two days back")
            << -2.0 * 86'400 << QStringLiteral("Snoozed until Jan 13, 2027");
    }
    void snoozedUntilTexts() {
        QFETCH(double, offset);
        QFETCH(QString, text);
        const Instant until{kThreadRowNow.secondsSince1970 + offset};
        QCOMPARE(snoozedUntilText(until, kThreadRowNow, Calendar{}), text);
    }

    // ---- the account menu

    void accountSelection_data() {
        QTest::addColumn<QList<QUuid>>("selected");
        QTest::addColumn<QList<QUuid>>("offered");
        QTest::addColumn<int>("kind");
        QTest::newRow("empty: all")
            << QList<QUuid>{} << QList<QUuid>{kA, kB} << int(InboxAccountSelection::Kind::all);
        QTest::newRow("one offered") << QList<QUuid>{kA} << QList<QUuid>{kA, kB}
                                     << int(InboxAccountSelection::Kind::account);
        QTest::newRow("one not offered")
            << QList<QUuid>{kA} << QList<QUuid>{kB} << int(InboxAccountSelection::Kind::saved);
        QTest::newRow("two offered") << QList<QUuid>{kA, kB} << QList<QUuid>{kA, kB}
                                     << int(InboxAccountSelection::Kind::saved);
    }
    void accountSelection() {
        QFETCH(QList<QUuid>, selected);
        QFETCH(QList<QUuid>, offered);
        QFETCH(int, kind);
        const QSet<QUuid> set(selected.begin(), selected.end());
        const InboxAccountSelection choice = InboxAccountSelection::of(set, ::offered(offered));
        QCOMPARE(int(choice.kind), kind);
        // Reading then writing a choice keeps the set; choosing all or one replaces it.
        QCOMPARE(choice.writtenSet(set), set);
        QCOMPARE(InboxAccountSelection{}.writtenSet(set), QSet<QUuid>{});
        QCOMPARE((InboxAccountSelection{InboxAccountSelection::Kind::account, kB}.writtenSet(set)),
                 QSet<QUuid>{kB});
    }

    // The inbox shows the colour the compose settings keep: the user's choice wins, and an
    // automatic colour, once given, stays.
    void accountTints() {
        QSettings settings;
        settings.clear();
        setAccountTint(AccountTint::pink, kA, settings);
        QCOMPARE(accountTintForChannel(kA, settings), QStringLiteral("pink"));
        const QString automatic = accountTintForChannel(kB, settings);
        QCOMPARE(automatic, accountTintName(accountTint(kB, settings)));
        QVERIFY(automatic != QStringLiteral("pink"));
        QCOMPARE(accountTintForChannel(kB, settings), automatic);
        setAccountTint(std::nullopt, kA, settings);
        QCOMPARE(accountTintForChannel(kA, settings), accountTintName(accountTint(kA, settings)));
    }
};

QTEST_GUILESS_MAIN(ThreadRowTest)
#include "thread_row_test.moc"
