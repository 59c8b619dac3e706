#pragma once

// For the desktop data manager's benchmarks: an account database of 100k messages over 5
// channels of one account (three messages per conversation, each with a body of realistic size
// from the demo mailbox's seed), written once per process into a file under the benchmarks'
// data directory (on disk, see corvanta_bench::data_dir), and a data manager opened over it. A
// benchmark may give its messages another shape and add rows of other kinds.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "api/handle_impl.hpp"
#include "bench_util.hpp"
#include "corvanta/search_fusion.hpp"
#include "data/data_manager.hpp"
#include "message_text/message_body.hpp"
#include "models/uuid_text.hpp"
#include "seed_mail.hpp"
#include "sqlite/sqlite.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/search/search.hpp"

namespace corvanta_desktop_bench {

using corvanta::desktop::Action;
using corvanta::desktop::ActionType;
using corvanta::desktop::DataManager;
using corvanta::desktop::Instant;
using corvanta::desktop::LocalDataService;
using corvanta::desktop::Message;
namespace core = corvanta_core;
namespace Conversions = corvanta::desktop::Conversions;

// 100k unless a scaling run sets CORVANTA_BENCH_MESSAGES.
inline int accountMessages() {
    static const int n = [] {
        const char* set = std::getenv("CORVANTA_BENCH_MESSAGES");
        if (set == nullptr) {
            return 100000;
        }
        char* end = nullptr;
        const long v = std::strtol(set, &end, 10);
        if (end == set || *end != '\0' || v <= 0 || v > 100'000'000) {
            throw std::runtime_error("CORVANTA_BENCH_MESSAGES is not a positive count");
        }
        return static_cast<int>(v);
    }();
    return n;
}
constexpr int kWriteBatch = 5000;
constexpr int kChannels = 5;

inline const QUuid kUser =
    QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));

inline std::string idText(int kind, int n) {
    return QStringLiteral("%1-0000-4000-8000-%2")
        .arg(kind, 8, 16, QChar(u'0'))
        .arg(n, 12, 10, QChar(u'0'))
        .toStdString();
}

template <class Result>
void check(const Result& result) {
    if (!result) {
        throw std::runtime_error(result.error().display());
    }
}

inline double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// `count` tasks of half an hour, an hour apart from `now` on, spread over the channels.
inline std::vector<core::Activity> benchTasks(int count, double now) {
    std::vector<core::Activity> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        core::Activity row;
        row.id = idText(8, i);
        row.channel_id = idText(3, i % kChannels);
        row.title = "Activity " + std::to_string(i);
        row.type = "task";
        row.start_time = now + 3600.0 * i;
        row.end_time = row.start_time + 1800.0;
        row.created_at = now;
        row.updated_at = now;
        rows.push_back(std::move(row));
    }
    return rows;
}

// About the length of a provider's snippet.
constexpr std::size_t kPreviewBytes = 200;

// Sets the message's preview to the start of its body's text, as a provider's snippet is: the
// default preview is the same few words for every message, which would rank every title match
// of a search alike.
inline void setSnippetPreview(core::Message& m) {
    const auto text = corvanta_core::message_text::message_body_text(m.data.value_or(""));
    if (!text) {
        return;
    }
    std::string preview = text->substr(0, kPreviewBytes);
    // Cut at a blank, so that no character is cut in two.
    if (preview.size() == kPreviewBytes) {
        preview.resize(std::min(preview.size(), preview.find_last_of(" \n\t")));
    }
    std::ranges::replace_if(
        preview, [](char c) { return c == '\n' || c == '\t'; }, ' ');
    m.preview = std::move(preview);
}

// Changes the i-th message from the default shape; its key is then made from the channel it
// is in.
using MessageShape = void (*)(int i, core::Message& message);
// Writes further rows once the messages are in.
using ExtraRows = void (*)(const core::StorageHandle& db, double now);

struct Account {
    QTemporaryDir dir{
        QString::fromStdString((corvanta_bench::data_dir() / "desktop-account-XXXXXX").string())};
    LocalDataService::Options options;

