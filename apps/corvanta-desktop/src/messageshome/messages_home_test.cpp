// The messages home's parts: which channels are accounts and how they are grouped and ordered;
// the label catalog model's fencing of overlapping, pruned and released loads; and the
// controller's queries, tiles, panels and routes over fakes with a manual clock.
#include <QSignalSpy>
#include <QTest>

#include "data/change_names.hpp"
#include "live/scheduler.hpp"
#include "messageshome/messages_home_controller.hpp"
#include "messageshome/messages_home_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using namespace std::chrono_literals;

namespace {

// Pads the number with zeros to the twelve decimal digits of the last group, so uuid(7) ends in
// 000000000007. The same number gives the same id everywhere, which lets a test name a channel
// again without keeping it. Channels use small numbers, connections 1000 upwards and sources 2000
// upwards, so the three kinds don't collide.
QUuid uuid(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// A connection of 0 stands for the channel's own number: channel 1 points at uuid(1001), the id
// that connection(1, ...) gets. Passing the same number to several channels, as 9 in the rows
// below, puts them on one connection. A channel whose connection a test never lists counts as
// having none.
Channel channel(int n, const QString& name, const QString& capability = QStringLiteral("email"),
                bool enabled = true, int connection = 0) {
    Channel c;
    c.id = uuid(n);
    c.connectionId = uuid(1000 + (connection != 0 ? connection : n));
    c.capability = capability;
    c.name = name;
    c.enabled = enabled;
    return c;
}

// A source number of 0 stands for the connection's own number. connection(1, "S", 7) and
// connection(2, "S", 7) keep the separate ids 1001 and 1002 but both carry source 2007.
Connection connection(int n, const QString& sourceName, int sourceNumber = 0) {
    Connection c;
    c.id = uuid(1000 + n);
    c.source.id = uuid(2000 + (sourceNumber != 0 ? sourceNumber : n));
    c.source.name = sourceName;
    c.source.slug = sourceName.toLower();
    return c;
}

// The id doubles as the name, so a test may check either. An absent channel means a label that
// names no owner, and an absent count is not the same as a count of 0; labelTiles() depends on
// that difference.
MessageLabel label(const QString& id, std::optional<QUuid> channelId = std::nullopt,
                   std::optional<qint64> threadsUnread = std::nullopt,
                   std::optional<qint64> messagesUnread = std::nullopt) {
    MessageLabel l;
    l.id = id;
    l.name = id;
    l.channelId = channelId;
    l.threadsUnread = threadsUnread;
    l.messagesUnread = messagesUnread;
    return l;
}

using Result = MessageLabelCatalogModel::Result;

// Catalog reads held until answered, in the order asked.
struct HeldCatalogs {
    // The promise sits behind a shared pointer because a QPromise can't be copied, while the list
    // and the loader both need to hold it.
    struct Read {
        QUuid channelId;
        std::shared_ptr<QPromise<Result>> promise;
    };
    QList<Read> reads;

    // The loader keeps a pointer to this object, so the HeldCatalogs has to outlive any model that
    // may still ask it for a read. The promise is started before its future is handed out, so the
    // read counts as running until answer() finishes it.
    MessageLabelCatalogModel::Loader loader() {
        return [this](const QUuid& id) {
            auto p = std::make_shared<QPromise<Result>>();
            p->start();
            reads.append({id, p});
            return p->future();
        };
    }
    // The index is the read's place in the order asked, so a test can answer a later read before
    // an earlier one. A read can be answered once. The turns of the event loop afterwards let a
    // queued continuation, and what it queues in turn, run before the test looks at the model.
    void answer(int index, Result result) {
        reads[index].promise->addResult(std::move(result));
        reads[index].promise->finish();
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
        }
    }
};

// The channel given here is the one the catalog claims to belong to, which needn't be the one the
// read was asked for.
Result catalogOf(const QUuid& channelId, QList<MessageLabel> labels,
                 const QString& mode = QStringLiteral("labels")) {
    return MessageLabelCatalog{channelId, mode, std::move(labels)};
}

// The raw text is deliberately unlike anything a person should read: the panels are expected to
// choose their message by the kind of error, and never to show this text.
Result failure(MessageLabelCatalogError::Kind kind) {
    return std::unexpected(MessageLabelCatalogError{kind, QStringLiteral("disk I/O error")});
}

// Writes each section as its source's name, a colon and its accounts in order, as in
// "Mail:Beta,alpha", with "-" for the section without a source. One comparison then covers
// grouping, section order and account order together.
QStringList sectionOrder(const QList<MessageAccountSection>& sections) {
    QStringList out;
    for (const MessageAccountSection& s : sections) {
        QStringList names;
        for (const MessageNavigationAccount& a : s.accounts) {
            names << a.channel.name;
        }
        out << (s.source ? s.source->name : QStringLiteral("-")) + u':' + names.join(u',');
    }
    return out;
}

// What a controller needs from outside, kept in one place. The services point back into this
// object, so a test declares it before its controller and must not move it; the controller is then
// destroyed first.
struct HomeFake {
    FakeMessagesHomeSources sources;
    QList<ViewState> routes;
    ChangeCenter changes;
    ManualScheduler scheduler;

