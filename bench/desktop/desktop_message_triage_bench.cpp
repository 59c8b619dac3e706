// The message service's archive of 500 messages on an account of 100k, end to end: the routes
// checked and the actions built on the GUI thread, the combined commit through the data
// manager, the queue woken, then the completion (triage events handed to the database queue,
// the undo entry recorded and offered), timed from the call until the undo service offers the
// action. The floor, in the same iterations: the same status change of the next 500 rows and
// their 500 queue rows written with bare SQL by primary key into copies of the tables
// (`BareWrites`). "archive_ms" and "bare_ms" are the times of one batch, "ratio" is
// archive / floor.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "data/provider_action_queue.hpp"
#include "desktop_bench_account.hpp"
#include "live/scheduler.hpp"
#include "messages/message_service.hpp"
#include "messages/message_service_testutil.hpp"
#include "messages/message_undo_service.hpp"
#include "messages/provider_queue_testutil.hpp"

namespace {

using namespace corvanta_desktop_bench;
using corvanta::desktop::ManualScheduler;
using corvanta::desktop::MessageService;
using corvanta::desktop::MessageUndoService;
using corvanta::desktop::TriageOrigin;

constexpr int kBatch = 500;

void ArchiveThroughMessageService(benchmark::State& state) {
    Account& a = account();
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    openAccount(dm, *service, true);
    BareWrites floor(a.options);
    // Wakes are answered at once: the benchmark measures the service, not the provider engine.
    corvanta::desktop::testing::ReadyProviderQueue queue;
    ManualScheduler scheduler;
    MessageUndoService undo(scheduler);
    MessageService::Options options;
    options.dataManager = &dm;
    options.queue = &queue;
    options.undo = &undo;
    options.log = [](const QString&) {};
    corvanta::desktop::testing::MessageLines sideLines;
    corvanta::desktop::testing::FakeMessageFailures failures(sideLines);
    corvanta::desktop::testing::FakeSnoozeWakes wakes(sideLines);
    MessageService messages(options, failures, wakes);
    int offers = 0;
    QObject::connect(&undo, &MessageUndoService::undoableChanged, [&] {
        if (undo.undoable()) {
            ++offers;
        }
    });
    if (dm.messages().size() < 2 * kBatch) {
        state.SkipWithError("too few published messages");
        return;
    }
    double archiveSeconds = 0;
    double bareSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        const bool archiving = round % 2 == 0;
        const auto to = archiving ? Message::Status::archived : Message::Status::pending;
        const auto type = archiving ? ActionType::archive : ActionType::unarchive;
        const QString verb = archiving ? QStringLiteral("archive") : QStringLiteral("unarchive");

        const QList<Message> batch = dm.messages().mid(0, kBatch);
        const int before = offers;
        const auto start = std::chrono::steady_clock::now();
        messages.changeStatus(batch, to, verb, type, TriageOrigin::userBulk);
        while (offers == before) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        archiveSeconds += elapsed;
        // The events' write is the service's last block; let it end outside the timings.
        dm.dbQueue().run([] {}).waitForFinished();

        std::vector<std::string> ids;
        for (const Message& m : dm.messages().mid(kBatch, kBatch)) {
            ids.push_back(corvanta::desktop::uuidLower(m.id).toStdString());
        }
        bareSeconds += floor.triage(ids, archiving ? "archived" : "pending", verb.toStdString());
        QCoreApplication::processEvents();
        ++round;
    }
    dm.dbQueue().runSync([&] { service->disconnect(); });
    reportAgainstBare(state, "archive_ms", archiveSeconds, bareSeconds);
}
BENCHMARK(ArchiveThroughMessageService)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