    explicit Account(MessageShape shape = nullptr, ExtraRows extra = nullptr) {
        if (!dir.isValid()) {
            throw std::runtime_error("the account's directory could not be made");
        }
        options.bootstrap.dataDirectory = dir.path() + QStringLiteral("/Data");
        options.bootstrap.resourceDirectories = {dir.path() + QStringLiteral("/resources")};
        LocalDataService writer(options);
        writer.connect(kUser);
        if (!writer.core()) {
            throw std::runtime_error("the account database did not open");
        }
        const core::StorageHandle& db = *writer.core();
        const double now = nowSeconds();
        core::Source source;
        source.id = idText(1, 1);
        source.name = "Mail";
        source.slug = "mail";
        check(db.upsert_source(source));
        core::Connection connection;
        connection.id = idText(2, 1);
        connection.user_id = corvanta::desktop::uuidLower(kUser).toStdString();
        connection.source_id = source.id;
        connection.name = "Work";
        check(db.upsert_connection(connection));
        for (int c = 0; c < kChannels; ++c) {
            core::Channel channel;
            channel.id = idText(3, c);
            channel.connection_id = connection.id;
            channel.source_id = source.id;
            channel.capability = "email";
            channel.name = "channel " + std::to_string(c);
            channel.external_id = channel.name;
            channel.enabled = true;
            channel.created_at = now;
            channel.updated_at = now;
            check(db.upsert_channel(channel));
        }
        std::vector<core::Message> messages;
        const int total = accountMessages();
        std::vector<std::string> bodies =
            corvanta_bench::seeded_bodies(static_cast<std::size_t>(total));
        for (int i = 0; i < total; ++i) {
            core::Message m;
            m.id = idText(4, i);
            m.channel_id = idText(3, i % kChannels);
            m.thread_id = "t" + std::to_string(i / 3);
            m.title = "Subject " + std::to_string(i);
            m.preview = "Preview text of message " + std::to_string(i);
            m.metadata = R"({"label_ids":["INBOX","UNREAD"]})";
            m.attachments_json = "[]";
            m.type = "email";
            m.status = "pending";
            m.timestamp = now - 29.0 * 86400.0 * i / total;
            m.created_at = m.timestamp;
            m.updated_at = m.timestamp;
            m.source_id = source.id;
            m.sender = "Sender <s" + std::to_string(i % 1000) + "@example.com>";
            m.data = std::move(bodies[static_cast<std::size_t>(i)]);
            if (shape) {
                shape(i, m);
            }
            m.key = *m.channel_id + ":" + std::to_string(i);
            messages.push_back(std::move(m));
            if (messages.size() == kWriteBatch) {
                check(db.upsert_messages(messages));
                messages.clear();
            }
        }
        check(db.upsert_messages(messages));
        messages = {};
        bodies = {};
        // The seed's many small blocks are free but still the process's; handing them back
        // leaves the page cache to the account file while the benchmarks time their reads.
        malloc_trim(0);
        if (extra) {
            extra(db, now);
        }
        // The first thread listing rebuilds the thread rows once; not part of a query.
        core::ThreadFilter threads;
        threads.limit = 1;
        check(db.list_threads(threads));
        writer.disconnect();
    }
};

// The one account of the process, written by the first call with the first call's shape.
inline Account& account(MessageShape shape = nullptr, ExtraRows extra = nullptr) {
    static Account a(shape, extra);
    return a;
}

// Opens the account in `dm` and publishes its channels and connections (for hydration) and,
// when asked, its recent messages as a reload would (without bodies).
inline void openAccount(DataManager& dm, LocalDataService& service, bool withMessages) {
    struct Loaded {
        QList<corvanta::desktop::Channel> channels;
        QList<corvanta::desktop::Connection> connections;
        QList<Message> messages;
    };
    const Loaded loaded = dm.dbQueue().runSync([&] {
        service.connect(kUser);
        Loaded out{service.listChannels(), service.listConnections(), {}};
        if (withMessages) {
            out.messages = service.fetchRecentMessages(30);
        }
        return out;
    });
    dm.publishChannels(loaded.channels);
    dm.publishConnections(loaded.connections);
    dm.publishMessages(loaded.messages);
}