    // Routes are recorded, not followed, so a test compares the exact ViewStates asked for, in
    // order.
    MessagesHomeServices services() {
        return {
            sources, [this](const ViewState& v) { routes.append(v); }, {}, &changes, &scheduler};
    }

    // Turns of the event loop alternate with steps of the manual clock, as one piece of work may
    // wait for either: a count arrives on a later turn, and what follows may be scheduled. The
    // twelve rounds move the clock by 1800 ms, with no real waiting.
    void pump() {
        for (int i = 0; i < 12; ++i) {
            QCoreApplication::processEvents();
            scheduler.advanceTo(scheduler.now() + 150ms);
        }
    }
    // Sends a change that carries nothing but its name, then pumps, so whatever it sets off has
    // been asked for, and the counts answered, when this returns. Held catalog reads still wait
    // for answerCatalog().
    void post(const QString& name) {
        changes.post({name, {}, {}});
        pump();
    }
};

}  // namespace

class MessagesHomeTest : public QObject {
    Q_OBJECT

  private slots:
    // ---- accounts

    void accountsAndSections_data() {
        QTest::addColumn<QList<Channel>>("channels");
        QTest::addColumn<QList<Connection>>("connections");
        QTest::addColumn<QStringList>("order");
        // The third channel shows that capabilities are compared with their case: "Email" is no
        // message capability.
        QTest::newRow("none of a message capability or all disabled")
            << QList{channel(1, "Cal", "calendar"), channel(2, "Off", "email", false),
                     channel(3, "Upper", "Email")}
            << QList{connection(1, "A"), connection(2, "A"), connection(3, "A")} << QStringList{};
        // The order goes by character code: "B" is 0x42 and "a" is 0x61, so Beta leads although a
        // dictionary would put it second.
        QTest::newRow("upper case before lower case within a source")
            << QList{channel(1, "alpha", "email", true, 9), channel(2, "Beta", "messages", true, 9)}
            << QList{connection(9, "Mail")} << QStringList{"Mail:Beta,alpha"};
        // Channel 2 points at connection 1002, which isn't listed, so it falls into the section
        // without a source. That section follows "home" although it has no name to sort by.
        QTest::newRow("Work before home; no connection after ASCII names")
            << QList{channel(1, "x"), channel(2, "y"), channel(3, "z")}
            << QList{connection(1, "home"), connection(3, "Work")}
            << QStringList{"Work:z", "home:x", "-:y"};
        // The section without a source is not simply last: a name starting with U+00C9 still comes
        // after it.
        QTest::newRow("names beyond ASCII after the group without a source")
            << QList{channel(1, "x"), channel(2, "y")} << QList{connection(1, "\u00C9cole")}
            << QStringList{"-:y", "\u00C9cole:x"};
        // One name has U+00EB, the other an "e" followed by U+0308. Compared code by code, the
        // second would come before Zof, since "e" precedes "f". Taken as the same name, both come
        // after it, in the order of their channels.
        QTest::newRow("decomposed and composed names sort as one")
            << QList{channel(1, "Zo\u00EB", "email", true, 9),
                     channel(2, "Zoe\u0308", "email", true, 9), channel(3, "Zof", "email", true, 9)}
            << QList{connection(9, "S")} << QStringList{"S:Zof,Zo\u00EB,Zoe\u0308"};
        // Sections go by the source's id, not the connection's: connections 1001 and 1002 share
        // source 2007, and their accounts are sorted together.
        QTest::newRow("two connections of one source share its section")
            << QList{channel(1, "b", "email", true, 1), channel(2, "a", "email", true, 2)}
            << QList{connection(1, "S", 7), connection(2, "S", 7)} << QStringList{"S:a,b"};
    }
    void accountsAndSections() {
        QFETCH(QList<Channel>, channels);
        QFETCH(QList<Connection>, connections);
        QFETCH(QStringList, order);
        // The accounts are picked and joined to their sources first, then grouped; the rows check
        // the two steps as one.
        const auto sections =
            messageAccountSections(messageNavigationAccounts(channels, connections));
        QCOMPARE(sectionOrder(sections), order);
    }

