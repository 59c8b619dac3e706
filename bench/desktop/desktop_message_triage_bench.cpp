// The message service's archive of 500 messages on an account of 100k, end to end: the routes
// checked and the actions built on the GUI thread, the combined commit through the data
// manager, the queue woken, then the completion (triage events handed to the database queue,
// the undo entry recorded and offered), timed from the call until the undo service offers the
// action. In the same iterations the data manager's bare combined commit
// (`applyMessageBatchWithActions`) of the same kind of change to the next 500 messages, with the
// actions already built; "ratio" is archive / bare commit.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "data/provider_action_queue.hpp"
#include "desktop_bench_account.hpp"
#include "live/scheduler.hpp"
#include "messages/message_service.hpp"
#include "messages/message_undo_service.hpp"
#include "messages/provider_queue_testutil.hpp"

namespace {

using namespace corvanta_desktop_bench;
using corvanta::desktop::ManualScheduler;
using corvanta::desktop::MessageService;
using corvanta::desktop::MessageUndoService;
using corvanta::desktop::TriageOrigin;

constexpr int kBatch = 500;

Action bareAction(const Message& message, ActionType type) {
    Action a;
    a.id = QUuid::createUuid();
    a.actionType = type;
    a.entityType = QStringLiteral("message");
    a.entityId = message.id;
    a.channelId = message.channelId;
    a.createdAt = Instant{nowSeconds()};
    a.updatedAt = a.createdAt;
    a.payload.insert(QStringLiteral("externalId"), corvanta::desktop::AnyCodable(QJsonValue("x")));
    return a;
}

void ArchiveThroughMessageService(benchmark::State& state) {
    Account& a = account();
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    openAccount(dm, *service, true);
    // Wakes are answered at once: the benchmark measures the service, not the provider engine.
    corvanta::desktop::testing::ReadyProviderQueue queue;
    ManualScheduler scheduler;
    MessageUndoService undo(scheduler);
    MessageService::Options options;
    options.dataManager = &dm;
    options.queue = &queue;
    options.undo = &undo;
    options.log = [](const QString&) {};
    options.report = [](const QString&, const QString&) {};
    MessageService messages(options);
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

        QList<Message> next = dm.messages().mid(kBatch, kBatch);
        const QList<Message> rollback = next;
        QList<Action> actions;
        for (Message& m : next) {
            m.status = to;
            actions.push_back(bareAction(m, type));
        }
        const auto bareStart = std::chrono::steady_clock::now();
        if (!await(dm.applyMessageBatchWithActions(next, actions, rollback))) {
            throw std::runtime_error("the bare commit failed");
        }
        bareSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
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