// The future's end arrives as the watcher's event on this thread: a loop waiting for more
// events would otherwise sleep through a future that finished after the last check.
template <class T>
T await(const QFuture<T>& future) {
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    while (!watcher.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if constexpr (!std::is_void_v<T>) {
        return future.result();
    }
}

// The floor of the search service's keyword search (the palette's search as the user types):
// the bare FTS5 statements on a read-only connection of the account file of its own, straight
// from the text to the fused keys. Per entity type: FTS5's own ranked MATCH (its built-in
// bm25) with the type as a filter inside the expression, so that the prefix index meets only
// rows of that type, limited to what the service asks the storage for; for messages the same
// over the body index; each pair of lists fused by reciprocal rank as the service fuses it.
// (The built-in bm25 also weighs the type filter as a phrase, so its order may differ a
// little from the search's; the work is the same.)
class BareKeywordSearch {
  public:
    explicit BareKeywordSearch(const LocalDataService::Options& options) {
        QDirIterator files(options.bootstrap.dataDirectory, {QStringLiteral("*.sqlite")},
                           QDir::Files, QDirIterator::Subdirectories);
        if (!files.hasNext()) {
            throw std::runtime_error("no account file");
        }
        auto opened =
            core::sqlite::Connection::open(files.next().toStdString(), SQLITE_OPEN_READONLY);
        if (!opened) {
            throw std::runtime_error("the account file did not open");
        }
        conn_.emplace(std::move(*opened));
    }

    // The number of fused hits over the three types.
    std::size_t search(const std::string& text, int limit) {
        const std::string expression = core::store::sanitize_fts_query(text);
        if (expression.empty()) {
            return 0;
        }
        const auto fetch = static_cast<std::int64_t>(limit < 3 ? 5 : 2 * limit);
        std::size_t found = 0;
        for (const char* type : {"message", "activity", "contact"}) {
            std::vector<std::vector<std::string>> keys(2);
            ranked(
                "SELECT entity_id FROM search_index WHERE search_index MATCH ?1 ORDER BY rank "
                "LIMIT ?2",
                std::string("entity_type : \"") + type + "\" AND (" + expression + ")", fetch,
                keys[0]);
            if (std::string_view(type) == "message") {
                ranked(
                    "SELECT body.entity_id FROM message_body_index body_fts JOIN "
                    "message_body_index_lookup body ON body.fts_rowid = body_fts.rowid WHERE "
                    "message_body_index MATCH ?1 ORDER BY body_fts.rank LIMIT ?2",
                    expression, fetch, keys[1]);
            }
            found +=
                core::reciprocal_rank_fusion_order(keys, static_cast<std::uint32_t>(limit), 60.0)
                    .size();
        }
        return found;
    }

  private:
    void ranked(const std::string& sql, const std::string& expression, std::int64_t fetch,
                std::vector<std::string>& keys) {
        auto statement = conn_->query(sql, expression, fetch);
        check(statement);
        check(statement->for_each<std::string>(
            [&](std::string id) { keys.push_back(std::move(id)); }));
    }

    std::optional<core::sqlite::Connection> conn_;
};

// The floors of the user's actions: on a connection of its own to the account file, bare copies
// of the message rows (their primary key and the inbox's channel/status/time and thread
// indices, no trigger) and of the activity rows (their primary key), and a bare queue table.
// Each call reads or writes what the action needs on prepared statements and gives the seconds
// it took. Commits are as durable as the account's own (synchronous NORMAL).
class BareWrites {
  public:
    // The copies live in a file of their own next to the account's: a write to the account
    // file from a second connection would empty the measured connection's page cache before
    // each of its transactions, which the application's single writer never sees.
    explicit BareWrites(const LocalDataService::Options& options) {
        QDirIterator files(options.bootstrap.dataDirectory, {QStringLiteral("*.sqlite")},
                           QDir::Files, QDirIterator::Subdirectories);
        if (!files.hasNext()) {
            throw std::runtime_error("no account file");
        }
        const std::string accountFile = files.next().toStdString();
        const std::string floorFile =
            (options.bootstrap.dataDirectory + QStringLiteral("/../bench-floor.sqlite"))
                .toStdString();
        auto opened =
            core::sqlite::Connection::open(floorFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!opened) {
            throw std::runtime_error("the floor's file did not open");
        }
        conn_.emplace(std::move(*opened));
        // The journal and durability the account's own write connection has.
        check(conn_->pragma_update("journal_mode", "WAL"));
        check(conn_->pragma_update("synchronous", "NORMAL"));
        check(conn_->execute("ATTACH DATABASE ?1 AS account", accountFile));
        check(conn_->exec(
            "DROP TABLE IF EXISTS bench_floor_message;"
            "DROP TABLE IF EXISTS bench_floor_activity;"
            "DROP TABLE IF EXISTS bench_floor_action;"
            "CREATE TABLE main.bench_floor_message AS SELECT * FROM account.message;"
            "CREATE UNIQUE INDEX bench_floor_message_id ON bench_floor_message(id);"
            "CREATE INDEX bench_floor_message_inbox ON bench_floor_message(channel_id, status, "
            "timestamp DESC);"
            "CREATE INDEX bench_floor_message_thread ON bench_floor_message(channel_id, "
            "thread_id);"
            "CREATE TABLE main.bench_floor_activity AS SELECT * FROM account.activity;"
            "CREATE UNIQUE INDEX bench_floor_activity_id ON bench_floor_activity(id);"
            "CREATE TABLE bench_floor_action (id TEXT PRIMARY KEY, action_type TEXT, entity_type "
            "TEXT, entity_id TEXT, channel_id TEXT, payload TEXT, status TEXT, created_at REAL, "
            "updated_at REAL);"
            "DETACH DATABASE account;"));
    }

    // Sets `status` on the rows of `ids` and queues one action of `type` for each.
    double triage(const std::vector<std::string>& ids, const std::string& status,
                  const std::string& type) {
        const auto start = std::chrono::steady_clock::now();
        const double now = nowSeconds();
        check(conn_->exec("BEGIN IMMEDIATE"));
        for (const std::string& id : ids) {
            check(conn_->execute(
                "UPDATE bench_floor_message SET status = ?1, updated_at = ?2 WHERE id = ?3", status,
                now, id));
            queue(id, type, "{}", now);
        }
        check(conn_->exec("COMMIT"));
        return since(start);
    }

    // The rows of one conversation of a channel, bodies included, oldest first.
    double readConversation(const std::string& channelId, const std::string& threadId) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t rows = 0;
        auto statement = conn_->query(
            "SELECT * FROM bench_floor_message WHERE channel_id = ?1 AND thread_id = ?2 ORDER BY "
            "timestamp",
            channelId, threadId);
        check(statement);
        for (;;) {
            const int step = sqlite3_step(statement->handle());
            if (step != SQLITE_ROW) {
                break;
            }
            for (int c = 0; c < sqlite3_column_count(statement->handle()); ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text(statement->handle(), c));
            }
            ++rows;
        }
        if (rows == 0) {
            throw std::runtime_error("the bare conversation is empty");
        }
        return since(start);
    }

    // A draft's message row and its provider action, in one transaction.
    double insertDraft(const std::string& id, const std::string& channelId) {
        const auto start = std::chrono::steady_clock::now();
        const double now = nowSeconds();
        check(conn_->exec("BEGIN IMMEDIATE"));
        check(conn_->execute(
            "INSERT INTO bench_floor_message (id, channel_id, title, preview, data, metadata, "
            "type, timestamp, status, created_at, updated_at) VALUES (?1, ?2, 'Draft', 'A few "
            "lines', '{\"text\":\"A few lines of a draft that is not finished yet.\"}', "
            "'{\"to\":[\"someone@example.com\"]}', 'email', ?3, 'draft', ?3, ?3)",
            id, channelId, now));
        queue(id, "saveDraft",
              "{\"to\":[\"someone@example.com\"],\"subject\":\"Draft\",\"body\":\"A few lines "
              "of a draft that is not finished yet.\"}",
              now);
        check(conn_->exec("COMMIT"));
        return since(start);
    }

    // A new task row.
    double insertActivity(const std::string& id, const std::string& channelId) {
        const auto start = std::chrono::steady_clock::now();
        const double now = nowSeconds();
        check(conn_->execute(
            "INSERT INTO bench_floor_activity (id, channel_id, title, type, start_time, end_time, "
            "status, created_at, updated_at) VALUES (?1, ?2, 'New task', 'task', ?3, ?3 + 1800, "
            "'ready', ?3, ?3)",
            id, channelId, now));
        return since(start);
    }

    // One task row renamed.
    double renameActivity(const std::string& id, const std::string& title) {
        const auto start = std::chrono::steady_clock::now();
        const auto changed = conn_->execute(
            "UPDATE bench_floor_activity SET title = ?1, updated_at = ?2 WHERE id = ?3", title,
            nowSeconds(), id);
        check(changed);
        if (*changed != 1) {
            throw std::runtime_error("the bare activity is missing");
        }
        return since(start);
    }

    // One task row completed.
    double completeActivity(const std::string& id) {
        const auto start = std::chrono::steady_clock::now();
        const auto changed = conn_->execute(
            "UPDATE bench_floor_activity SET status = 'completed', updated_at = ?1 WHERE id = ?2",
            nowSeconds(), id);
        check(changed);
        if (*changed != 1) {
            throw std::runtime_error("the bare activity is missing");
        }
        return since(start);
    }

  private:
    static double since(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void queue(const std::string& entityId, const std::string& type, const std::string& payload,
               double now) {
        check(conn_->execute(
            "INSERT INTO bench_floor_action (id, action_type, entity_type, entity_id, channel_id, "
            "payload, status, created_at, updated_at) VALUES (?1, ?2, 'message', ?3, NULL, ?4, "
            "'queued', ?5, ?5)",
            std::to_string(next_++) + "-" + entityId, type, entityId, payload, now));
    }

    std::optional<core::sqlite::Connection> conn_;
    std::int64_t next_ = 0;
};

