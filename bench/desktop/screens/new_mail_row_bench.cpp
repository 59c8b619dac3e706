// One new message from the demo mail provider until its row is painted in the inbox list, over
// the account of 100k messages the desktop benchmarks share, with the demo mailbox (its seeded
// conversations, with their bodies) synced into a channel of its own first, untimed.
//
// Each iteration the provider delivers one new message and the provider-sync engine's poll
// (a tick, its clock moved past the mailbox's refresh interval) fetches it: the history page,
// the message's detail, the mapped row saved with its thread. From there on the path is the
// application's: the engine's report through the sync service's observer and its batching, the
// change bus, the data manager and the inbox screen's controller, its list model, and the list
// (the inbox's own QML list) in a window drawn offscreen in software. Timed from the provider's
// last answer of the pass (the moment it took its last request, the message's detail) to the
// first frame swapped after the row is in the model.
//
// Counters: "answer_to_row_ms" (the measured time), and its parts from the same start:
// "report_ms" (until the engine's report reaches the sync service's observer) and
// "in_model_ms" (until the row is in the list model). The floor, in the same iterations, is
// "bare_ms": on a connection of its own, a bare copy of the account's message rows (no trigger,
// the inbox's status and time index) takes the same row (its body included) in one INSERT and
// gives back the newest inbox row in one SELECT ("bare_sql_ms"), then a bare list of one plain
// text per row, in a window of its own of the same size, takes the subject at its top and
// swaps its frame ("bare_frame_ms"). "ratio" is answer_to_row / bare.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <QDirIterator>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringListModel>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <corvanta/provider_sync_engine.hpp>
#include <corvanta/storage_handle.hpp>
#include <corvanta/sync_observer.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "data/change_names.hpp"
#include "demo/demo_provider.hpp"
#include "desktop/desktop_bench_account.hpp"
#include "desktop/screens/inbox_list_scenes.hpp"
#include "desktop/screens/offscreen_quick_main.hpp"
#include "inbox/data_manager_inbox_source.hpp"
#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_qml.hpp"
#include "inbox/inbox_thread_list_model.hpp"
#include "provider_sync/http/credentials.hpp"
#include "sync/core_sync_observer.hpp"
#include "sync/sync_service.hpp"

namespace {

using namespace corvanta::desktop;
using corvanta_desktop_bench::check;
namespace core = corvanta_core;
namespace demo = corvanta_cloud_dev::demo;
namespace json = corvanta_base::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kBearer = "bench-demo-token";
// Past the mailbox's refresh interval (five minutes), so that every poll finds the channel due.
constexpr double kPollStep = 600;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string text(const QUuid& id) {
    return uuidLower(id).toStdString();
}

const std::string kDemoChannel = corvanta_desktop_bench::idText(3, 90);
const std::string kDemoConnection = corvanta_desktop_bench::idText(2, 90);

constexpr const char* kList = corvanta_desktop_bench::kInboxListScene;
constexpr const char* kBareList = corvanta_desktop_bench::kBareListScene;

// Stamps the arrival of the engine's reports, then hands them on.
class StampingObserver final : public core::SyncObserver {
  public:
    // `lastAnswer` tells when the provider took its latest request.
    StampingObserver(std::shared_ptr<core::SyncObserver> inner,
                     std::function<Clock::time_point()> lastAnswer)
        : inner_(std::move(inner)), lastAnswer_(std::move(lastAnswer)) {}
    void on_status(core::SyncStatus status) override { inner_->on_status(std::move(status)); }
    void on_ready() override { inner_->on_ready(); }
    void on_webhook(std::string channel_id, std::string capability) override {
        inner_->on_webhook(std::move(channel_id), std::move(capability));
    }
    void on_data_changed(std::vector<core::EntityChange> changes) override {
        {
            const std::lock_guard lock(mutex_);
            if (!firstReport_) {
                firstReport_ = Clock::now();
                answeredBefore_ = lastAnswer_();
            }
        }
        inner_->on_data_changed(std::move(changes));
    }
    // The first report since the last `forget`, and the provider's last answer before it.
    std::optional<std::pair<Clock::time_point, Clock::time_point>> firstReport() {
        const std::lock_guard lock(mutex_);
        if (!firstReport_) {
            return std::nullopt;
        }
        return std::pair{answeredBefore_, *firstReport_};
    }
    void forget() {
        const std::lock_guard lock(mutex_);
        firstReport_.reset();
    }

