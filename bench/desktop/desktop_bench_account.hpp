#pragma once

// For the desktop data manager's benchmarks: an account database of 100k messages over 5
// channels of one account (three messages per conversation), written once per process, and a
// data manager opened over it. A benchmark may give its messages another shape and add rows of
// other kinds.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvanta/search_fusion.hpp"
#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"

namespace corvanta_desktop_bench {

using corvanta::desktop::Action;
using corvanta::desktop::ActionType;
using corvanta::desktop::DataManager;
using corvanta::desktop::Instant;
using corvanta::desktop::LocalDataService;
using corvanta::desktop::Message;
namespace core = corvanta_core;
namespace Conversions = corvanta::desktop::Conversions;

constexpr int kMessages = 100000;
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

// Changes the i-th message from the default shape; its key is then made from the channel it
// is in.
using MessageShape = void (*)(int i, core::Message& message);
// Writes further rows once the messages are in.
using ExtraRows = void (*)(const core::StorageHandle& db, double now);

struct Account {
    QTemporaryDir dir;
    LocalDataService::Options options;

    explicit Account(MessageShape shape = nullptr, ExtraRows extra = nullptr) {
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
        for (int i = 0; i < kMessages; ++i) {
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
            m.timestamp = now - 29.0 * 86400.0 * i / kMessages;
            m.created_at = m.timestamp;
            m.updated_at = m.timestamp;
            m.source_id = source.id;
            m.sender = "Sender <s" + std::to_string(i % 1000) + "@example.com>";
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
    return future.result();
}

// The search service's keyword searches run straight on the storage: for messages, activities
// and contacts a search of twice the limit, fused by reciprocal rank; the number of hits kept.
inline std::size_t bareFusedSearch(const core::StorageHandle& db, const std::string& query,
                                   int limit) {
    std::size_t found = 0;
    for (const char* type : {"message", "activity", "contact"}) {
        auto hits = db.search_fts(query, {type}, static_cast<std::uint32_t>(2 * limit));
        check(hits);
        std::vector<std::vector<std::string>> keys(2);
        for (const auto& h : *hits) {
            keys[0].push_back(h.entity_type + ":" + h.entity_id);
        }
        found += core::reciprocal_rank_fusion_order(keys, static_cast<std::uint32_t>(limit), 60.0)
                     .size();
    }
    return found;
}

// Per-iteration means of the measured and the bare times under `measuredName` and "bare_ms",
// and "ratio", measured / bare.
inline void reportAgainstBare(benchmark::State& state, const char* measuredName,
                              double measuredSeconds, double bareSeconds) {
    const auto n = static_cast<double>(state.iterations());
    state.counters[measuredName] = measuredSeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["ratio"] = measuredSeconds / bareSeconds;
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