// What the real schema adds to the floors: the same one statement as `BareWrites`' (one
// transaction each), run on the account's own write connection on the data manager's queue, as
// the application's writes run, so that every trigger the schema has fires on it (the
// replication clocks of the replicated tables, the full-text index, the indexing queue, the
// cross links). Each call gives the seconds the statement took on that thread (not the hop to
// it); `pages()` counts the pages the calls' commits wrote to the log.
class SchemaWrites {
  public:
    SchemaWrites(DataManager& dm, LocalDataService& service) : dm_(dm), service_(service) {}

    double insertActivity(const std::string& id, const std::string& channelId) {
        return run([&](core::sqlite::Connection& conn) {
            check(conn.execute(
                "INSERT INTO activity (id, channel_id, title, type, start_time, end_time, status, "
                "created_at, updated_at) VALUES (?1, ?2, 'New task', 'task', ?3, ?3 + 1800, "
                "'ready', ?3, ?3)",
                id, channelId, nowSeconds()));
        });
    }

    double renameActivity(const std::string& id, const std::string& title) {
        return run([&](core::sqlite::Connection& conn) {
            changedOne(conn.execute("UPDATE activity SET title = ?1, updated_at = ?2 WHERE id = ?3",
                                    title, nowSeconds(), id));
        });
    }