  private:
    std::shared_ptr<core::SyncObserver> inner_;
    std::function<Clock::time_point()> lastAnswer_;
    std::mutex mutex_;
    std::optional<Clock::time_point> firstReport_;
    Clock::time_point answeredBefore_;
};

// The demo provider with the moment it took its latest request.
struct Provider {
    QTemporaryDir dir;
    std::unique_ptr<demo::DemoProvider> demo;
    std::atomic<Clock::rep> lastRequest{0};

    Provider() {
        demo = std::make_unique<demo::DemoProvider>(demo::DemoProviderOptions{
            .state_file = (dir.path() + QStringLiteral("/demo.sqlite")).toStdString()});
        demo->set_token_check([this](std::string_view bearer) {
            lastRequest.store(Clock::now().time_since_epoch().count());
            return bearer == kBearer;
        });
    }
    [[nodiscard]] Clock::time_point lastAnswer() const {
        return Clock::time_point(Clock::duration(lastRequest.load()));
    }
};

// The demo's mail source, its capability and configuration, a connection holding the sealed
// token and the mailbox's channel, in the account.
void addDemoMailbox(const core::StorageHandle& db, const json::Value& sources,
                    const std::vector<std::uint8_t>& key) {
    const json::Value& mail = (*sources.if_array())[0];
    const json::Value& capability = (*mail.if_object()->find("capabilities")->if_array())[0];
    const auto member = [](const json::Value& v, const char* name) {
        return *v.if_object()->find(name)->if_string();
    };
    core::Source source;
    source.id = member(mail, "id");
    source.name = member(mail, "name");
    source.slug = member(mail, "slug");
    check(db.upsert_source(source));
    core::Capability email;
    email.id = member(capability, "id");
    email.name = member(capability, "name");
    email.slug = member(capability, "slug");
    check(db.upsert_capability(email));
    core::SourceCapability link;
    link.id = "bench-demo-mail";
    link.source_id = source.id;
    link.capability_id = email.id;
    link.configuration_json = *json::write_sorted(*capability.if_object()->find("configuration"));
    check(db.upsert_source_capability(link));
    const auto blob =
        core::provider_http::seal_token_blob(key, json::Value::object({{"accessToken", kBearer}}));
    if (!blob) {
        throw std::runtime_error("sealing the token failed");
    }
    core::Connection connection;
    connection.id = kDemoConnection;
    connection.user_id = text(corvanta_desktop_bench::kUser);
    connection.source_id = source.id;
    connection.name = "dev@corvanta.test";
    connection.status = "active";
    connection.tokens = *blob;
    check(db.upsert_connection(connection));
    core::Channel channel;
    channel.id = kDemoChannel;
    channel.connection_id = connection.id;
    channel.source_id = source.id;
    channel.capability = "email";
    channel.name = "dev@corvanta.test";
    channel.external_id = "dev@corvanta.test";
    channel.enabled = true;
    channel.status = "active";
    const double now = corvanta_desktop_bench::nowSeconds();
    channel.created_at = now;
    channel.updated_at = now;
    check(db.upsert_channel(channel));
}

// Turns the event loop until `done` holds; fails after `limit` without it (a broken path,
// not a slow one).
template <class Done>
void turnUntil(Done done, const char* what, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) {
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

// Whether the model lists a conversation whose newest message has `subject` and `timestamp`.
bool listsMessage(const InboxThreadListModel& model, const QString& subject, double timestamp) {
    for (const MessageThread& thread : model.threads()) {
        const Message newest = thread.latestMessage(Instant{timestamp});
        if (newest.title == subject &&
            std::abs(newest.timestamp.secondsSince1970 - timestamp) < 1.0) {
            return true;
        }
    }
    return false;
}

// The floor's rows: a bare copy of the account's message rows in a file of its own, with the
// inbox's status and time index and no trigger.
class BareRows {
  public:
    explicit BareRows(const LocalDataService::Options& options) {
        QDirIterator files(options.bootstrap.dataDirectory, {QStringLiteral("*.sqlite")},
                           QDir::Files, QDirIterator::Subdirectories);
        if (!files.hasNext()) {
            throw std::runtime_error("no account file");
        }
        const std::string account = files.next().toStdString();
        const std::string file =
            (options.bootstrap.dataDirectory + QStringLiteral("/../bench-new-mail-floor.sqlite"))
                .toStdString();
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
            throw std::runtime_error("the floor's file did not open");
        }
        const std::string setup =
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
            "ATTACH DATABASE '" +
            account +
            "' AS account;"
            "DROP TABLE IF EXISTS floor_message;"
            "CREATE TABLE floor_message (id TEXT PRIMARY KEY, channel_id TEXT, thread_id TEXT,"
            " title TEXT, sender TEXT, preview TEXT, status TEXT, timestamp REAL, data TEXT);"
            "INSERT INTO floor_message SELECT id, channel_id, thread_id, title, sender, preview,"
            " status, timestamp, data FROM account.message;"
            "CREATE INDEX floor_inbox ON floor_message (status, timestamp);"
            "DETACH DATABASE account;";
        exec(setup.c_str());
        prepare(insert_,
                "INSERT INTO floor_message (id, channel_id, thread_id, title, sender, preview,"
                " status, timestamp, data) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7, ?8)");
        prepare(newest_,
                "SELECT id, title, sender, preview, timestamp FROM floor_message"
                " WHERE status = 'pending' ORDER BY timestamp DESC LIMIT 1");
    }
    ~BareRows() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(newest_);
        sqlite3_close(db_);
    }
    BareRows(const BareRows&) = delete;
    BareRows& operator=(const BareRows&) = delete;

