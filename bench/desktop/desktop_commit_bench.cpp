// The desktop data manager's archive commit on an account of 100k messages: 500 published
// messages change status together with one provider action each through
// `applyMessageBatchWithActions` (staging into the 100k published messages, the combined commit on
// the database queue, the post), timed from the call until its future has finished. The floor,
// in the same iterations: the same status change of the next 500 rows and their 500 queue rows
// written with bare SQL by primary key into copies of the tables (`BareWrites`).
// "commit_ms" and "bare_ms" are the times of one batch, "ratio" is commit / floor.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop_bench_account.hpp"

namespace {

using namespace corvanta_desktop_bench;

constexpr int kBatch = 500;

Action archiveAction(const Message& message, int n) {
    Action a;
    a.id = *corvanta::desktop::parseUuid(idText(7, n));
    a.actionType = ActionType::archive;
    a.entityType = QStringLiteral("message");
    a.entityId = message.id;
    a.channelId = message.channelId;
    a.createdAt = Instant{nowSeconds()};
    a.updatedAt = a.createdAt;
    return a;
}

void ArchiveCommit(benchmark::State& state) {
    Account& a = account();
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    openAccount(dm, *service, true);
    BareWrites floor(a.options);
    double commitSeconds = 0;
    double bareSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        // Commit: the first 500 published messages archived (or back to pending).
        const auto status = round % 2 == 0 ? Message::Status::archived : Message::Status::pending;
        QList<Message> batch = dm.messages().mid(0, kBatch);
        QList<Action> actions;
        for (Message& m : batch) {
            m.status = status;
            actions.push_back(
                archiveAction(m, round * 2 * kBatch + static_cast<int>(actions.size())));
        }
        const auto start = std::chrono::steady_clock::now();
        const bool committed = await(dm.applyMessageBatchWithActions(batch, actions, {}));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!committed) {
            throw std::runtime_error("the commit failed");
        }
        state.SetIterationTime(elapsed);
        commitSeconds += elapsed;

        // Floor: the same kind of change to the next 500 messages, as bare SQL.
        std::vector<std::string> ids;
        for (int i = 0; i < kBatch; ++i) {
            ids.push_back(
                corvanta::desktop::uuidLower(dm.messages().at(kBatch + i).id).toStdString());
        }
        bareSeconds += floor.triage(ids, round % 2 == 0 ? "archived" : "pending", "archive");
        QCoreApplication::processEvents();
        ++round;
    }
    dm.dbQueue().runSync([&] { service->disconnect(); });
    corvanta_desktop_bench::reportAgainstBare(state, "commit_ms", commitSeconds, bareSeconds);
}
BENCHMARK(ArchiveCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
