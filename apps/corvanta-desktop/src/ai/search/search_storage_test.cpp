/*
 * Runs the search service against real account databases in temporary folders and, where ctest
 * supplies them, real embedding and reranking models. Each test seeds an account, attaches the
 * service, polls until the index is ready, checks searches, then detaches and waits for the
 * release before the storage goes out of scope. The polling macros also run the event loop that
 * the service's asynchronous work reports through. Small adapters feed the service model folders,
 * a reranker and a fixed idle state, while raw SQLite helpers look at the file from outside the
 * storage layer and need it closed there first.
 */
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <expected>
#include <string_view>

#include "ai/search/search_service.hpp"
#include "corvanta/passage_reranker.hpp"
#include "corvanta/storage_handle.hpp"
#include "data/data_testutil.hpp"
#include "store/core_bootstrap.hpp"

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

using namespace corvanta::desktop;
namespace core = corvanta_core;
namespace testing = corvanta::desktop::testing;

namespace {

// The published embedding model in the folder the test run fetched it into.
class FolderEmbedModels final : public EmbedModelSource {
  public:
    // The folder is kept as a standard string because the model paths are built from it on each
    // call.
    explicit FolderEmbedModels(const QString& dir) : dir_(dir.toStdString()) {}
    // The paths are joined without looking at the disk, so a value always comes back and a wrong
    // folder shows only when the files are loaded.
    std::optional<EmbedModelPaths> cachedValidatedPaths() override {
        return EmbedModelPaths{dir_ + "/model.safetensors", dir_ + "/tokenizer.json",
                               dir_ + "/config.json"};
    }
    // Nothing is downloaded, so the future is already finished when it is returned. The
    // dereference relies on cachedValidatedPaths() never giving an empty optional.
    QFuture<Prepared> ensureModel() override {
        return QtFuture::makeReadyFuture<Prepared>(*cachedValidatedPaths());
    }

  private:
    std::string dir_;
};

// The published cross-encoder, as the application runs it.
class LoadedReranker final : public SearchReranker {
  public:
    // Takes the model by value and moves it in, so the adapter owns it for as long as the service
    // holds the adapter.
    explicit LoadedReranker(core::PassageReranker model) : model_(std::move(model)) {}
    std::optional<std::vector<float>> score(const std::string& query,
                                            const std::vector<std::string>& passages) override {
        // The views point into the caller's strings without copying them, so they are valid only
        // while `passages` is, which covers the call below.
        const std::vector<std::string_view> views(passages.begin(), passages.end());
        auto scores = model_.score(query, views);
        // A failed scoring becomes an empty optional; the reason the model gave is dropped here.
        if (!scores) {
            return std::nullopt;
        }
        // `*scores` is an lvalue, so without the move the whole vector would be copied into the
        // returned optional.
        return std::move(*scores);
    }

  private:
    core::PassageReranker model_;
};

// The folder a CTest variable names, or why the test cannot run.
std::expected<QString, QString> keptModel(const char* variable) {
    // The reason is returned instead of skipping here, because QSKIP returns only from the
    // function it stands in; the test itself has to call it. An unset variable and an empty one
    // count the same.
    const QString dir = qEnvironmentVariable(variable);
    if (dir.isEmpty()) {
        return std::unexpected(QString::fromLatin1(variable) +
                               QStringLiteral(" is not set: run this test through ctest"));
    }
    // A file named UNREACHABLE in the folder carries the reason the model is not there, and its
    // trimmed text becomes the skip message. When no such file opens, the folder is taken as
    // usable.
    if (QFile unreachable(dir + QStringLiteral("/UNREACHABLE"));
        unreachable.open(QIODevice::ReadOnly)) {
        return std::unexpected(QString::fromUtf8(unreachable.readAll().trimmed()));
    }
    return dir;
}

// Runs `sql` on its own connection to the closed database at `path`; each row its columns in
// text, joined by '|'.
QStringList rawRows(const QString& path, const QString& sql) {
    // An open or prepare that fails yields an empty list, the same as a query without rows, so
    // callers that need rows check the size themselves.
    sqlite3* db = nullptr;
    QStringList rows;
    // Read-write without the create flag: the checkpoint below needs to write, and a wrong path
    // fails instead of leaving a new empty database.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // SQLite compiles only the first statement of the text, so `sql` has to be a single one.
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QStringList columns;
                for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                    const auto* text = sqlite3_column_text(statement, i);
                    // SQLite hands back a null pointer for an SQL NULL, which is spelled out here
                    // so the column keeps its place in the joined row.
                    columns << (text ? QString::fromUtf8(reinterpret_cast<const char*>(text))
                                     : QStringLiteral("NULL"));
                }
                rows << columns.join(u'|');
            }
        }
        // Finalizing a null statement does nothing, so this also serves a failed prepare. It must
        // come before the close, which refuses while a statement is still open.
        sqlite3_finalize(statement);
    }
    // SQLite usually gives a handle even when opening fails, and it has to be closed in that case
    // too.
    sqlite3_close(db);
    return rows;
}