    // The row in, the newest inbox row out; its subject.
    std::string insertAndSelect(const core::Message& m) {
        sqlite3_reset(insert_);
        const auto bind = [&](int at, const std::string& value) {
            sqlite3_bind_text(insert_, at, value.c_str(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT);
        };
        bind(1, m.id);
        bind(2, m.channel_id.value_or(""));
        bind(3, m.thread_id.value_or(""));
        bind(4, m.title);
        bind(5, m.sender.value_or(""));
        bind(6, m.preview);
        sqlite3_bind_double(insert_, 7, m.timestamp);
        bind(8, m.data.value_or(""));
        if (sqlite3_step(insert_) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        sqlite3_reset(newest_);
        if (sqlite3_step(newest_) != SQLITE_ROW) {
            throw std::runtime_error("the floor found no inbox row");
        }
        const auto* title = sqlite3_column_text(newest_, 1);
        return title != nullptr ? reinterpret_cast<const char*>(title) : std::string();
    }

  private:
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error != nullptr ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
    void prepare(sqlite3_stmt*& stmt, const char* sql) {
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* newest_ = nullptr;
};

// The floor's frame: a bare list in a window of its own; the seconds from a row put at its top
// to the frame swapped with it.
struct BareList {
    QQuickWindow window;
    QQmlComponent component;
    std::unique_ptr<QObject> list;
    QStringListModel subjects;

    BareList(QQmlEngine& engine, QSize size) : component(&engine) {
        window.resize(size);
        window.show();
        component.setData(kBareList, QUrl(QStringLiteral("qrc:/bench/BareNewMailList.qml")));
        list.reset(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&subjects)}}));
        if (auto* item = qobject_cast<QQuickItem*>(list.get())) {
            item->setParentItem(window.contentItem());
        }
        QStringList rows;
        for (int i = 0; i < 20; ++i) {
            rows << QStringLiteral("Subject %1").arg(i);
        }
        subjects.setStringList(rows);
        (void)window.grabWindow();
    }
    [[nodiscard]] bool isReady() const { return qobject_cast<QQuickItem*>(list.get()) != nullptr; }

    double drawnSeconds(const QString& subject) {
        bool swapped = false;
        const QMetaObject::Connection c =
            QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        const auto start = Clock::now();
        subjects.insertRows(0, 1);
        subjects.setData(subjects.index(0), subject);
        turnUntil([&] { return swapped; }, "the bare list's frame");
        const double seconds = secondsBetween(start, Clock::now());
        QObject::disconnect(c);
        subjects.removeRows(0, 1);
        (void)window.grabWindow();
        return seconds;
    }
};