    // The subtitle is made from the capability alone, each word getting a capital, so "team chat"
    // becomes "Team Chat" with no list of known capabilities to extend. The account's source is
    // left empty because it plays no part.
    void accountSubtitles() {
        QCOMPARE((MessageNavigationAccount{channel(1, "a", "email"), {}}).subtitle(), u"Email"_qs);
        QCOMPARE((MessageNavigationAccount{channel(1, "a", "messages"), {}}).subtitle(),
                 u"Messages"_qs);
        QCOMPARE((MessageNavigationAccount{channel(1, "a", "team chat"), {}}).subtitle(),
                 u"Team Chat"_qs);
    }

    // ---- catalog model

    void refreshWithoutForceLoadsOnlyNewChannels() {
        HeldCatalogs held;
        MessageLabelCatalogModel model(held.loader());
        model.refresh({}, false);
        QVERIFY(model.entries().isEmpty());
        QVERIFY(held.reads.isEmpty());

        const QList<Channel> three{channel(1, "a"), channel(2, "b"), channel(3, "c")};
        model.refresh(three, false);
        QCOMPARE(held.reads.size(), 3);
        for (int i = 0; i < 3; ++i) {
            held.answer(i, catalogOf(three[i].id, {label("L")}));
        }
        // Comparing whole entries, not just the number of reads, also shows that no entry was put
        // back to loading.
        const auto before = model.entries();
        model.refresh(three, false);
        QCOMPARE(held.reads.size(), 3);
        QCOMPARE(model.entries(), before);

        // Forced: every entry loads again, keeping its catalog and no error.
        model.refresh(three, true);
        QCOMPARE(held.reads.size(), 6);
        for (const Channel& c : three) {
            const auto e = *model.entry(c.id);
            QVERIFY(e.isLoading);
            QVERIFY(e.catalog.has_value());
            QVERIFY(!e.error.has_value());
        }
        // A refresh without force never retries a failed channel.
        held.answer(3, failure(MessageLabelCatalogError::Kind::readFailed));
        // Read 3 is the forced reload of the first channel and has just failed, while reads 4 and
        // 5 are still under way. The count staying at 6 shows that neither a failed nor a loading
        // entry is asked for again.
        model.refresh(three, false);
        QCOMPARE(held.reads.size(), 6);
    }