    double completeActivity(const std::string& id) {
        return run([&](core::sqlite::Connection& conn) {
            changedOne(conn.execute(
                "UPDATE activity SET status = 'completed', updated_at = ?1 WHERE id = ?2",
                nowSeconds(), id));
        });
    }

    // A draft's message row and its provider action, in one transaction.
    double insertDraft(const std::string& id, const std::string& channelId) {
        return run([&](core::sqlite::Connection& conn) {
            const double now = nowSeconds();
            check(conn.exec("BEGIN IMMEDIATE"));
            check(conn.execute(
                "INSERT INTO message (id, channel_id, title, preview, data, metadata, type, "
                "timestamp, status, created_at, updated_at) VALUES (?1, ?2, 'Draft', 'A few "
                "lines', '{\"text\":\"A few lines of a draft that is not finished yet.\"}', "
                "'{\"to\":[\"someone@example.com\"]}', 'email', ?3, 'draft', ?3, ?3)",
                id, channelId, now));
            check(conn.execute(
                "INSERT INTO action_queue (id, action_type, entity_type, entity_id, payload, "
                "status, created_at, updated_at) VALUES (?1, 'saveDraft', 'message', ?1, "
                "'{\"to\":[\"someone@example.com\"],\"subject\":\"Draft\",\"body\":\"A few "
                "lines of a draft that is not finished yet.\"}', 'queued', ?2, ?2)",
                id, now));
            check(conn.exec("COMMIT"));
        });
    }

    [[nodiscard]] std::int64_t pages() const { return pages_; }

  private:
    template <class Write>
    double run(Write write) {
        return dm_.dbQueue().runSync([&] {
            const auto& database =
                corvanta_core::api::HandleFactory::impl(*service_.core()).database;
            const auto held = database->lock_conn();
            sqlite3* const handle = held.conn().handle();
            int current = 0;
            int highest = 0;
            sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 1);
            const auto start = std::chrono::steady_clock::now();
            write(held.conn());
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 0);
            pages_ += current;
            return seconds;
        });
    }

    static void changedOne(const std::expected<std::int64_t, core::sqlite::SqliteError>& changed) {
        check(changed);
        if (*changed != 1) {
            throw std::runtime_error("the activity is missing");
        }
    }

    DataManager& dm_;
    LocalDataService& service_;
    std::int64_t pages_ = 0;
};

// Per-iteration means of the measured and the bare times under `measuredName` and "bare_ms",
// and "ratio", measured / bare.
inline void reportAgainstBare(benchmark::State& state, const char* measuredName,
                              double measuredSeconds, double bareSeconds) {
    const auto n = static_cast<double>(state.iterations());
    state.counters[measuredName] = measuredSeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["ratio"] = measuredSeconds / bareSeconds;
}

// Per-iteration means of the one statement on the real schema under "schema_ms" and of the
// pages its commits wrote under "schema_pages".
inline void reportSchema(benchmark::State& state, double schemaSeconds, std::int64_t pages) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["schema_ms"] = schemaSeconds / n * 1e3;
    state.counters["schema_pages"] = static_cast<double>(pages) / n;
}

// The benchmarks' main: the data manager needs a Qt application for its thread's events.
inline int runBenchmarks(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace corvanta_desktop_bench
