// The desktop data manager's first full load of an account of 100k messages (all within the
// last 30 days, over 5 channels), 5k activities and 2k contacts, timed from the call until the
// last collection is published and announced. Each iteration loads into a new data manager
// over the open database (the open itself is not timed).
//
// In the same iterations the same rows are listed straight from the core (messages of the
// last 30 days, the newest 1000 threads, every activity and contact), with no conversion,
// hydration or publishing; "ratio" is load / bare listing.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEventLoop>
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
namespace core = corvanta_core;

constexpr int kMessages = 100000;
constexpr int kActivities = 5000;
constexpr int kContacts = 2000;
constexpr int kChannels = 5;
constexpr int kBatch = 5000;

constexpr const char* kLabelSets[] = {
    R"({"label_ids":["INBOX"]})",
    R"({"label_ids":["INBOX","UNREAD"]})",
    R"({"label_ids":["INBOX","IMPORTANT","CATEGORY_PERSONAL"]})",
    R"({"label_ids":["CATEGORY_UPDATES","INBOX"]})",
    R"({"label_ids":["CATEGORY_PROMOTIONS","UNREAD"]})",
    R"({"label_ids":["SENT"]})",
    R"({"label_ids":["Label_12","INBOX","STARRED"]})",
};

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
            core::Message m;
            m.id = idText(4, i);
            m.channel_id = idText(3, i % kChannels);
            m.key = *m.channel_id + ":" + std::to_string(i);
            m.thread_id = "t" + std::to_string(i / 3);
            m.title = "Subject " + std::to_string(i);
            m.preview = "Preview text of message " + std::to_string(i);
            // As mail arrives from a provider: a few label sets, an empty attachment list.
            m.metadata = kLabelSets[static_cast<std::size_t>(i) % std::size(kLabelSets)];
            m.attachments_json = "[]";
            m.type = "email";
            m.status = i % 4 == 0 ? "archived" : "pending";
            // Spread over the last 29 days.
            m.timestamp = now - 29.0 * 86400.0 * i / kMessages;
            m.created_at = m.timestamp;
            m.updated_at = m.timestamp;
            m.is_read = i % 2 == 0;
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
        std::vector<core::Activity> activities;
        for (int i = 0; i < kActivities; ++i) {
            core::Activity a;
            a.id = idText(5, i);
            a.channel_id = idText(3, i % kChannels);
            a.title = "Activity " + std::to_string(i);
            a.start_time = now + 3600.0 * i;
            a.end_time = a.start_time + 1800;
            a.created_at = now;
            a.updated_at = now;
            activities.push_back(std::move(a));
        }
        check(db.upsert_activities(activities));
        std::vector<core::Contact> contacts;
        for (int i = 0; i < kContacts; ++i) {
            core::Contact c;
            c.id = idText(6, i);
            c.first_name = "First" + std::to_string((i * 7919) % kContacts);
            c.last_name = "Last";
            c.email = "c" + std::to_string(i) + "@example.com";
            c.created_at = now;
            c.updated_at = now;
            contacts.push_back(std::move(c));
        }
        check(db.upsert_contacts(contacts));
        // The first thread listing rebuilds the thread rows once; not part of a load.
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

// The same rows straight from the core.
double bareListing(const core::StorageHandle& db) {
    const auto start = std::chrono::steady_clock::now();
    core::MessageFilter messages;
    messages.exclude_deleted = true;
    messages.since_timestamp = nowSeconds() - 30.0 * 86400.0;
    auto m = db.list_messages(messages);
    core::ThreadFilter threads;
    threads.exclude_deleted = true;
    threads.limit = 1000;
    auto t = db.list_threads(threads);
    auto a = db.list_activities({});
    auto c = db.list_contacts({});
    check(m);
    check(t);
    check(a);
    check(c);
    benchmark::DoNotOptimize(m->size() + t->size() + a->size() + c->size());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void FirstFullLoad(benchmark::State& state) {
    Account& a = account();
    // The first load of the process touches fresh memory throughout; later ones reuse what
    // the previous data manager freed.
    double firstSeconds = -1;
    double loadSeconds = 0;
    double bareSeconds = 0;
    qsizetype published = 0;
    for (auto _ : state) {
        auto service = std::make_shared<LocalDataService>(a.options);
        DataManager dm(service);
        dm.dbQueue().run([&] { service->connect(kUser); }).waitForFinished();

        const auto start = std::chrono::steady_clock::now();
        const QFuture<void> loaded = dm.load();
        while (!loaded.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        if (firstSeconds < 0) {
            firstSeconds = elapsed;
        }
        loadSeconds += elapsed;
        published = dm.messages().size() + dm.threads().size() + dm.activities().size() +
                    dm.contacts().size();

        dm.dbQueue().run([&] { bareSeconds += bareListing(*service->core()); }).waitForFinished();
        dm.dbQueue().run([&] { service->disconnect(); }).waitForFinished();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadSeconds / n * 1e3;
    state.counters["first_load_ms"] = firstSeconds * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["ratio"] = loadSeconds / bareSeconds;
    state.counters["rows_published"] = static_cast<double>(published);
}
BENCHMARK(FirstFullLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