    void onlyTheNewestLoadOfAChannelIsApplied() {
        HeldCatalogs held;
        MessageLabelCatalogModel model(held.loader());
        const Channel a = channel(1, "a");
        model.load(a);
        model.load(a);
        // Both loads are under way and the newer one, read 1, is answered first. Read 0 then
        // arrives late and must not put "old" over "new".
        held.answer(1, catalogOf(a.id, {label("new")}));
        QVERIFY(!model.entry(a.id)->isLoading);
        held.answer(0, catalogOf(a.id, {label("old")}));
        QCOMPARE(model.entry(a.id)->catalog->labels.at(0).id, u"new"_qs);

        // Answered in order: the first is dropped and the entry stays loading.
        model.load(a);
        model.load(a);
        // Read 2 is the older of this pair. Dropping it must also leave the loading flag alone,
        // because read 3 is still out; until that one is answered, "new" stays on show.
        held.answer(2, catalogOf(a.id, {label("third")}));
        QVERIFY(model.entry(a.id)->isLoading);
        QCOMPARE(model.entry(a.id)->catalog->labels.at(0).id, u"new"_qs);
        held.answer(3, catalogOf(a.id, {label("fourth")}));
        QVERIFY(!model.entry(a.id)->isLoading);
        QCOMPARE(model.entry(a.id)->catalog->labels.at(0).id, u"fourth"_qs);
    }

    void aStoredCatalogBelongsToItsChannel() {
        HeldCatalogs held;
        MessageLabelCatalogModel model(held.loader());
        const Channel a = channel(1, "a");
        model.load(a);
        // The answer claims channel 99 and holds a label of channel 2. The model is expected to
        // store the catalog under the channel it asked for, drop the label that names another
        // owner, and keep the one that names none, so three labels become two in their old order.
        held.answer(0, catalogOf(uuid(99),
                                 {label("mine", a.id), label("theirs", uuid(2)), label("unowned")},
                                 QStringLiteral("folders")));
        // A copy, since it is compared with the entry after the next load has ended.
        const MessageLabelCatalog stored = *model.entry(a.id)->catalog;
        QCOMPARE(stored.channelId, a.id);
        QCOMPARE(stored.mode, u"folders"_qs);
        QCOMPARE(stored.labels.size(), 2);
        QCOMPARE(stored.labels.at(0).id, u"mine"_qs);
        QCOMPARE(stored.labels.at(1).id, u"unowned"_qs);

        // A failure afterwards keeps the catalog.
        model.load(a);
        held.answer(1, failure(MessageLabelCatalogError::Kind::readFailed));
        const auto e = *model.entry(a.id);
        QVERIFY(!e.isLoading);
        QCOMPARE(e.catalog, std::optional(stored));
        QCOMPARE(e.error->kind, MessageLabelCatalogError::Kind::readFailed);
    }

    void aPrunedChannelsLateAnswerIsDropped() {
        HeldCatalogs held;
        MessageLabelCatalogModel model(held.loader());
        const Channel a = channel(1, "a");
        model.refresh({a}, false);
        model.refresh({}, false);
        // The entry went away while read 0 was under way; its answer must not bring the entry
        // back.
        held.answer(0, catalogOf(a.id, {label("gone")}));
        QVERIFY(!model.entry(a.id).has_value());

        // Shown again and loading: the old load's answer must not pass for the new one's.
        model.refresh({a}, false);
        model.refresh({}, false);
        // Reads 1 and 2 now belong to the same channel, with a removal between them. A load number
        // kept inside the entry would start over with the new entry and let read 1 pass for read
        // 2, so the numbering has to outlast the entry.
        model.refresh({a}, false);
        QCOMPARE(held.reads.size(), 3);
        held.answer(1, catalogOf(a.id, {label("stale")}));
        QVERIFY(model.entry(a.id)->isLoading);
        QVERIFY(!model.entry(a.id)->catalog.has_value());
        held.answer(2, catalogOf(a.id, {label("fresh")}));
        QCOMPARE(model.entry(a.id)->catalog->labels.at(0).id, u"fresh"_qs);
    }

