// One user action at a time on an account of 100k messages (conversations of three messages in
// one channel) and 5,000 activities, each timed from the call until its result is in hand, with
// its floor in the same iterations: the same rows read or written with bare SQL on a connection
// of its own to the account file, by primary key or the right index, on prepared statements.
//
// - OpenConversation: the stored conversation of a thread (`queryConversationThread`) and the
//   body of each of its messages (`queryMessage`), as the conversation screen asks for them;
//   floor: the conversation's rows with their bodies read through the thread index.
// - SaveDraft: the compose window's save, the draft row through `LocalDraftStore::save` and its
//   provider action through `MessageService::send`; floor: one message row and one queue row
//   inserted in one transaction into bare copies of the tables.
// - CreateActivity: `DataManager::saveActivity` of a new task; floor: one row inserted into a
//   bare copy of the activity table.
// - CompleteActivity: `DataManager::completeActivity` of a published task; floor: the status
//   of one row of the bare copy set by id.
//
// Each reports "action_ms" and "bare_ms" (means of one action) and "ratio", action / floor. The
// writes also report "schema_ms": the floor's statement on the account's own write connection,
// with every trigger the real schema fires on it, and "schema_pages", the pages its commit wrote
// (what a write costs before any code of the application runs).

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compose/local_draft_store.hpp"
#include "data/message_rows.hpp"
#include "data/provider_action_queue.hpp"
#include "data/thread_rows.hpp"
#include "desktop_bench_account.hpp"
#include "live/scheduler.hpp"
#include "messages/message_service.hpp"
#include "messages/message_service_testutil.hpp"
#include "messages/message_undo_service.hpp"
#include "messages/provider_queue_testutil.hpp"
#include "models/activity.hpp"

namespace {

using namespace corvanta_desktop_bench;
using corvanta::desktop::Activity;
using corvanta::desktop::LocalDraftStore;
using corvanta::desktop::ManualScheduler;
using corvanta::desktop::MessageDraft;
using corvanta::desktop::MessageRows;
using corvanta::desktop::MessageService;
using corvanta::desktop::MessageUndoService;
using corvanta::desktop::ThreadRows;
using Clock = std::chrono::steady_clock;

constexpr int kActivities = 5000;
constexpr int kIterations = 50;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each conversation's three messages in one channel.
void conversationInOneChannel(int i, core::Message& m) {
    m.channel_id = idText(3, (i / 3) % kChannels);
}

void activities(const core::StorageHandle& db, double now) {
    check(db.upsert_activities(benchTasks(kActivities, now)));
}

// A data manager over the account with its channels, connections, recent messages and
// activities published, and the services the actions go through.
struct Opened {
    std::shared_ptr<LocalDataService> service;
    std::unique_ptr<DataManager> dm;
    corvanta::desktop::testing::ReadyProviderQueue queue;
    ManualScheduler scheduler;
    std::unique_ptr<MessageUndoService> undo;
    corvanta::desktop::testing::MessageLines sideLines;
    corvanta::desktop::testing::FakeMessageFailures failures{sideLines};
    corvanta::desktop::testing::FakeSnoozeWakes wakes{sideLines};
    std::unique_ptr<MessageService> messages;
    QTemporaryDir settings;
    std::unique_ptr<LocalDraftStore> drafts;
    std::unique_ptr<BareWrites> floor;
    std::unique_ptr<SchemaWrites> schema;

    // `asTheApplication`: the account opened through the data manager's own open (the fence
    // a draft's save checks) after the published lists are in place.
    explicit Opened(bool asTheApplication = false) {
        Account& a = account(conversationInOneChannel, activities);
        service = std::make_shared<LocalDataService>(a.options);
        dm = std::make_unique<DataManager>(service);
        openAccount(*dm, *service, true);
        if (asTheApplication) {
            QFutureWatcher<void> opening;
            opening.setFuture(dm->connectDatabase(kUser));
            while (!opening.isFinished()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        }
        QList<Activity> stored =
            dm->dbQueue().runSync([&] { return service->fetchAll<Activity>(); });
        const corvanta::desktop::HydrationLookup lookup = dm->hydrationLookup();
        for (Activity& activity : stored) {
            activity = lookup.hydrate(std::move(activity));
        }
        dm->publishActivities(std::move(stored));
        undo = std::make_unique<MessageUndoService>(scheduler);
        MessageService::Options options;
        options.dataManager = dm.get();
        options.queue = &queue;
        options.undo = undo.get();
        options.log = [](const QString&) {};
        messages = std::make_unique<MessageService>(options, failures, wakes);
        LocalDraftStore::Options draftOptions;
        draftOptions.settingsFile = settings.filePath(QStringLiteral("settings.ini"));
        draftOptions.log = [](const QString&) {};
        drafts = std::make_unique<LocalDraftStore>(*dm, draftOptions);
        floor = std::make_unique<BareWrites>(a.options);
        schema = std::make_unique<SchemaWrites>(*dm, *service);
    }

    ~Opened() {
        dm->dbQueue().runSync([&] { service->disconnect(); });
    }
};

void OpenConversation(benchmark::State& state) {
    Opened o;
    const QUuid channel = *corvanta::desktop::parseUuid(idText(3, 0));
    double actionSeconds = 0;
    double bareSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        // Conversations of channel 0 (every fifth), spread over the account.
        const int thread = (round * 7919) % (accountMessages() / 3 / kChannels) * kChannels;
        const QString external = QStringLiteral("t%1").arg(thread);
        const auto start = Clock::now();
        const auto found =
            await(ThreadRows::over(*o.dm)->queryConversationThread(external, channel));
        if (!found || found->messages.isEmpty()) {
            throw std::runtime_error("the conversation was not found");
        }
        for (const Message& m : found->messages) {
            if (!await(MessageRows::over(*o.dm)->queryMessage(m.id))) {
                throw std::runtime_error("a message of the conversation was not found");
            }
        }
        const double elapsed = secondsSince(start);
        state.SetIterationTime(elapsed);
        actionSeconds += elapsed;
        bareSeconds += o.floor->readConversation(idText(3, 0), external.toStdString());
        ++round;
    }
    reportAgainstBare(state, "action_ms", actionSeconds, bareSeconds);
}
BENCHMARK(OpenConversation)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations);

