// The application's launch to `ready` over an account of 100k messages (the account and the
// timing of desktop_load_bench), against the data layer's first full load alone in the same
// iterations; "ratio" is launch / load.
//
// The launch is the application model's start-up pipeline from its construction until the
// start-up state is `ready`: the data manager's start-up (the open and the first load) and
// the cloud calls of a launch (the account profile, the reference data and the encryption
// check, each one request) answered by the core's fake cloud on loopback. Services that are
// not the model's own (configuration, sync, AI) answer at once.

#include <benchmark/benchmark.h>
#include <qcoro/qcorofuture.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <memory>

#include "appmodel/app_data_model.hpp"
#include "appmodel/startup_services_testutil.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "data/account_services_testutil.hpp"
#include "desktop_bench_account.hpp"
#include "net/url_session.hpp"

namespace {

using namespace corvanta::desktop;
using corvanta_desktop_bench::Account;
using corvanta_desktop_bench::kUser;

Account& launchAccount() {
    return corvanta_desktop_bench::account();
}

// One request to the fake cloud off the GUI thread: whether it answered 200.
QFuture<bool> launchCloudCall(const QString& base, const QString& path) {
    return QtConcurrent::run([url = QUrl(base + path)] {
        HttpRequest request;
        request.url = url;
        const auto response = UrlSession::shared().send(request);
        return response && response->status == 200;
    });
}

QCoro::Task<> launchAwait(QFuture<void> future) {
    co_await future;
}

QCoro::Task<std::expected<std::optional<corvanta::desktop::Account>, cloud::APIError>>
launchFetchAccount(QFuture<bool> call) {
    const bool ok = co_await call;
    if (!ok) {
        co_return std::expected<std::optional<corvanta::desktop::Account>, cloud::APIError>(
            std::unexpected(cloud::APIError::invalidResponse()));
    }
    co_return std::expected<std::optional<corvanta::desktop::Account>, cloud::APIError>(
        std::optional<corvanta::desktop::Account>());
}

QCoro::Task<std::expected<void, QString>> launchReferenceData(QFuture<bool> call) {
    const bool ok = co_await call;
    if (!ok) {
        co_return std::expected<void, QString>(std::unexpected(QStringLiteral("cloud")));
    }
    co_return std::expected<void, QString>();
}

QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> launchEncryption(
    QFuture<bool> call) {
    (void)co_await call;
    co_return EncryptionBootstrapResult<EncryptionBootstrapOutcome>(EncryptionBootstrapOutcome{});
}

QCoro::Task<OnboardingStep> launchOnboarding() {
    co_return OnboardingStep::complete;
}

// The account services of a launch: the stored user, nothing else.
class StoredUserOnly final : public corvanta::desktop::testing::NoAccountServices {
  public:
    std::optional<QUuid> storedUserId() override { return kUser; }
};

// The model's services of a launch: the data manager's start-up and one cloud request each for
// the profile, the reference data and the encryption check; onboarding is complete.
class LaunchServices final : public corvanta::desktop::testing::NoStartupServices {
  public:
    LaunchServices(DataManager& dm, LocalDataService& service, QString base)
        : dm_(dm), service_(service), base_(std::move(base)) {}

    QCoro::Task<> dataManagerStartup() override { return launchAwait(dm_.startup()); }
    QString authLevel() override { return QStringLiteral("device"); }
    QCoro::Task<std::expected<std::optional<corvanta::desktop::Account>, cloud::APIError>>
    fetchAccount() override {
        return launchFetchAccount(launchCloudCall(base_, "/sources"));
    }
    QCoro::Task<std::expected<void, QString>> loadReferenceDataAllowStale() override {
        return launchReferenceData(launchCloudCall(base_, "/sources"));
    }
    std::optional<QUuid> storedUserId() override { return kUser; }
    bool isDatabaseOpen() override { return service_.isConnected(); }
    QCoro::Task<OnboardingStep> refreshOnboardingStep() override { return launchOnboarding(); }
    QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> evaluateEncryption()
        override {
        return launchEncryption(launchCloudCall(base_, "/sources"));
    }

  private:
    DataManager& dm_;
    LocalDataService& service_;
    QString base_;
};

void LaunchToReady(benchmark::State& state) {
    Account& a = launchAccount();
    corvanta_core::cloud::testing::FakeCloudServer cloud;
    cloud.set_sources(corvanta_base::json::Value::array());
    const QString base = QString::fromStdString(cloud.base_url());
    EventLoopScheduler scheduler;
    double launchSeconds = 0;
    double loadSeconds = 0;
    for (auto _ : state) {
        // The launch, from the model's construction to `ready`.
        {
            auto service = std::make_shared<LocalDataService>(a.options);
            DataManager dm(service);
            StoredUserOnly accountServices;
            dm.attachAccountServices(accountServices.lifecycle());
            LaunchServices startup(dm, *service, base);
            AppModelEnvironment env;
            env.scheduler = &scheduler;
            env.startup = &startup;
            const auto start = std::chrono::steady_clock::now();
            AppDataModel model(std::move(env));
            while (model.startupState().kind() != StartupState::Kind::ready) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(elapsed);
            launchSeconds += elapsed;
            dm.dbQueue().run([&] { service->disconnect(); }).waitForFinished();
        }
        // The first full load alone, as desktop_load_bench times it.
        {
            auto service = std::make_shared<LocalDataService>(a.options);
            DataManager dm(service);
            dm.dbQueue().run([&] { service->connect(kUser); }).waitForFinished();
            const auto start = std::chrono::steady_clock::now();
            const QFuture<void> loaded = dm.load();
            while (!loaded.isFinished()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            loadSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            dm.dbQueue().run([&] { service->disconnect(); }).waitForFinished();
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["launch_ms"] = launchSeconds / n * 1e3;
    state.counters["load_ms"] = loadSeconds / n * 1e3;
    state.counters["ratio"] = launchSeconds / loadSeconds;
}
BENCHMARK(LaunchToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