// Every row of every table that is not derived from the others (the full-text index and its
// lookup, and the record of its last audit), table by table, sorted.
QStringList sourceRows(const QString& path) {
    // Virtual tables have no root page of their own, so `rootpage > 0` leaves them out; the name
    // patterns drop the ordinary tables that back the full-text index.
    QStringList out;
    const QStringList tables = rawRows(
        path, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND rootpage > 0 "
                             "AND name NOT LIKE 'sqlite%' AND name NOT LIKE 'search_index%' AND "
                             "name NOT LIKE 'message_body_index%' AND name != '_data_migration' "
                             "ORDER BY name"));
    for (const QString& table : tables) {
        QStringList rows = rawRows(path, QStringLiteral("SELECT * FROM \"%1\"").arg(table));
        // Sorting makes the result independent of the order in which SQLite returns rows, so two
        // snapshots differ only when their contents do.
        rows.sort();
        // The heading holds the table's name and row count, so an empty table still adds one line
        // and a vanished table shows up in a comparison.
        out << table + QStringLiteral(": ") + QString::number(rows.size());
        out << rows;
    }
    return out;
}

// The user has been away for ten minutes.
class AwayIdleSource final : public SearchIdleSource {
  public:
    // The last value is the time away in seconds: 600 is the ten minutes.
    SearchIdleFacts idleFacts() override { return {false, false, false, 600.0}; }
};

}  // namespace

// The search service over a real account database.
class SearchStorageTest : public QObject {
    Q_OBJECT

  private slots:
    void auditsAndSearchesARealAccount() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto opened =
            core::StorageHandle::open((dir.path() + QStringLiteral("/account.db")).toStdString());
        QVERIFY(opened.has_value());
        // Moved out of the result, so that `opened` keeps no reference that would upset the count
        // checked at the end.
        std::shared_ptr<core::StorageHandle> storage = std::move(*opened);
        testing::seedAccount(*storage);
        // Watches the handle without owning it, which lets the test see its destruction after the
        // last reference is dropped.
        std::weak_ptr<core::StorageHandle> alive = storage;

        SearchService service(SearchService::Options{});
        service.attach(storage);
        QTRY_VERIFY(service.isIndexReady());
        // Default options name no model source, so the searches below have to work without
        // embeddings.
        QVERIFY(!service.hasEmbedder());

        const auto results = service.search(QStringLiteral("anna"), 5);
        QCOMPARE(results.contacts.size(), 1);
        QCOMPARE(results.contacts[0].entityId,
                 QString::fromStdString(testing::coreId(testing::kContactAnna)));
        QCOMPARE(results.contacts[0].entityType, QStringLiteral("contact"));
        const auto plan = service.search(QStringLiteral("plan"), 5);
        QCOMPARE(plan.activities.size(), 1);
        QCOMPARE(plan.activities[0].title, QStringLiteral("Write the plan"));