void SaveDraft(benchmark::State& state) {
    Opened o(true);
    const QUuid channel = *corvanta::desktop::parseUuid(idText(3, 1));
    double actionSeconds = 0;
    double bareSeconds = 0;
    double schemaSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        MessageDraft draft;
        draft.channelId = channel;
        draft.recipients = {QStringLiteral("someone@example.com")};
        draft.subject = QStringLiteral("Draft %1").arg(round);
        draft.body = QStringLiteral("A few lines of a draft that is not finished yet.");
        const auto start = Clock::now();
        const bool written =
            o.drafts->save(draft, QStringLiteral("channel 1"), QUuid::createUuid());
        const auto queued = await(o.messages->send(draft, ActionType::saveDraft));
        const double elapsed = secondsSince(start);
        if (!written) {
            throw std::runtime_error("the draft's row was not written");
        }
        if (!queued) {
            throw std::runtime_error("the draft's action was not queued");
        }
        state.SetIterationTime(elapsed);
        actionSeconds += elapsed;
        bareSeconds += o.floor->insertDraft(idText(9, round), idText(3, 1));
        schemaSeconds += o.schema->insertDraft(idText(12, round), idText(3, 1));
        QCoreApplication::processEvents();
        ++round;
    }
    reportAgainstBare(state, "action_ms", actionSeconds, bareSeconds);
    reportSchema(state, schemaSeconds, o.schema->pages());
}
BENCHMARK(SaveDraft)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void CreateActivity(benchmark::State& state) {
    Opened o;
    double actionSeconds = 0;
    double bareSeconds = 0;
    double schemaSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        Activity activity;
        activity.id = *corvanta::desktop::parseUuid(idText(10, round));
        activity.channelId = corvanta::desktop::parseUuid(idText(3, 0));
        activity.title = QStringLiteral("New task %1").arg(round);
        activity.startTime = Instant{nowSeconds() + 3600.0};
        activity.endTime = Instant{nowSeconds() + 5400.0};
        const auto start = Clock::now();
        const bool saved = o.dm->saveActivity(activity);
        const double elapsed = secondsSince(start);
        if (!saved) {
            throw std::runtime_error("the activity was not saved");
        }
        state.SetIterationTime(elapsed);
        actionSeconds += elapsed;
        bareSeconds += o.floor->insertActivity(idText(11, round), idText(3, 0));
        schemaSeconds += o.schema->insertActivity(idText(13, round), idText(3, 0));
        QCoreApplication::processEvents();
        ++round;
    }
    reportAgainstBare(state, "action_ms", actionSeconds, bareSeconds);
    reportSchema(state, schemaSeconds, o.schema->pages());
}
BENCHMARK(CreateActivity)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void CompleteActivity(benchmark::State& state) {
    Opened o;
    double actionSeconds = 0;
    double bareSeconds = 0;
    double schemaSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        const Activity activity = o.dm->activities().at(round);
        const auto start = Clock::now();
        const Activity done = o.dm->completeActivity(activity, Instant{nowSeconds()});
        const double elapsed = secondsSince(start);
        if (done.status != Activity::Status::completed) {
            throw std::runtime_error("the activity was not completed");
        }
        state.SetIterationTime(elapsed);
        actionSeconds += elapsed;
        bareSeconds += o.floor->completeActivity(idText(8, kIterations + round));
        // Tasks from the end of the list, which the action never completes.
        schemaSeconds += o.schema->completeActivity(idText(8, kActivities - 1 - round));
        QCoreApplication::processEvents();
        ++round;
    }
    reportAgainstBare(state, "action_ms", actionSeconds, bareSeconds);
    reportSchema(state, schemaSeconds, o.schema->pages());
}
BENCHMARK(CompleteActivity)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