    // The inner scope destroys the model while its read is still held, so the answer arrives with
    // no model to apply it to. The test is that this does no harm; the final check only confirms
    // that nothing more was asked.
    void aReleasedModelAppliesNothing() {
        HeldCatalogs held;
        {
            MessageLabelCatalogModel model(held.loader());
            model.load(channel(1, "a"));
        }
        held.answer(0, catalogOf(uuid(1), {label("late")}));
        QCOMPARE(held.reads.size(), 1);
    }

    // ---- controller

    void unreadCountsCoverMessageChannelsOneAtATime() {
        // Channel 3 has 100 unread but the capability "Email", and channel 4 is a calendar, so
        // neither is asked about and the total is 2 + 5 + 1 = 8. The fake answers each count on a
        // later turn, so a second read started too early would raise the most in flight above 1.
        HomeFake fake;
        fake.sources.channelList = {channel(1, "On"), channel(2, "Off", "email", false),
                                    channel(3, "Upper", "Email"), channel(4, "Cal", "calendar"),
                                    channel(5, "Chat", "messages")};
        fake.sources.unread = {{uuid(1), 2}, {uuid(2), 5}, {uuid(3), 100}, {uuid(5), 1}};
        MessagesHomeController home(fake.services());
        fake.pump();
        QCOMPARE(fake.sources.unreadAsked, (QList<QUuid>{uuid(1), uuid(2), uuid(5)}));
        QCOMPARE(fake.sources.unreadMaxInFlight, 1);
        QCOMPARE(home.unreadCounts().size(), 3);
        // Disabled message channels count towards the total, though they are no account.
        QCOMPARE(home.allAccountsUnread(), 8);
        QCOMPARE(home.tiles().at(0).toMap().value("count").toLongLong(), 8);
        QCOMPARE(home.unreadCount(uuid(4)), 0);
        // Only channels 1 and 5 are accounts, and with no connections listed they share the
        // section without a source.
        QCOMPARE(home.sections().size(), 1);
    }

    void theOutboxTileShowsWhileTheOutboxHoldsSomething() {
        HomeFake fake;
        fake.sources.channelList = {channel(1, "a")};
        MessagesHomeController home(fake.services());
        fake.pump();
        const auto keys = [&home] {
            QStringList out;
            for (const QVariant& t : home.tiles()) {
                out << t.toMap().value("key").toString();
            }
            return out;
        };
        QCOMPARE(keys(), (QStringList{"allMessages", "senders"}));
        // The count changes only after the first pump, so the tile can appear only because the
        // notification makes the controller ask for the count again.
        fake.sources.outbox = 3;
        fake.post(changes::actionQueueChanged);
        QCOMPARE(keys(), (QStringList{"allMessages", "senders", "outbox"}));
        QCOMPARE(home.tiles().at(2).toMap().value("count").toLongLong(), 3);
    }

