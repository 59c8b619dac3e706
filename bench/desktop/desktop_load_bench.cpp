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
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "desktop_bench_account.hpp"

namespace {

using corvanta::desktop::DataManager;
using corvanta::desktop::LocalDataService;
using corvanta_desktop_bench::Account;
using corvanta_desktop_bench::check;
using corvanta_desktop_bench::idText;
using corvanta_desktop_bench::kChannels;
using corvanta_desktop_bench::kUser;
using corvanta_desktop_bench::nowSeconds;
namespace core = corvanta_core;

constexpr int kActivities = 5000;
constexpr int kContacts = 2000;

constexpr const char* kLabelSets[] = {
    R"({"label_ids":["INBOX"]})",
    R"({"label_ids":["INBOX","UNREAD"]})",
    R"({"label_ids":["INBOX","IMPORTANT","CATEGORY_PERSONAL"]})",
    R"({"label_ids":["CATEGORY_UPDATES","INBOX"]})",
    R"({"label_ids":["CATEGORY_PROMOTIONS","UNREAD"]})",
    R"({"label_ids":["SENT"]})",
    R"({"label_ids":["Label_12","INBOX","STARRED"]})",
};

// As mail arrives from a provider: a few label sets, some archived, half read.
void loadMessageShape(int i, core::Message& m) {
    m.metadata = kLabelSets[static_cast<std::size_t>(i) % std::size(kLabelSets)];
    m.status = i % 4 == 0 ? "archived" : "pending";
    m.is_read = i % 2 == 0;
    m.sender =
        "Sender " + std::to_string(i % 1000) + " <s" + std::to_string(i % 1000) + "@example.com>";
}

void loadExtraRows(const core::StorageHandle& db, double now) {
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
}

Account& account() {
    return corvanta_desktop_bench::account(loadMessageShape, loadExtraRows);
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
    state.counters["first_load_ms"] = firstSeconds * 1e3;
    corvanta_desktop_bench::reportAgainstBare(state, "load_ms", loadSeconds, bareSeconds);
    state.counters["rows_published"] = static_cast<double>(published);
}
BENCHMARK(FirstFullLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
