// The saved-view store, the views the inbox saves, the snoozed summary and the account-wide
// search over scratch account databases, with a recording command registry.

#include <qcoro/qcorotask.h>
#include <QTemporaryDir>
#include <QTest>

#include "ai/search/search_service.hpp"
#include "data/data_testutil.hpp"
#include "filters/inbox_snoozed_summary.hpp"
#include "filters/saved_inbox_view.hpp"
#include "filters/saved_view_store.hpp"
#include "filters/scoped_inbox_search.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The optional is dereferenced unchecked, so the text has to stay a valid UUID. This user's
// database holds none of the seeded rows, which is how the tests notice a change of account.
const QUuid kOtherUser = *parseUuid(QStringLiteral("1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
// The seeded account has no channel with this number, so a view over it loads but can't be opened.
constexpr int kGoneChannel = 99;

// Both parameters are taken by value and so live in the coroutine's frame across the suspension.
// The flag is shared, not a reference to the waiter's local, so setting it is still valid when the
// waiter has given up.
QCoro::Task<> finishInto(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await task;
    *done = true;
}

// Turns a coroutine into a blocking call: the event loop runs until the flag is set or 20 seconds
// have passed. A failed QVERIFY returns from this function only, so the calling test goes on after
// the failure is recorded.
void wait(QCoro::Task<> task) {
    auto done = std::make_shared<bool>(false);
    QCoro::Task<> waiting = finishInto(std::move(task), done);
    QVERIFY(QTest::qWaitFor([&] { return *done; }, 20000));
}

using SaveAnswer = std::optional<std::expected<void, SavedViewSaveFailure>>;

// An empty `out` means the save is still running; once filled, the inner `expected` tells success
// from failure. The store is taken by reference and has to live until the save has ended.
QCoro::Task<> saveInto(SavedViewStore& store, SavedInboxView view,
                       std::shared_ptr<SaveAnswer> out) {
    QCoro::Task<std::expected<void, SavedViewSaveFailure>> saving = store.save(std::move(view));
    *out = co_await saving;
}

// The filter text goes in as given, so a test can store one that does not read. Both times follow
// the sort order: a view at position 2 is created and updated at 102.
corvanta_core::SavedView viewRow(int id, const char* name, const std::string& filterJson,
                                 double sortOrder, bool pinned = true) {
    corvanta_core::SavedView row;
    row.id = coreId(id);
    row.name = name;
    row.filter_json = filterJson;
    row.sort_order = sortOrder;
    row.pinned = pinned;
    row.created_at = 100 + sortOrder;
    row.updated_at = 100 + sortOrder;
    return row;
}

// The channel id is written in upper case here, while the label views write theirs in lower case;
// both spellings have to find the channel.
std::string channelFilter(int channel) {
    return "{\"kind\":\"channel\",\"channelId\":\"" + uuidUpper(idOf(channel)).toStdString() +
           "\"}";
}

// Commands without the saved views' prefix are left out. `mid(16)` drops the 16 characters of
// "open-saved-view:", so an entry reads as the view's id, an equals sign and the title.
QStringList savedViewCommands(const CommandRegistry& registry) {
    QStringList out;
    for (const Command& c : registry.commands()) {
        if (c.id.startsWith(QLatin1String(SavedViewStore::kCommandPrefix))) {
            out << c.id.mid(16) + u'=' + c.title;
        }
    }
    return out;
}

}  // namespace

// A new registry and store are made for each test, but the account is seeded and started only when
// the test calls `started()`. That lets a test see the store with no database connected, and lets
// the others write further rows before the first load.
class FiltersStoreTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::unique_ptr<CommandRegistry> registry_;
    // What the store asked to have opened, in order; its size tells whether an open went through.
    QList<MessageFilter> opened_;
    std::unique_ptr<SavedViewStore> store_;

    // The seeded account with three saved views (channel A; awaiting them; a removed channel)
    // and two rows that do not read, started.
    testing::Account& started() {
        account_->seed([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            QVERIFY(db.upsert_saved_view(viewRow(70, "Work inbox", channelFilter(kChannelA), 0))
                        .has_value());
            // The two extra columns hold values that do not read: an unknown status and a source
            // that is no UUID. The view has to load all the same, with no obligation and no
            // sources, as the loading test checks.
            auto waiting =
                viewRow(71, "Waiting", R"({"kind":"obligation","identifier":"awaiting_them"})", 1);
            waiting.obligation = "awaiting";
            waiting.source_channel_ids_json = R"(["nope"])";
            QVERIFY(db.upsert_saved_view(waiting).has_value());
            QVERIFY(db.upsert_saved_view(viewRow(72, "Gone", channelFilter(kGoneChannel), 2))
                        .has_value());
            // This id is no UUID, and the next row's kind "All" differs from "all" by its case.
            // Five rows are stored, then, and three views load.
            auto badId = viewRow(73, "Bad id", R"({"kind":"all"})", 3);
            badId.id = "seventy-three";
            QVERIFY(db.upsert_saved_view(badId).has_value());
            QVERIFY(
                db.upsert_saved_view(viewRow(74, "Bad kind", R"({"kind":"All"})", 4)).has_value());
        });
        startAccount();
        return *account_;
    }

    // Settles twice, because work finished in the first round may set off more, which the second
    // then waits for.
    void settleAll() {
        settle(*account_->dm);
        settle(*account_->dm);
    }

    // Runs the damaging statements on the account's file beside the open service; "%1" in one
    // stands for the next schema version (so the other connections read the changed schema).
    void damageDatabase(const QStringList& damage) {
        RawDatabase raw(account_->databasePath(), RawDatabase::Extension::none);
        QVERIFY(raw.isOpen());
        const QStringList version = raw.texts(QStringLiteral("PRAGMA schema_version"));
        QCOMPARE(version.size(), 1);
        for (const QString& statement : damage) {
            // Only statements that carry the marker get the number; `arg` on a text without one
            // would log a warning. A version of 41 is written back as 42.
            const QString sql = statement.contains(QLatin1String("%1"))
                                    ? statement.arg(version.front().toLongLong() + 1)
                                    : statement;
            // A failure here leaves only this function, so callers have to ask
            // `currentTestFailed()` before they go on.
            QVERIFY2(raw.exec(sql), qPrintable(raw.lastError()));
        }
    }

  private slots:
    void init() {
        openAccount();
        // The store from the test before has to go before the registry it points to is replaced.
        store_.reset();
        registry_ = std::make_unique<CommandRegistry>();
        opened_.clear();
        SavedViewStoreServices services;
        services.dataManager = account_->dm.get();
        services.messages = account_->messages.get();
        services.commands = registry_.get();
        services.openMessageList = [this](const MessageFilter& f) { opened_.push_back(f); };
        store_ = std::make_unique<SavedViewStore>(std::move(services));
    }
    void cleanup() {
        // The store holds raw pointers to the account's data manager and messages, so it goes
        // before the account is closed.
        store_.reset();
        closeAccount();
    }

    void loadsOnceAndRegistersOpenableViews() {
        started();
        // A command of someone else stays through everything the store does.
        registry_->registerCommand({QStringLiteral("open-outbox"),
                                    QStringLiteral("Outbox"),
                                    {},
                                    {},
                                    {},
                                    CommandAction::custom(QStringLiteral("open-outbox")),
                                    std::nullopt});
        int published = 0;
        connect(store_.get(), &SavedViewStore::viewsChanged, this, [&] { ++published; });
        // Both calls are made before the event loop runs again, so the second meets a load under
        // way. One `viewsChanged` for the two shows that they share it.
        const QFuture<void> first = store_->ensureLoaded();
        const QFuture<void> second = store_->ensureLoaded();
        testing::awaited(second);
        testing::awaited(first);
        QVERIFY(store_->hasLoaded());
        QCOMPARE(published, 1);
        QCOMPARE(store_->views().size(), 3);
        QCOMPARE(store_->views().at(1).obligation, std::nullopt);
        QVERIFY(store_->views().at(1).sourceIds.isEmpty());
        // The view over the removed channel stays among the three that are listed; it is marked as
        // unavailable and gets no palette command.
        QCOMPARE(store_->unavailableIds(), QSet<QUuid>{idOf(72)});
        QCOMPARE(savedViewCommands(*registry_), (QStringList{uuidLower(idOf(70)) + "=Work inbox",
                                                             uuidLower(idOf(71)) + "=Waiting"}));
        // Index 0 is the outbox command, registered before the load, so the first saved view
        // stands at 1.
        const Command& work = registry_->commands().at(1);
        QCOMPARE(work.description, QStringLiteral("Open saved message view"));
        QCOMPARE(work.icon, QStringLiteral("line.3.horizontal.decrease.circle"));
        QCOMPARE(work.keywords, (QStringList{"messages", "inbox", "saved", "view"}));
        QVERIFY(work.action == CommandAction::custom(work.id));
        // Loaded: nothing more to do.
        QVERIFY(store_->ensureLoaded().isFinished());

        // The palette's action in upper case opens the view.
        QVERIFY(store_->runCustomAction(QStringLiteral("open-saved-view:") + uuidUpper(idOf(70))));
        // Both are refused: "70" is no UUID, and the outbox command has another prefix. The false
        // result leaves the action to whoever else may handle it.
        QVERIFY(!store_->runCustomAction(QStringLiteral("open-saved-view:70")));
        QVERIFY(!store_->runCustomAction(QStringLiteral("open-outbox")));
        settleAll();
        QCOMPARE(opened_.size(), 1);
        // The saved filter holds only the channel's id; the opened one carries the channel itself.
        const auto* channel = std::get_if<MessageFilter::OfChannel>(&opened_.at(0).selection);
        QVERIFY(channel != nullptr);
        QCOMPARE(channel->channel.id, idOf(kChannelA));
        QCOMPARE(store_->pendingOpen()->id, idOf(70));

        // An unavailable view does not open.
        store_->open(idOf(72));
        // Settling first makes the unchanged count mean that nothing was opened, not that an open
        // is still on its way.
        settleAll();
        QCOMPARE(opened_.size(), 1);

        // A reset leaves the other command alone.
        store_->reset();
        QVERIFY(savedViewCommands(*registry_).isEmpty());
        QCOMPARE(registry_->commands().size(), 1);
        QVERIFY(store_->views().isEmpty());
        QVERIFY(!store_->pendingOpen());
        // The flag has to fall with the views; if it stayed set, the next `ensureLoaded` would
        // return at once and leave the store empty.
        QVERIFY(!store_->hasLoaded());
        testing::awaited(store_->ensureLoaded());
        QCOMPARE(store_->views().size(), 3);
    }

    // A load that is running when the reset comes has to drop what it read. Otherwise the views of
    // the account before, and their palette commands, would turn up in a store that was just
    // emptied.
    void aResetDuringALoadPublishesNothing() {
        started();
        int published = 0;
        const QFuture<void> loading = store_->ensureLoaded();
        store_->reset();
        // Connected after the reset, so that a signal sent by the reset itself is not counted.
        connect(store_.get(), &SavedViewStore::viewsChanged, this, [&] { ++published; });
        testing::awaited(loading);
        settleAll();
        QCOMPARE(published, 0);
        QVERIFY(store_->views().isEmpty());
        QVERIFY(!store_->hasLoaded());
        QVERIFY(store_->commandIds().isEmpty());
        QVERIFY(savedViewCommands(*registry_).isEmpty());

        // An account change during a load: the data manager resets the store on connect.
        testing::awaited(store_->ensureLoaded());
        QCOMPARE(store_->views().size(), 3);
        wait(store_->load());
        // The change of account is not awaited before the store is reset, so the reset falls into
        // the time the data manager is still switching.
        const QFuture<void> reconnect = account_->dm->connectDatabase(kOtherUser);
        // The hook of the test account only records; reset as the application's hook does.
        store_->reset();
        testing::awaited(reconnect);
        settleAll();
        QVERIFY(savedViewCommands(*registry_).isEmpty());
        testing::awaited(store_->ensureLoaded());
        // The other user has no saved views, yet the load counts as done: an account without views
        // differs from a store that could not load.
        QVERIFY(store_->views().isEmpty());
        QVERIFY(store_->hasLoaded());
    }

    // `started()` is not called, so no storage is open. The load ends without an error but leaves
    // `hasLoaded` false, which keeps a later call free to try again, and a save answers with a
    // failure that has a text to show.
    void withoutAnAccountTheStoreStaysEmpty() {
        testing::awaited(store_->ensureLoaded());
        QVERIFY(store_->views().isEmpty());
        QVERIFY(!store_->hasLoaded());
        SavedInboxView view;
        view.id = idOf(80);
        view.name = QStringLiteral("x");
        auto done = std::make_shared<SaveAnswer>();
        QCoro::Task<> saving = saveInto(*store_, view, done);
        QVERIFY(QTest::qWaitFor([&] { return done->has_value(); }, 20000));
        QVERIFY(!done->value().has_value());
        QCOMPARE(savedViewFailureText(done->value().error()),
                 QStringLiteral("The account's storage is not available."));
    }

    // A view made from the inbox's state is written, read back as written, and saved over by
    // its update; its palette command follows the rename.
    void savingAView() {
        started();
        testing::awaited(store_->ensureLoaded());
        const auto save = [&](const SavedInboxView& view) {
            auto done = std::make_shared<SaveAnswer>();
            QCoro::Task<> saving = saveInto(*store_, view, done);
            // QVERIFY leaves its function with a bare `return`, which does not compile in a lambda
            // that returns a value, so it gets a void lambda of its own. After a timeout
            // `value_or` gives a failure, and the caller's check fails as well.
            [&] { QVERIFY(QTest::qWaitFor([&] { return done->has_value(); }, 20000)); }();
            return done->value_or(std::unexpected(SavedViewSaveFailure{}));
        };

        // The name is trimmed of its two leading spaces and the trailing one. Three views are
        // listed, at 0, 1 and 2, so a `viewCount` of 3 places the new one behind them at 3.0.
        const std::optional<SavedInboxView> made = savedInboxViewOf(
            {.name = QStringLiteral("  Needs me "),
             .filter = MessageFilter{MessageFilter::OfObligation{ObligationStatus::needsReply}},
             .searchText = QStringLiteral(" invoice"),
             .accountFilter = {idOf(kChannelA)},
             .viewCount = store_->views().size(),
             .now = Instant{5000},
             .newId = idOf(90)});
        QVERIFY(made);
        QVERIFY(save(*made));
        const SavedInboxView created = *made;
        QCOMPARE(created.name, QStringLiteral("Needs me"));
        QCOMPARE(created.sortOrder, 3.0);
        // Reloaded after the write, read back as written.
        QCOMPARE(store_->views().size(), 4);
        // The view is compared as a whole, so a field lost or changed on its way through the
        // database is noticed, not only the ones named above.
        bool found = false;
        for (const SavedInboxView& v : store_->views()) {
            if (v.id == created.id) {
                found = true;
                QCOMPARE(v, created);
            }
        }
        QVERIFY(found);

        // Saving over the active view keeps its identity, order, pin, icon and creation.
        SavedInboxView active = created;
        active.icon = QStringLiteral("star");
        active.pinned = false;
        // No new id is given, so the identity comes from `active`. The list now has four views,
        // but the sort order stays 3.0 and does not move to 4.
        const std::optional<SavedInboxView> update =
            savedInboxViewOf({.name = QStringLiteral("Work only"),
                              .filter = MessageFilter{MessageFilter::Unread{}},
                              .active = active,
                              .viewCount = store_->views().size(),
                              .now = Instant{6000}});
        QVERIFY(update);
        QVERIFY(save(*update));
        // Counts the matches and does not stop at the first, which would hide a second row left
        // beside the updated one.
        int withId = 0;
        for (const SavedInboxView& v : store_->views()) {
            if (v.id == created.id) {
                ++withId;
                QCOMPARE(v.name, QStringLiteral("Work only"));
                QCOMPARE(v.filter.kind, SerializableMessageFilter::Kind::unread);
                // The first version was saved with the needs-reply filter; an unread filter has to
                // clear the obligation and not keep the old one.
                QCOMPARE(v.obligation, std::nullopt);
                QCOMPARE(v.createdAt, created.createdAt);
                QCOMPARE(v.updatedAt, Instant{6000});
                QCOMPARE(v.sortOrder, created.sortOrder);
                QCOMPARE(v.icon, std::optional(QStringLiteral("star")));
                QVERIFY(!v.pinned);
            }
        }
        QCOMPARE(withId, 1);
        // The command of the renamed view replaced the old one.
        QVERIFY(savedViewCommands(*registry_).contains(uuidLower(created.id) + "=Work only"));
        QVERIFY(!savedViewCommands(*registry_).contains(uuidLower(created.id) + "=Needs me"));

        // An opened view becomes the pending one the inbox applies.
        store_->open(created.id);
        settleAll();
        QCOMPARE(opened_.size(), 1);
        QCOMPARE(store_->pendingOpen()->id, created.id);

        // After sign-out the save fails and changes nothing.
        account_->dm->tearDownForSignOut();
        settleAll();
        const std::expected<void, SavedViewSaveFailure> late = save(*update);
        QVERIFY(!late);
        QCOMPARE(savedViewFailureText(late.error()),
                 QStringLiteral("The account's storage is not available."));
    }

    // The store loads while channel A is still there, so view 70 starts out as available. Once the
    // channel list changes, opening it has to look the channel up again and not rely on what the
    // load found.
    void aViewWhoseChannelWentBecomesUnavailableOnOpen() {
        started();
        testing::awaited(store_->ensureLoaded());
        QList<Channel> channels = account_->dm->channels();
        channels.removeIf([](const Channel& c) { return c.id == idOf(kChannelA); });
        account_->dm->publishChannels(channels);
        store_->open(idOf(70));
        settleAll();
        QVERIFY(opened_.isEmpty());
        QVERIFY(!store_->pendingOpen());
        QVERIFY(store_->unavailableIds().contains(idOf(70)));
        // Only view 71 keeps a command: 70 has just lost its own, and 72 had none to begin with.
        QCOMPARE(savedViewCommands(*registry_), QStringList{uuidLower(idOf(71)) + "=Waiting"});
        // The second open meets a view that is already marked, and has to end the same way.
        store_->open(idOf(70));
        settleAll();
        QVERIFY(opened_.isEmpty());
    }

    void labelViewsResolveThroughTheCatalogue() {
        started();
        {
            // The label row goes in through a raw connection, in a block of its own so that the
            // connection is closed before the account writes.
            RawDatabase side(account_->databasePath(), RawDatabase::Extension::none);
            QVERIFY(side.exec(
                QString::fromStdString("INSERT INTO label (id, channel_id, external_id, name, "
                                       "label_type) VALUES ('l1', '" +
                                       coreId(kChannelA) + "', 'Label_1', 'Receipts', 'user')")));
        }
        // The text ends inside an open JSON string, and each view adds its label's external id and
        // the closing characters. The label table has only Label_1, so the view over Label_9 is
        // unavailable although its channel exists.
        const std::string labelFilter = "{\"kind\":\"channelLabel\",\"channelId\":\"" +
                                        uuidLower(idOf(kChannelA)).toStdString() +
                                        "\",\"labelExternalId\":\"";
        account_->write([&](const corvanta_core::StorageHandle& db) {
            QVERIFY(db.upsert_saved_view(viewRow(75, "Receipts", labelFilter + "Label_1\"}", 5))
                        .has_value());
            QVERIFY(db.upsert_saved_view(viewRow(76, "Old label", labelFilter + "Label_9\"}", 6))
                        .has_value());
        });
        testing::awaited(store_->ensureLoaded());
        QVERIFY(!store_->unavailableIds().contains(idOf(75)));
        QVERIFY(store_->unavailableIds().contains(idOf(76)));
        store_->open(idOf(75));
        settleAll();
        QCOMPARE(opened_.size(), 1);
        const auto* label = std::get_if<MessageFilter::OfChannelLabel>(&opened_.at(0).selection);
        QVERIFY(label != nullptr);
        // The saved filter holds only the channel and the external id, so the label's name has to
        // be looked up when the view opens.
        QCOMPARE(label->label.name, QStringLiteral("Receipts"));
        QCOMPARE(label->label.channelId, std::optional(idOf(kChannelA)));
    }

    void snoozedSummaryAndLabelsWithoutADatabase() {
        started();
        const double now = nowSeconds();
        account_->write([now](const corvanta_core::StorageHandle& db) {
            std::vector<corvanta_core::Message> rows;
            for (int i = 0; i < 3; ++i) {
                // Message i wakes i + 1 hours from now: at 3,600, 7,200 and 10,800 seconds. The
                // first of these is the expected next wake.
                auto m = messageRow(100 + i, kChannelA, now - 10 - i);
                m.snoozed_until = now + 3600 * (i + 1);
                rows.push_back(m);
            }
            // This one's wake time passed five seconds ago. It no longer counts as snoozed, so the
            // summary gives 3 and not 4, and the time in the past is not taken as the next wake.
            auto woken = messageRow(110, kChannelA, now - 50);
            woken.snoozed_until = now - 5;
            rows.push_back(woken);
            QVERIFY(db.upsert_messages(rows).has_value());
        });
        const auto summary = testing::awaited(account_->threads->querySnoozedSummary(Instant{now}));
        QCOMPARE(summary.count, qint64(3));
        QVERIFY(summary.nextWake);
        QCOMPARE(summary.nextWake->secondsSince1970, now + 3600);
        // After every wake time nothing is snoozed.
        QCOMPARE(testing::awaited(account_->threads->querySnoozedSummary(Instant{now + 4 * 3600})),
                 InboxSnoozedSummary{});
        account_->dm->tearDownForSignOut();
        settleAll();
        // The store closes once the signed-out session's holders have stopped.
        QTRY_COMPARE(testing::awaited(account_->threads->querySnoozedSummary(Instant{now})),
                     InboxSnoozedSummary{});
        // The saved views' label listing without a database: a log line and no labels.
        CategoryLogCapture logs("app");
        QVERIFY(testing::awaited(
                    account_->messages->readWithLabelCatalogs([](const LabelCatalogRead& read) {
                        return listLabels(read, idOf(kChannelA));
                    }))
                    .isEmpty());
        // The capture starts after the summaries were asked for, so the single line belongs to the
        // label listing alone.
        QCOMPARE(logs.lines(),
                 QStringList{"[LocalDataService] listLabels failed: storageUnavailable"});
    }

    // Goes through the cases in which a search has to come back empty, beside the plain one that
    // finds three threads. `indexReady` tells them apart: true when the search ran and found
    // nothing, false when its answer must not be taken as complete.
    void scopedSearch() {
        started();
        const auto environment = [this](bool ready) {
            InboxSearchEnvironment e;
            e.dataManager = account_->dm.get();
            e.threads = account_->threads;
            // A weak pointer, so that an environment kept for later does not hold the account's
            // storage open.
            const std::weak_ptr<corvanta_core::StorageHandle> bound = account_->searchHandle;
            e.binding = [bound, ready] { return InboxSearchBinding{bound, ready}; };
            return e;
        };
        const auto search = [&](const InboxSearchEnvironment& e, const MessageFilter& filter,
                                const QSet<QUuid>& accounts = {}) {
            return searchInboxThreads(e, QStringLiteral("Subject"),
                                      ThreadsQueryScope::forFilter(filter, 500), filter, accounts);
        };
        const MessageFilter all{MessageFilter::All{}};
        const InboxSearchResult found = testing::awaited(search(environment(true), all));
        QVERIFY(found.indexReady);
        QCOMPARE(found.threads.size(), 3);
        // A source choice that names no channel sends an empty channel list: nothing found.
        const InboxSearchResult none = testing::awaited(search(environment(true), all, {idOf(98)}));
        QVERIFY(none.threads.isEmpty());
        // The index still counts as ready, because the empty answer comes from the choice of
        // sources and not from a search that could not run.
        QVERIFY(none.indexReady);
        // An index that is not ready does not search.
        const InboxSearchResult notReady = testing::awaited(search(environment(false), all));
        QVERIFY(notReady.threads.isEmpty());
        QVERIFY(!notReady.indexReady);

        // The search service bound to another storage than the data manager's.
        InboxSearchEnvironment elsewhere = environment(true);
        // Keeps the other storage alive with a strong reference, so the binding's weak pointer can
        // still be locked. The search is then refused because the storage is a different one, not
        // because it has gone.
        auto foreign = std::make_shared<std::shared_ptr<corvanta_core::StorageHandle>>();
        {
            LocalDataService other(account_->options());
            other.connect(kOtherUser);
            *foreign = other.core();
            const std::weak_ptr<corvanta_core::StorageHandle> bound = *foreign;
            elsewhere.binding = [bound] { return InboxSearchBinding{bound, true}; };
            const InboxSearchResult crossed = testing::awaited(search(elsewhere, all));
            QVERIFY(crossed.threads.isEmpty());
            QVERIFY(!crossed.indexReady);
            // The strong reference is given up before the disconnect, so that it does not keep the
            // other storage open beyond it.
            foreign->reset();
            other.disconnect();
        }

        // A newer keystroke's search replaces the one under way: the replaced one reads no
        // further and answers nothing, the newer one answers in full. (The search's reads go
        // beside the queue, and a few rows can be searched before this thread marks the first
        // one: it is marked replaced before it starts.)
        {
            auto firstReplaced = std::make_shared<std::atomic<bool>>(true);
            QFuture<InboxSearchResult> first;
            QFuture<InboxSearchResult> second;
            {
                // Both searches are asked while the queue is held. The hold ends with this block,
                // before either of them is awaited.
                QueueHold hold(*account_->dm);
                first = searchInboxThreads(environment(true), QStringLiteral("Subject"),
                                           ThreadsQueryScope::forFilter(all, 500), all, {},
                                           firstReplaced);
                second = searchInboxThreads(environment(true), QStringLiteral("Subject"),
                                            ThreadsQueryScope::forFilter(all, 500), all, {},
                                            std::make_shared<std::atomic<bool>>(false));
            }
            const InboxSearchResult replaced = testing::awaited(first);
            QVERIFY(replaced.threads.isEmpty());
            // The replaced search reports the index as not ready, so its empty list can't be
            // mistaken for a search without hits.
            QVERIFY(!replaced.indexReady);
            const InboxSearchResult newest = testing::awaited(second);
            QVERIFY(newest.indexReady);
            QCOMPARE(newest.threads.size(), 3);
        }

        // The account changes while the search reads: what it read is not shown. (Its read is
        // held back until the change has been asked, or it could be over before.)
        const InboxSearchEnvironment before = environment(true);
        // The futures are declared outside the block because the holds have to end before they are
        // awaited; with the reads still held, the search could not finish.
        QFuture<InboxSearchResult> switching;
        QFuture<void> reconnect;
        {
            QueueHold hold(*account_->dm);
            const ReadsHold reads(*account_->dm);
            switching = search(before, all);
            reconnect = account_->dm->connectDatabase(kOtherUser);
        }
        const InboxSearchResult switched = testing::awaited(switching);
        testing::awaited(reconnect);
        QVERIFY(switched.threads.isEmpty());
        QVERIFY(!switched.indexReady);
    }

    // Damage met by a search, as a disk or a crash leaves it. Inside the full-text index (derived
    // from the data) the index is rebuilt, the person told so, and the search answered from the
    // rebuilt index; in a table of the data itself it is the open database's damage, as any
    // other read's.
    void searchesThatMeetDamage_data() {
        QTest::addColumn<bool>("inbox");
        QTest::addColumn<QStringList>("damage");
        // Tells damage in a table of the data from damage inside an index, and with it which of
        // the two callbacks is expected.
        QTest::addColumn<bool>("inData");
        // An index's structure record overwritten: every search of that index fails.
        const auto structure = [](const char* table) {
            return QStringList{QStringLiteral("UPDATE %1_data SET block = X'0102030405060708' "
                                              "WHERE id = 10")
                                   .arg(QLatin1String(table))};
        };
        QTest::newRow("inbox: title index damaged") << true << structure("search_index") << false;
        QTest::newRow("keyword: title index damaged")
            << false << structure("search_index") << false;
        QTest::newRow("keyword: body index damaged")
            << false << structure("message_body_index") << false;
        // The conversations' table read through the root of one of its indexes.
        QTest::newRow("inbox: conversation table damaged")
            << true
            << QStringList{QStringLiteral("PRAGMA writable_schema = ON"),
                           QStringLiteral("UPDATE sqlite_schema SET rootpage = (SELECT rootpage "
                                          "FROM sqlite_schema WHERE name = "
                                          "'idx_thread_channel_id') WHERE name = 'thread'"),
                           QStringLiteral("PRAGMA schema_version = %1"),
                           QStringLiteral("PRAGMA writable_schema = OFF")}
            << true;
    }
    // Runs both searches on the sound file first, damages it, and then repeats the one under test.
    // The counts from before are the measure for what a rebuilt index has to find again.
    void searchesThatMeetDamage() {
        QFETCH(bool, inbox);
        QFETCH(QStringList, damage);
        QFETCH(bool, inData);
        started();
        account_->write([](const corvanta_core::StorageHandle& db) {
            auto m = messageRow(kMessage1, kChannelA, nowSeconds() - 3600);
            // Puts the searched word into a message's body. The bodies are indexed at once, so the
            // body index takes part in the search before it is damaged.
            m.data = R"({"text":"Subject matter: quarterly figures attached"})";
            QVERIFY(db.upsert_messages({m}).has_value());
            QVERIFY(db.index_pending_message_bodies(100).has_value());
        });
        // These are declared before `search` because its callbacks refer to them. The counter is
        // atomic and the list has a mutex, so the callbacks may come from any thread.
        std::atomic<int> repaired = 0;
        QStringList dataDamage;
        std::mutex dataDamageMutex;
        SearchService::Options options;
        options.indexDamageRepaired = [&repaired] { ++repaired; };
        options.databaseDamaged = [&](const QString& error) {
            std::lock_guard lock(dataDamageMutex);
            dataDamage.push_back(error);
        };
        SearchService search(options);
        search.attach(account_->searchHandle);
        // The damage has to meet an index that is already built; before that, a search could come
        // back empty for want of an index.
        QVERIFY(QTest::qWaitFor([&] { return search.isIndexReady(); }, 20000));
        InboxSearchEnvironment environment;
        environment.dataManager = account_->dm.get();
        environment.threads = account_->threads;
        // Asks the service again at each call, so the search sees the index's state of that moment
        // and not the one from when the environment was built.
        environment.binding = [&search] {
            const SearchService::StorageBinding b = search.storageBinding();
            return InboxSearchBinding{b.storage, b.indexReady};
        };
        // Hands a failed read to the search service, which tells index damage from data damage.
        // The service's answer goes back to the inbox search.
        environment.searchFailed = [&search](const std::string& error) {
            return search.noteSearchFailure(error);
        };
        const MessageFilter all{MessageFilter::All{}};
        const auto inboxSearch = [&] {
            return testing::awaited(searchInboxThreads(environment, QStringLiteral("Subject"),
                                                       ThreadsQueryScope::forFilter(all, 500), all,
                                                       {}));
        };
        const auto keywordSearch = [&] {
            return search.searchFts(QStringLiteral("Subject"), std::nullopt, 50).size();
        };
        QCOMPARE(inboxSearch().threads.size(), 3);
        const qsizetype keywordHits = keywordSearch();
        QVERIFY(keywordHits >= 3);

        damageDatabase(damage);
        // The checks in `damageDatabase` leave only that function. Without this test the searches
        // would go on over a file that may not be damaged at all.
        if (QTest::currentTestFailed()) {
            return;
        }

        if (inbox) {
            const InboxSearchResult found = inboxSearch();
            // The inbox search has the index rebuilt and answers within the same call, so index
            // damage still gives all 3 threads. Damage in the data gives none, and an answer
            // marked as not ready.
            QCOMPARE(found.threads.size(), inData ? 0 : 3);
            QCOMPARE(found.indexReady, !inData);
        } else {
            // The search that meets the damage finds nothing; the next one, once the index has
            // been rebuilt, all it found before.
            QCOMPARE(keywordSearch(), qsizetype(0));
            // The rebuild may still be running when the failed search returns, so the repeat waits
            // for the index.
            QVERIFY(QTest::qWaitFor([&] { return search.isIndexReady(); }, 20000));
            QCOMPARE(keywordSearch(), keywordHits);
        }
        if (inData) {
            // The report of data damage may come after the search has returned, so it is waited
            // for, with the lock held only for each look at the list.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    std::lock_guard lock(dataDamageMutex);
                    return !dataDamage.isEmpty();
                },
                20000));
        }
        // One damage gives exactly one notice: a repair when an index was hit, a database report
        // when the data was, and not both.
        QCOMPARE(repaired.load(), inData ? 0 : 1);
        std::lock_guard lock(dataDamageMutex);
        QCOMPARE(dataDamage.size(), inData ? 1 : 0);
        if (inData) {
            QVERIFY2(dataDamage.front().contains(QLatin1String("database disk image is malformed")),
                     qPrintable(dataDamage.front()));
        }
    }

    // Damage met by a write that the full-text index's triggers follow (an activity or a contact
    // added). Inside the index it is made again from the data, the person told so, and the
    // write goes through; in a table of the data itself it is the open database's damage.
    void writesThatMeetDamage_data() {
        QTest::addColumn<bool>("contact");
        QTest::addColumn<QStringList>("damage");
        QTest::addColumn<bool>("inData");
        const QStringList titleIndex{QStringLiteral(
            "UPDATE search_index_data SET block = X'0102030405060708' WHERE id = 10")};
        // A table read through the root of one of its own indexes.
        const auto table = [](const char* name, const char* index) {
            // The schema table takes an update only while `writable_schema` is on. The version is
            // raised afterwards; a connection that kept its cached schema would go on reading the
            // right root page and meet no damage. The "%1" in the third statement is left open
            // here, and `damageDatabase` fills it.
            return QStringList{
                QStringLiteral("PRAGMA writable_schema = ON"),
                QStringLiteral("UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM "
                               "sqlite_schema WHERE name = '%1') WHERE name = '%2'")
                    .arg(QLatin1String(index), QLatin1String(name)),
                QStringLiteral("PRAGMA schema_version = %1"),
                QStringLiteral("PRAGMA writable_schema = OFF")};
        };
        QTest::newRow("add activity: title index damaged") << false << titleIndex << false;
        QTest::newRow("add contact: title index damaged") << true << titleIndex << false;
        QTest::newRow("add activity: activity table damaged")
            << false << table("activity", "idx_activity_channel_id") << true;
        QTest::newRow("add contact: contact table damaged")
            << true << table("contact", "idx_contact_status") << true;
    }
    // Adds a contact or an activity to a damaged file. Index damage has to be mended within the
    // write, so that the new row is stored and can be found; data damage has to make the write
    // fail and mark the service as damaged.
    void writesThatMeetDamage() {
        QFETCH(bool, contact);
        QFETCH(QStringList, damage);
        QFETCH(bool, inData);
        started();
        std::atomic<int> repaired = 0;
        SearchService::Options options;
        options.indexDamageRepaired = [&repaired] { ++repaired; };
        // Passes data damage on to the local data service, whose `isDamaged` the end of the test
        // reads.
        options.databaseDamaged = [](const QString& error) {
            LocalDataService::noteDataDamage(error);
        };
        SearchService search(options);
        // Lets failures met by the account's writes reach the search service, as `searchFailed`
        // does for the inbox search's reads.
        account_->placeDamageWith([&search](const QString& error) {
            return search.noteSearchFailure(error.toStdString());
        });
        search.attach(account_->searchHandle);
        QVERIFY(QTest::qWaitFor([&] { return search.isIndexReady(); }, 20000));
        // Runs the work on the database queue and blocks until its result is there. It is meant
        // for the test's thread: called from the queue itself, it would wait for its own turn.
        const auto onQueue = [this](auto&& work) {
            return account_->dm->dbQueue().run(std::forward<decltype(work)>(work)).result();
        };
        // The rows are read before the damage, because a damaged table may not give them back.
        // They serve as patterns for the new ones, which change only the id and the searched text.
        const QList<Activity> activities =
            onQueue([this] { return account_->service->fetchAll<Activity>(); });
        const QList<Contact> contacts =
            onQueue([this] { return account_->service->fetchAll<Contact>(); });
        QVERIFY(!activities.isEmpty());
        QVERIFY(!contacts.isEmpty());

        damageDatabase(damage);
        if (QTest::currentTestFailed()) {
            return;
        }

        Activity activity = activities.front();
        activity.id = idOf(77);
        activity.title = QStringLiteral("Quarterly figures review");
        Contact person = contacts.front();
        person.id = idOf(78);
        person.firstName = QStringLiteral("Quarterly");
        // The contact's insert is judged by reading the contacts back, since its call is used
        // without a result here; the activity's batch insert says itself whether it went through.
        const bool written = onQueue([this, contact, activity, person] {
            if (contact) {
                account_->service->insert<Contact>(person);
                return std::ranges::any_of(account_->service->fetchAll<Contact>(),
                                           [&](const Contact& c) { return c.id == person.id; });
            }
            return account_->service->insertBatch<Activity>({activity});
        });
        QCOMPARE(written, !inData);
        if (inData) {
            QVERIFY(QTest::qWaitFor([&] { return account_->service->isDamaged(); }, 20000));
        } else {
            // Checked without a wait: the index has to be whole again by the time the write
            // returns.
            QVERIFY(search.isIndexReady());
            // What was written is found by the rebuilt index.
            QVERIFY(!search.searchFts(QStringLiteral("Quarterly"), std::nullopt, 50).isEmpty());
        }
        // Lets late callbacks arrive before the counts are compared, so that a second repair would
        // be noticed.
        settleAll();
        QCOMPARE(repaired.load(), inData ? 0 : 1);
        QCOMPARE(account_->service->isDamaged(), inData);
    }

    // A search typed while the database queue is busy (a first sync's run of page writes, say)
    // answers without waiting for it, with what the same search over an idle queue gives: the
    // conversations complete and hydrated.
    void scopedSearchDoesNotWaitForTheQueue() {
        started();
        InboxSearchEnvironment environment;
        environment.dataManager = account_->dm.get();
        environment.threads = account_->threads;
        const std::weak_ptr<corvanta_core::StorageHandle> bound = account_->searchHandle;
        environment.binding = [bound] { return InboxSearchBinding{bound, true}; };
        const MessageFilter all{MessageFilter::All{}};
        const auto search = [&] {
            return searchInboxThreads(environment, QStringLiteral("Subject"),
                                      ThreadsQueryScope::forFilter(all, 500), all, {});
        };
        // Pairs each message with its thread and keeps the order found, so the comparison covers
        // which threads came back, their messages and the order of both.
        const auto messageIds = [](const InboxSearchResult& found) {
            QStringList out;
            for (const MessageThread& thread : found.threads) {
                for (const Message& message : thread.messages) {
                    out << thread.id + u'/' + uuidLower(message.id);
                }
            }
            return out;
        };
        const InboxSearchResult idle = testing::awaited(search());
        QCOMPARE(idle.threads.size(), 3);

        // This hold lasts to the end of the test, unlike the ones in `scopedSearch`. The search
        // can finish only if it does not go through the queue.
        const QueueHold hold(*account_->dm);
        const QFuture<InboxSearchResult> busy = search();
        // A search stuck behind the queue fails here after ten seconds. Calling `result()`
        // straight away would block without end, because the hold is released only when the test
        // returns.
        QVERIFY(QTest::qWaitFor([&] { return busy.isFinished(); }, 10000));
        const InboxSearchResult found = busy.result();
        QVERIFY(found.indexReady);
        QCOMPARE(messageIds(found), messageIds(idle));
        for (const MessageThread& thread : found.threads) {
            QCOMPARE(thread.loadState, MessageThread::LoadState::complete);
            QVERIFY(!thread.messages.isEmpty());
            // The channel is filled in only on a hydrated message, so a bare row from the index
            // would fail here. The line above has to come first, as `front()` needs a message.
            QVERIFY(thread.messages.front().channel.has_value());
        }
    }
};

// No windows are opened here, so an application object without a GUI is enough; the event loop is
// still needed for the futures and the waits.
QTEST_GUILESS_MAIN(FiltersStoreTest)
#include "filters_store_test.moc"