        // Sign-out: once the future finishes, only the data layer's reference is left.
        auto released = service.detach();
        QTRY_VERIFY(released.isFinished());
        // A count of one means the service and its background work hold nothing any more; the
        // remaining reference is this test's own.
        QCOMPARE(storage.use_count(), 1);
        storage.reset();
        QVERIFY(alive.expired());
        // A detached service still accepts a search and answers with nothing, rather than needing
        // an account.
        QVERIFY(service.search(QStringLiteral("anna"), 5).contacts.isEmpty());
    }

    // Damage a disk leaves in the pages of the full-text index: random bytes over four pages of
    // its segments after a run that ended without closing the database (its process gone at
    // once). At the next start the audit makes the index again from the data and says so once,
    // search finds the mail again, and no row of the data is changed or lost.
    void damagedPagesOfTheIndexAreRepairedAtTheNextStart() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CorvantaCoreBootstrap::Options where;
        where.dataDirectory = dir.path() + QStringLiteral("/Data");
        where.resourceDirectories = {dir.path() + QStringLiteral("/no-resources")};
        // The path comes from the same function the application uses, so the raw connections and
        // the byte writes below reach the file the bootstrap opens.
        const QString path =
            CorvantaCoreBootstrap::databasePath(where.dataDirectory, testing::kUser);
        const QString wanted = QString::fromStdString(testing::coreId(1234));
        // Only message 1234 has the word w1234 in its title. With a limit of 5, a size of exactly
        // one also shows that no other message or duplicate entry matches.
        const auto finds = [&](SearchService& service) {
            const auto found = service.search(QStringLiteral("w1234"), 5).messages;
            return found.size() == 1 && found.first().entityId == wanted;
        };
        {
            auto opened = CorvantaCoreBootstrap::open(testing::kUser, where);
            QVERIFY2(opened.has_value(), opened ? "" : opened.error().display().c_str());
            std::shared_ptr<core::StorageHandle> storage = std::move(*opened);
            testing::seedAccount(*storage);
            const double now = testing::nowSeconds();
            std::vector<core::Message> mail;
            // Makes 1500 messages, 100 to 1599, with three words each that no other title has, so
            // the index grows over enough pages to damage some of them.
            for (int n = 100; n < 1600; ++n) {
                mail.push_back(testing::messageRow(n, testing::kChannelA, now - n));
                mail.back().title = "Invoice w" + std::to_string(n) + " for order z" +
                                    std::to_string(n) + " of customer y" + std::to_string(n);
            }
            QVERIFY(storage->upsert_messages(mail).has_value());
            SearchService service(SearchService::Options{});
            service.attach(storage);
            QTRY_VERIFY(service.isIndexReady());
            QVERIFY(finds(service));
            // Releasing the service and leaving this block closes the database before the raw
            // connections and the fork; SQLite connections must not be carried across a fork.
            auto released = service.detach();
            QTRY_VERIFY(released.isFinished());
        }
        // Moves whatever the write-ahead log holds into the main file and empties the log. A page
        // still in the log would be read in place of the bytes written into the file later.
        rawRows(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QStringList before = sourceRows(path);
        // The 1500 messages, the seeded rows and the table headings together exceed this. Without
        // the check, two empty snapshots would compare equal at the end and prove nothing.
        QVERIFY(before.size() > 1500);

        // A run that ends as a crash ends it: the database opened, never closed.
        const pid_t child = fork();
        QVERIFY(child != -1);
        // `_Exit` runs no destructors and no exit handlers, so the handle is never closed in the
        // child and the test framework copied by the fork does not finish a second time. The exit
        // code tells the parent whether the open worked.
        if (child == 0) {
            auto opened = core::StorageHandle::open(path.toStdString());
            std::_Exit(opened ? 0 : 1);
        }
        int status = 0;
        // Waiting until the child has gone ensures that it no longer has the file open when the
        // pages are read and overwritten.
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // In dbstat the path '/' is the root page of a table's tree, which is left out, so the
        // noise falls on pages below it.
        QStringList pages = rawRows(
            path,
            QStringLiteral(
                "SELECT pageno FROM dbstat WHERE name = 'search_index_data' AND path != '/'"));
        // Four of the pages are overwritten, so at least eight leave half or more intact. An
        // SQLite without dbstat gives an empty list and fails here too, with 0 as the message.
        QVERIFY2(pages.size() >= 8, qPrintable(QString::number(pages.size())));
        // A fixed seed repeats the same noise on each run, so a failure can be reproduced.
        std::mt19937 random(12);
        std::shuffle(pages.begin(), pages.end(), random);
        {
            // The block closes the file, and with that flushes the noise to it, before the
            // database is opened again.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            for (int i = 0; i < 4; ++i) {
                QByteArray noise(4096, Qt::Uninitialized);
                for (char& byte : noise) {
                    byte = static_cast<char>(random());
                }
                // SQLite numbers pages from 1, so page 5 starts at byte (5 - 1) * 4096 = 16384.
                // Both the offset and the size of the write rely on the database using 4096-byte
                // pages.
                QVERIFY(file.seek((pages[i].toLongLong() - 1) * 4096));
                QCOMPARE(file.write(noise), qint64(4096));
            }
        }

        {
            auto opened = CorvantaCoreBootstrap::open(testing::kUser, where);
            QVERIFY2(opened.has_value(), opened ? "" : opened.error().display().c_str());
            std::shared_ptr<core::StorageHandle> storage = std::move(*opened);
            // Declared before the service, so the counters outlive the callbacks that refer to
            // them; atomic, so the callbacks may count from another thread.
            std::atomic<int> repaired = 0;
            std::atomic<int> dataDamage = 0;
            SearchService::Options options;
            options.indexDamageRepaired = [&repaired] { ++repaired; };
            options.databaseDamaged = [&dataDamage](const QString&) { ++dataDamage; };
            SearchService service(std::move(options));
            service.attach(storage);
            // Rebuilding the index over 1500 messages comes on top of the usual start, hence more
            // than the default five seconds.
            QTRY_VERIFY_WITH_TIMEOUT(service.isIndexReady(), 30000);
            QVERIFY(finds(service));
            // Exactly one report of the repair is expected, and none of damage to the data, since
            // the noise went only into index pages.
            QCOMPARE(repaired.load(), 1);
            QCOMPARE(dataDamage.load(), 0);
            auto released = service.detach();
            QTRY_VERIFY(released.isFinished());
        }
        // The block above has closed the database, so the snapshot compares what is stored in the
        // file, row by row, with the state before the damage.
        QCOMPARE(sourceRows(path), before);
        // A sound database answers with the single row "ok"; otherwise each problem found is a row
        // of its own.
        QCOMPARE(rawRows(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    }

    // With the published model attached the index embeds the account while the user is away,
    // and a search finds a message by what it means when no word of it matches.
    void findsByMeaningWithThePublishedModel() {
        // Checked in the test body because QSKIP has to return from the test function.
        const QString modelDir = qEnvironmentVariable("CORVANTA_HUB_MINILM_DIR");
        if (modelDir.isEmpty()) {
            QSKIP("CORVANTA_HUB_MINILM_DIR is not set: run this test through ctest");
        }
        if (QFile unreachable(modelDir + QStringLiteral("/UNREACHABLE"));
            unreachable.open(QIODevice::ReadOnly)) {
            QSKIP(unreachable.readAll().trimmed().constData());
        }
        // A folder without the UNREACHABLE marker promises a model, so a missing weights file
        // fails the test instead of skipping it.
        QVERIFY2(QFileInfo::exists(modelDir + QStringLiteral("/model.safetensors")),
                 qPrintable(modelDir));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto opened =
            core::StorageHandle::open((dir.path() + QStringLiteral("/account.db")).toStdString());
        QVERIFY(opened.has_value());
        std::shared_ptr<core::StorageHandle> storage = std::move(*opened);
        testing::seedAccount(*storage);
        const double now = testing::nowSeconds();
        std::vector<core::Message> mail;
        for (const auto& [id, title] :
             {std::pair{20, "The meeting has been moved to Thursday afternoon"},
              std::pair{21, "Penguins live on icy southern coasts"},
              std::pair{22, "She painted the fence bright green"}}) {
            mail.push_back(testing::messageRow(id, testing::kChannelA, now - id));
            mail.back().title = title;
        }
        QVERIFY(storage->upsert_messages(mail).has_value());

        SearchService::Options options;
        options.embedModels = std::make_shared<FolderEmbedModels>(modelDir);
        options.idle = std::make_shared<AwayIdleSource>();
        options.drainInterval = std::chrono::milliseconds(5);
        SearchService service(std::move(options));
        service.attach(storage);
        QTRY_VERIFY(service.isIndexReady());
        // Queues the embedding work; the wait below is for the embedder that this work needs.
        service.markDirty({SearchMaintenanceLane::embeddings});
        QTRY_VERIFY(service.hasEmbedder());

        const QString query = QStringLiteral("Our call was rescheduled for later this week");
        // The word index alone finds no message for this query, so the hit expected below has to
        // come from the embeddings.
        QVERIFY(
            service.searchFts(query, std::vector<QString>{QStringLiteral("message")}, 5).isEmpty());
        const QString meeting = QString::fromStdString(testing::coreId(20));
        // Messages are embedded in the background, so early searches may be empty or led by
        // another message. The search is repeated until the meeting comes first, for up to two
        // minutes.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto found = service.search(query, 3).messages;
                return !found.isEmpty() && found.first().entityId == meeting;
            }(),
            120000);
        auto released = service.detach();
        QTRY_VERIFY(released.isFinished());
    }

    // The cross-encoder gives the published model's own scores, and with it the search shows
    // the note that answers a query and none of the unrelated mail the embedding brings along.
    void theRerankerLeavesOutUnrelatedMail() {
        const auto embedDir = keptModel("CORVANTA_HUB_MINILM_DIR");
        const auto rerankDir = keptModel("CORVANTA_HUB_RERANKER_DIR");
        if (!embedDir || !rerankDir) {
            // If the first folder is there, the second must be the one that failed, so `error()`
            // is called only on a result that holds one.
            QSKIP(qPrintable(embedDir ? rerankDir.error() : embedDir.error()));
        }
        const auto load = [&rerankDir](core::RerankerPrecision precision) {
            return core::PassageReranker::load(
                (*rerankDir + QStringLiteral("/model.safetensors")).toStdString(),
                (*rerankDir + QStringLiteral("/tokenizer.json")).toStdString(),
                (*rerankDir + QStringLiteral("/config.json")).toStdString(), precision);
        };
        // The model card's example: [8.607138, -4.320078], to the float encoder's rounding; the
        // 8-bit products the application runs stay within a few hundredths of it.
        const std::string_view passages[] = {
            "Berlin had a population of 3,520,031 registered inhabitants in an area of 891.82 "
            "square kilometers.",
            "Berlin is well known for its museums."};
        // The tolerance goes with the precision: the float form must give the first score between
        // about 8.605 and 8.609, the default form between about 8.557 and 8.657.
        const struct {
            core::RerankerPrecision precision;
            float within;
        } forms[] = {{core::RerankerPrecision::Float, 2e-3F},
                     {core::kDefaultRerankerPrecision, 5e-2F}};
        for (const auto& form : forms) {
            auto loaded = load(form.precision);
            QVERIFY2(loaded.has_value(), loaded ? "" : loaded.error().display().c_str());
            const auto berlin = loaded->score("How many people live in Berlin?", passages);
            QVERIFY(berlin.has_value() && berlin->size() == 2);
            QVERIFY2(std::abs((*berlin)[0] - 8.607138F) < form.within,
                     qPrintable(QString::number((*berlin)[0])));
            // The expected score is negative, so adding 4.320078 gives the distance from it.
            QVERIFY2(std::abs((*berlin)[1] + 4.320078F) < form.within,
                     qPrintable(QString::number((*berlin)[1])));
        }
        // The models of the loop are gone by now; this one is checked and then handed to the
        // service.
        auto model = load(core::kDefaultRerankerPrecision);
        QVERIFY(model.has_value());
        // A query of only a space is refused with an error instead of being scored. This has to
        // run before the model is moved into the adapter.
        QVERIFY(!model->score(" ", passages).has_value());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto opened =
            core::StorageHandle::open((dir.path() + QStringLiteral("/account.db")).toStdString());
        QVERIFY(opened.has_value());
        std::shared_ptr<core::StorageHandle> storage = std::move(*opened);
        testing::seedAccount(*storage);
        const double now = testing::nowSeconds();
        std::vector<core::Message> mail;
        for (const auto& [id, title] :
             {std::pair{30, "Piano lessons for the kids start in March"},
              std::pair{31, "Re: Mentoring sessions"}, std::pair{32, "Re: Research synthesis"},
              std::pair{33, "Invoice 2291 is overdue"}}) {
            mail.push_back(testing::messageRow(id, testing::kChannelA, now - id));
            mail.back().title = title;
        }
        QVERIFY(storage->upsert_messages(mail).has_value());
        SearchService::Options options;
        options.embedModels = std::make_shared<FolderEmbedModels>(*embedDir);
        options.reranker = std::make_shared<LoadedReranker>(std::move(*model));
        options.idle = std::make_shared<AwayIdleSource>();
        options.drainInterval = std::chrono::milliseconds(5);
        SearchService service(std::move(options));
        service.attach(storage);
        QTRY_VERIFY(service.isIndexReady());
        service.markDirty({SearchMaintenanceLane::embeddings});
        QTRY_VERIFY(service.hasEmbedder());
        const QString piano = QString::fromStdString(testing::coreId(30));
        // Once the four are embedded: the note, and nothing else of the mail.
        QList<SearchResult> found;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The answer is kept outside the lambda, so the titles checked below are those of
                // the very search that ended the wait. A limit of 10 leaves room for the unrelated
                // messages to show up if they were not left out.
                found = service.search(QStringLiteral("music classes children"), 10).messages;
                return !found.isEmpty() && found.first().entityId == piano;
            }(),
            120000);
        QStringList titles;
        for (const SearchResult& hit : found) {
            titles << hit.title;
        }
        // Comparing the whole list fails on any extra hit, and shows its title in the output.
        QCOMPARE(titles, QStringList{"Piano lessons for the kids start in March"});
        auto released = service.detach();
        QTRY_VERIFY(released.isFinished());
    }
};

// Runs the private slots under a QCoreApplication, which gives the tests an event loop without
// needing a display.
QTEST_GUILESS_MAIN(SearchStorageTest)
#include "search_storage_test.moc"
