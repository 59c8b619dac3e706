// The data manager's inbox read in summary form: the newest 1000 threads of an account of 100k
// messages (over 5 channels, 3 messages per conversation), each with its newest message and the
// keys of its mirrored copies, timed from the call until the future finishes.
//
// In the same iterations the same core calls are made bare (the 1000 thread rows, then one
// newest-message read per thread), with no conversion, hydration or mirror grouping; "ratio" is
// query / bare calls.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

namespace {

using corvanta::desktop::DataManager;
using corvanta::desktop::LocalDataService;
using corvanta::desktop::MessageThread;
using corvanta::desktop::ThreadsQueryScope;
namespace core = corvanta_core;

constexpr int kMessages = 100000;
constexpr int kChannels = 5;
constexpr int kBatch = 5000;
constexpr int kThreadLimit = 1000;

const QUuid kUser = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));

std::string idText(int kind, int n) {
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

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The account database, written once per process through a service of its own.
struct Account {
    QTemporaryDir dir;
    LocalDataService::Options options;

    Account() {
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
            const int conversation = i / 3;
            core::Message m;
            m.id = idText(4, i);
            m.channel_id = idText(3, conversation % kChannels);
            m.key = *m.channel_id + ":" + std::to_string(i);
            m.thread_id = "t" + std::to_string(conversation);
            m.title = "Subject " + std::to_string(conversation);
            m.preview = "Preview text of message " + std::to_string(i);
            // Replies name the first message of their conversation.
            m.metadata = R"({"label_ids":["INBOX"],"references":"<c)" +
                         std::to_string(conversation) + R"(@example.com>"})";
            m.attachments_json = "[]";
            m.type = "email";
            m.status = "pending";
            m.timestamp = now - 29.0 * 86400.0 * i / kMessages;
            m.created_at = m.timestamp;
            m.updated_at = m.timestamp;
            m.source_id = source.id;
            m.sender = "Sender " + std::to_string(i % 1000) + " <s" + std::to_string(i % 1000) +
                       "@example.com>";
            messages.push_back(std::move(m));
            if (messages.size() == kBatch) {
                check(db.upsert_messages(messages));
                messages.clear();
            }
        }
        check(db.upsert_messages(messages));
        // The first thread listing rebuilds the thread rows once; not part of a query.
        core::ThreadFilter threads;
        threads.limit = 1;
        check(db.list_threads(threads));
        writer.disconnect();
    }
};

Account& account() {
    static Account a;
    return a;
}

// The same core calls, bare.
double bareCalls(const core::StorageHandle& db) {
    const auto start = std::chrono::steady_clock::now();
    core::ThreadFilter filter;
    filter.exclude_deleted = true;
    filter.limit = kThreadLimit;
    auto threads = db.list_threads(filter);
    check(threads);
    std::size_t found = 0;
    for (const core::Thread& thread : *threads) {
        if (!thread.external_id) {
            continue;
        }
        core::MessageFilter newest;
        newest.channel_id = thread.channel_id;
        newest.exclude_deleted = true;
        newest.exclude_drafts = true;
        newest.limit = 1;
        newest.effective_thread_ids = std::vector<std::string>{*thread.external_id};
        auto message = db.list_messages(newest);
        check(message);
        found += message->size();
    }
    benchmark::DoNotOptimize(found);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void InboxThreadsSummary(benchmark::State& state) {
    Account& a = account();
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    dm.dbQueue().run([&] { service->connect(kUser); }).waitForFinished();
    ThreadsQueryScope scope;
    scope.limit = kThreadLimit;

    double querySeconds = 0;
    double bareSeconds = 0;
    qsizetype listed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QFuture<QList<MessageThread>> threads = dm.queryInboxThreads(scope, false);
        // The block needs nothing of this thread, so it is waited for directly rather than by
        // polling the event loop, whose timeout would be timed with it.
        threads.waitForFinished();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        querySeconds += elapsed;
        listed = threads.result().size();

        dm.dbQueue().run([&] { bareSeconds += bareCalls(*service->core()); }).waitForFinished();
    }
    dm.dbQueue().run([&] { service->disconnect(); }).waitForFinished();
    const auto n = static_cast<double>(state.iterations());
    state.counters["query_ms"] = querySeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["ratio"] = querySeconds / bareSeconds;
    state.counters["threads"] = static_cast<double>(listed);
}
BENCHMARK(InboxThreadsSummary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