void NewMailToRow(benchmark::State& state) {
    corvanta_desktop_bench::Account& account = corvanta_desktop_bench::account();
    auto service = std::make_shared<LocalDataService>(account.options);
    auto dm = std::make_unique<DataManager>(service);
    corvanta_desktop_bench::openAccount(*dm, *service, true);

    Provider provider;
    const std::vector<std::uint8_t> key(32, 9);
    dm->dbQueue().runSync([&] { addDemoMailbox(*service->core(), provider.demo->sources(), key); });
    corvanta_desktop_bench::openAccount(*dm, *service, true);
    dm->registerNotificationObservers();

    // The sync service as the application has it, with its observer of the engine's reports.
    SyncServiceDependencies deps;
    deps.log = [](const QString&) {};
    SyncService sync(std::move(deps));
    auto observer = std::make_shared<StampingObserver>(
        std::make_shared<CoreSyncObserver>(&sync, nullptr, [](const QString&) {}),
        [&provider] { return provider.lastAnswer(); });
    std::atomic<double> clockOffset{0};
    auto engine = std::make_shared<core::ProviderSyncEngine>(
        service->core(), key, nullptr, observer, nullptr, true,
        core::ProviderSyncEngineOptions{.allow_loopback_http = true, .now = [&clockOffset] {
                                            return corvanta_desktop_bench::nowSeconds() +
                                                   clockOffset.load();
                                        }});

    // The inbox screen: its controller, models and list in the window.
    QQmlEngine qml;
    installInboxScreens(qml);
    QQuickWindow window;
    window.resize(420, 800);
    window.show();
    qml.setIncubationController(window.incubationController());
    QQmlComponent listComponent(&qml);
    listComponent.setData(kList, QUrl(QStringLiteral("qrc:/bench/NewMailInboxList.qml")));
    InboxController::Options options;
    options.data = std::make_shared<DataManagerInboxSource>(dm.get(), ThreadRows::over(*dm));
    InboxController inbox(std::move(options), MessageFilter{});
    InboxThreadListModel threads(&inbox);
    InboxThreadSectionsModel sections(&threads);
    std::unique_ptr<QObject> list(listComponent.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(&inbox)},
         {QStringLiteral("threadModel"), QVariant::fromValue<QObject*>(&threads)},
         {QStringLiteral("sectionsModel"), QVariant::fromValue<QObject*>(&sections)}}));
    auto* listItem = qobject_cast<QQuickItem*>(list.get());
    BareList bareList(qml, window.size());
    if (listItem == nullptr || !bareList.isReady()) {
        state.SkipWithError(
            qPrintable(listComponent.errorString() + bareList.component.errorString()));
        return;
    }
    listItem->setParentItem(window.contentItem());
    inbox.show();
    turnUntil([&] { return threads.count() > 0; }, "the first page");

    // The first sync of the demo mailbox, untimed, and everything it sets off.
    const std::size_t seeded = provider.demo->counts().messages;
    engine->tick();
    turnUntil(
        [&] {
            return dm->dbQueue().runSync([&] {
                core::MessageFilter filter;
                filter.channel_id = kDemoChannel;
                auto listed = service->core()->count_messages(filter);
                return listed ? *listed : 0;
            }) >= static_cast<std::int64_t>(seeded);
        },
        "the first sync", std::chrono::seconds(300));
    const auto quiet = [&] {
        // The batching's and the list's quiet periods, and the reads they start, twice over.
        const auto until = Clock::now() + std::chrono::milliseconds(1500);
        while (Clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    };
    quiet();
    (void)window.grabWindow();

    BareRows bareRows(account.options);
    double measured = 0;
    double reported = 0;
    double postedAt = 0;
    double publishedAt = 0;
    double inModel = 0;
    double bareSql = 0;
    double bareFrame = 0;
    int n = 0;
    for (auto _ : state) {
        observer->forget();
        const std::string id = provider.demo->deliver_new_mail();
        const auto detail = provider.demo->message(id);
        if (!detail) {
            state.SkipWithError("the provider has no new message");
            return;
        }
        QString subject;
        for (const json::Value& header :
             *detail->if_object()->find("payload")->if_object()->find("headers")->if_array()) {
            if (*header.if_object()->find("name")->if_string() == "Subject") {
                subject = QString::fromStdString(*header.if_object()->find("value")->if_string());
            }
        }
        const double arrived =
            double(std::stoll(*detail->if_object()->find("internalDate")->if_string())) / 1000.0;

        std::optional<Clock::time_point> listed;
        std::optional<Clock::time_point> painted;
        std::optional<Clock::time_point> posted;
        std::optional<Clock::time_point> threadsPublished;
        const ChangeCenter::Token postWatch = ChangeCenter::shared().observe(
            changes::messagesUpdated, [&posted](const ChangeNotification&) {
                if (!posted) {
                    posted = Clock::now();
                }
            });
        const QMetaObject::Connection publishedWatch = QObject::connect(
            dm.get(), &DataManager::published, [&](DataManager::Collection collection) {
                if (collection == DataManager::Collection::threads && posted && !threadsPublished) {
                    threadsPublished = Clock::now();
                }
            });
        const QMetaObject::Connection applied =
            QObject::connect(&threads, &InboxThreadListModel::threadsApplied, [&] {
                if (!listed && listsMessage(threads, subject, arrived)) {
                    listed = Clock::now();
                }
            });
        const QMetaObject::Connection swapped =
            QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
                if (listed && !painted) {
                    painted = Clock::now();
                }
            });
        clockOffset.store(clockOffset.load() + kPollStep);
        engine->tick();
        turnUntil([&] { return painted.has_value(); }, "the new row's frame");
        QObject::disconnect(applied);
        QObject::disconnect(swapped);
        QObject::disconnect(publishedWatch);
        ChangeCenter::shared().remove(postWatch);
        if (!posted || !threadsPublished) {
            state.SkipWithError("the change was not posted or its threads not published");
            return;
        }
        const auto report = observer->firstReport();
        if (!report) {
            state.SkipWithError("the engine reported nothing");
            return;
        }
        const auto [answered, reportedAt] = *report;
        const double seconds = secondsBetween(answered, *painted);
        state.SetIterationTime(seconds);
        measured += seconds;
        reported += secondsBetween(answered, reportedAt);
        postedAt += secondsBetween(answered, *posted);
        publishedAt += secondsBetween(answered, *threadsPublished);
        inModel += secondsBetween(answered, *listed);
        quiet();

        // The floor: the same row through bare SQL, then a bare list's frame with it.
        core::Message row;
        row.id = "bench-floor-" + std::to_string(n++);
        row.channel_id = kDemoChannel;
        row.thread_id = *detail->if_object()->find("threadId")->if_string();
        row.title = subject.toStdString();
        row.sender = "Demo sender <demo@corvanta.test>";
        row.preview = *detail->if_object()->find("snippet")->if_string();
        row.timestamp = arrived;
        row.data = *json::write_sorted(*detail->if_object()->find("payload"));
        const auto sqlStart = Clock::now();
        const std::string newest = bareRows.insertAndSelect(row);
        bareSql += secondsBetween(sqlStart, Clock::now());
        benchmark::DoNotOptimize(newest.size());
        bareFrame += bareList.drawnSeconds(QString::fromStdString(newest));
    }
    engine->wait_stopped();
    dm->removeNotificationObservers();
    corvanta_desktop_bench::reportAgainstBare(state, "answer_to_row_ms", measured,
                                              bareSql + bareFrame);
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["report_ms"] = reported / iterations * 1e3;
    state.counters["posted_ms"] = postedAt / iterations * 1e3;
    state.counters["threads_published_ms"] = publishedAt / iterations * 1e3;
    state.counters["in_model_ms"] = inModel / iterations * 1e3;
    state.counters["bare_sql_ms"] = bareSql / iterations * 1e3;
    state.counters["bare_frame_ms"] = bareFrame / iterations * 1e3;
    dm->dbQueue().run([&] { service->disconnect(); }).waitForFinished();
}
BENCHMARK(NewMailToRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runOffscreenQuickBenchmarks(argc, argv);
}