    // The step picks a case in panels(), which brings the catalog model into that state before the
    // panel is read. Two steps end in the same "empty" panel: a channel never loaded, and one
    // loaded with no labels.
    void panels_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("no entry yet") << 0 << "empty"
                                      << "No provider labels or folders have synced for this "
                                         "account yet.";
        QTest::newRow("first load") << 1 << "loading"
                                    << "Loading labels and folders…";
        QTest::newRow("read failed") << 2 << "error"
                                     << "Labels couldn't be loaded. Try again.";
        QTest::newRow("storage unavailable")
            << 3 << "error"
            << "Labels will appear after local storage finishes opening.";
        QTest::newRow("no labels")
            << 4 << "empty"
            << "No provider labels or folders have synced for this account yet.";
        QTest::newRow("labels hide a later error") << 5 << "grid"
                                                   << "";
        QTest::newRow("labels hide a reload") << 6 << "grid"
                                              << "";
    }
    void panels() {
        QFETCH(int, step);
        QFETCH(QString, state);
        QFETCH(QString, message);
        FakeMessagesHomeSources held;
        ChangeCenter changes;
        ManualScheduler scheduler;
        // The fake lists no channels here; the test loads the catalog entry directly through the
        // model, so each step controls exactly which reads exist.
        MessagesHomeController home({held, {}, {}, &changes, &scheduler});
        const Channel a = channel(1, "a");
        MessageLabelCatalogModel& model = home.catalogs();
        if (step >= 1) {
            model.load(a);
        }
        // Step 2 fails the first read. Step 5 first stores a label and then fails a second read,
        // so the panel has both a catalog and an error to choose from. Taking the last read fits
        // both.
        if (step == 2 || step == 5) {
            if (step == 5) {
                held.answerCatalog(0, catalogOf(a.id, {label("L")}));
                model.load(a);
            }
            held.answerCatalog(held.catalogReads.size() - 1,
                               failure(MessageLabelCatalogError::Kind::readFailed));
        }
        // The state is the same as for a failed read, but the message differs, as it tells the
        // person to wait and not to try again.
        if (step == 3) {
            held.answerCatalog(0, failure(MessageLabelCatalogError::Kind::storageUnavailable));
        }
        if (step == 4) {
            held.answerCatalog(0, catalogOf(a.id, {}));
        }
        // The second load is left unanswered, so the entry is loading while it still has its
        // catalog; the grid must win over the loading message.
        if (step == 6) {
            held.answerCatalog(0, catalogOf(a.id, {label("L")}));
            model.load(a);
        }
        const QVariantMap panel = home.labelsPanel(a.id);
        QCOMPARE(panel.value("state").toString(), state);
        QCOMPARE(panel.value("message").toString(), message);
    }

    // The mode is matched exactly: "Folders" with a capital gets the heading and symbol of labels.
    // A tile counts unread threads when that number is known, else unread messages, else 0. So 3
    // and 5 give 3, only 5 gives 5, a known 0 with 5 stays 0, and neither gives 0.
    void labelTiles() {
        FakeMessagesHomeSources held;
        ChangeCenter changes;
        MessagesHomeController home({held, {}, {}, &changes});
        const Channel a = channel(1, "a");
        for (const auto& [mode, heading, symbol] :
             {std::tuple{"folders", "FOLDERS", "folder"}, std::tuple{"labels", "LABELS", "tag"},
              std::tuple{"Folders", "LABELS", "tag"}}) {
            home.catalogs().load(a);
            held.answerCatalog(held.catalogReads.size() - 1,
                               catalogOf(a.id,
                                         {label("t3m5", a.id, 3, 5), label("m5", a.id, {}, 5),
                                          label("t0m5", a.id, 0, 5), label("none")},
                                         QString::fromLatin1(mode)));
            const QVariantMap panel = home.labelsPanel(a.id);
            QCOMPARE(panel.value("heading").toString(), QString::fromLatin1(heading));
            QCOMPARE(panel.value("symbol").toString(), QString::fromLatin1(symbol));
            QList<qint64> counts;
            for (const QVariant& l : panel.value("labels").toList()) {
                counts << l.toMap().value("count").toLongLong();
            }
            QCOMPARE(counts, (QList<qint64>{3, 5, 0, 0}));
        }
    }

    // Each further column needs 156 more: two fit from 306 and three from 462, while 305.9 still
    // gives one. A width too small for one column, even 0, gives one as well, so the grid never
    // has zero columns.
    void labelGridColumnsByWidth() {
        for (const auto& [width, columns] :
             {std::pair{0.0, 1}, std::pair{149.0, 1}, std::pair{300.0, 1}, std::pair{305.9, 1},
              std::pair{306.0, 2}, std::pair{462.0, 3}}) {
            QCOMPARE(labelGridColumns(width), columns);
        }
    }

    void routes() {
        HomeFake fake;
        fake.sources.channelList = {channel(1, "Work mail")};
        fake.sources.connectionList = {connection(1, "Mail")};
        MessagesHomeController home(fake.services());
        fake.pump();
        QCOMPARE(fake.sources.catalogReads.size(), 1);
        // openLabel() finds the label in the loaded catalog, so the catalog has to be answered
        // before the label can be opened.
        fake.sources.answerCatalog(0, catalogOf(uuid(1), {label("Inbox", uuid(1))}));
        const QString id = uuid(1).toString(QUuid::WithoutBraces);
        home.openAllMessages();
        home.openSenders();
        home.openOutbox();
        home.addConnection();
        home.openAccount(id);
        home.openLabel(id, QStringLiteral("Inbox"));
        home.openLabel(id, QStringLiteral("Unknown"));
        home.openAccount(uuid(7).toString(QUuid::WithoutBraces));
        // Eight calls give six routes: a label missing from the catalog and an account not in the
        // list open nothing, instead of opening a wrong or empty list.
        QCOMPARE(fake.routes.size(), 6);
        QCOMPARE(fake.routes.at(0), ViewState::messageList(MessageFilter{MessageFilter::All{}}));
        QCOMPARE(fake.routes.at(1), ViewState::plain(ViewState::Kind::senders));
        QCOMPARE(fake.routes.at(2), ViewState::plain(ViewState::Kind::scheduledMessages));
        QCOMPARE(fake.routes.at(3), ViewState::plain(ViewState::Kind::addConnection));
        QCOMPARE(fake.routes.at(4), ViewState::messageList(MessageFilter{
                                        MessageFilter::OfChannel{fake.sources.channelList.at(0)}}));
        QCOMPARE(fake.routes.at(5),
                 ViewState::messageList(MessageFilter{MessageFilter::OfChannelLabel{
                     fake.sources.channelList.at(0), label("Inbox", uuid(1))}}));
    }

    // Reading the properties builds nothing again until something changes; a change of the
    // unread counts rebuilds the listed sections and shows the new count, not the accounts.
    void sectionsAreBuiltOncePerChange() {
        HomeFake fake;
        fake.sources.channelList = {channel(1, "a"), channel(2, "b")};
        fake.sources.unread = {{uuid(1), 3}};
        MessagesHomeController home(fake.services());
        fake.pump();
        const auto readAll = [&home] {
            for (int i = 0; i < 3; ++i) {
                (void)home.hasAccounts();
                (void)home.sections();
                (void)home.tiles();
            }
        };
        const auto countOfFirst = [&home] {
            const QVariantMap first =
                home.sections().at(0).toMap().value("accounts").toList().at(0).toMap();
            return first.value("count").toLongLong();
        };
        // A first reading comes before the numbers are taken, so that a build still due then isn't
        // mistaken for one caused by the second reading.
        readAll();
        const auto [accounts, lists] = home.sectionBuilds();
        readAll();
        QCOMPARE(home.sectionBuilds(), std::pair(accounts, lists));
        QCOMPARE(countOfFirst(), 3);

        fake.sources.unread[uuid(1)] = 4;
        // Only the second number may grow here: the accounts are the same, and just the lists made
        // from them carry the unread count.
        fake.post(changes::messagesUpdated);
        readAll();
        QCOMPARE(home.sectionBuilds(), std::pair(accounts, lists + 1));
        QCOMPARE(countOfFirst(), 4);

        fake.sources.channelList.append(channel(3, "c"));
        fake.post(changes::channelsUpdated);
        readAll();
        QCOMPARE(home.sectionBuilds().first, accounts + 1);
        QCOMPARE(home.sections().at(0).toMap().value("accounts").toList().size(), 3);
    }

    // The screen is told of new sections only when they read otherwise: a sync's label
    // notification that reloads the same labels leaves the rows (and the label a person is
    // clicking) in place; a label that changed, or a new unread count, is told.
    void sectionsAreAnnouncedOnlyWhenTheyChange() {
        HomeFake fake;
        fake.sources.channelList = {channel(1, "a")};
        MessagesHomeController home(fake.services());
        fake.pump();
        QCOMPARE(fake.sources.catalogReads.size(), 1);
        fake.sources.answerCatalog(0, catalogOf(uuid(1), {label("Sent"), label("Drafts")}));
        // The spy starts after the first catalog has arrived, so it counts only what the later
        // notifications cause.
        QSignalSpy told(&home, &MessagesHomeController::sectionsChanged);
        const auto panelNames = [&home] {
            QStringList names;
            const QVariantMap first =
                home.sections().at(0).toMap().value("accounts").toList().at(0).toMap();
            for (const QVariant& l : first.value("panel").toMap().value("labels").toList()) {
                names << l.toMap().value("name").toString();
            }
            return names;
        };
        QCOMPARE(panelNames(), (QStringList{u"Sent"_qs, u"Drafts"_qs}));

        // Zero signals covers the whole reload, its start included: while it loads, the old labels
        // stay on show, so the sections read the same before, during and after.
        fake.post(changes::labelsUpdated);
        QCOMPARE(fake.sources.catalogReads.size(), 2);
        fake.sources.answerCatalog(1, catalogOf(uuid(1), {label("Sent"), label("Drafts")}));
        QCOMPARE(told.size(), 0);

        fake.post(changes::labelsUpdated);
        fake.sources.answerCatalog(
            2, catalogOf(uuid(1), {label("Sent"), label("Drafts"), label("Travel")}));
        QCOMPARE(told.size(), 1);
        QCOMPARE(panelNames(), (QStringList{u"Sent"_qs, u"Drafts"_qs, u"Travel"_qs}));

        // The count goes from 0 to 2, which alone is enough for the second signal.
        fake.sources.unread[uuid(1)] = 2;
        fake.post(changes::messagesUpdated);
        QCOMPARE(told.size(), 2);
    }

    void catalogsFollowTheAccountsAndTheLabelNotification() {
        HomeFake fake;
        MessagesHomeController home(fake.services());
        fake.pump();
        QVERIFY(!home.hasAccounts());
        QVERIFY(fake.sources.catalogReads.isEmpty());

        fake.sources.channelList = {channel(1, "a"), channel(2, "b")};
        fake.post(changes::channelsUpdated);
        QCOMPARE(fake.sources.catalogReads.size(), 2);
        fake.sources.answerCatalog(0, catalogOf(uuid(1), {label("L")}));
        fake.sources.answerCatalog(1, failure(MessageLabelCatalogError::Kind::readFailed));

        // A regrouping alone loads nothing new.
        fake.sources.connectionList = {connection(1, "S")};
        fake.post(changes::connectionsUpdated);
        QCOMPARE(fake.sources.catalogReads.size(), 2);

        // The label notification reloads every account, the failed one too.
        fake.post(changes::labelsUpdated);
        // Two more reads, both unanswered. Channel 1 has its old catalog and so still shows the
        // grid; channel 2 never had one, and its earlier error gives way to loading.
        QCOMPARE(fake.sources.catalogReads.size(), 4);
        QCOMPARE(home.labelsPanel(uuid(1)).value("state").toString(), u"grid"_qs);
        QCOMPARE(home.labelsPanel(uuid(2)).value("state").toString(), u"loading"_qs);

        // Retry loads its own channel only.
        home.retryLabels(uuid(2).toString(QUuid::WithoutBraces));
        // Channel 2 already has a read under way from the notification; a retry starts another
        // without waiting for it.
        QCOMPARE(fake.sources.catalogReads.size(), 5);
        QCOMPARE(fake.sources.catalogReads.last().channelId, uuid(2));

        // A channel switched off leaves the list and its catalog entry.
        fake.sources.channelList[1].enabled = false;
        fake.post(changes::channelsUpdated);
        // Channel 2 had a section of its own, as its connection isn't listed, so that section goes
        // with it and only source S remains.
        QCOMPARE(home.sections().size(), 1);
        QVERIFY(!home.catalogs().entry(uuid(2)).has_value());
        QVERIFY(home.catalogs().entry(uuid(1)).has_value());
    }
};

// Runs the tests with a QCoreApplication and no GUI, which is enough for the event loop the fakes
// need. The moc include below is required because the class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(MessagesHomeTest)
#include "messages_home_test.moc"
