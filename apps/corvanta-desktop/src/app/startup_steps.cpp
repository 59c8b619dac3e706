#include "app/startup_steps.hpp"

#include <qcoro/qcorofuture.h>

#include "account/account_manager.hpp"
#include "cloud/api_client.hpp"
#include "data/data_manager.hpp"
#include "models/instant.hpp"
#include "models/list_response.hpp"
#include "notifications/desktop_notifications.hpp"

namespace corvanta::desktop {

QCoro::Task<> appStartupSync(std::function<void()> fn) {
    fn();
    co_return;
}

// A valid token and this device's authentication come before the account database opens;
// the stored rows then bring back the snooze wake-ups and kept reply drafts. The start goes on
// once the account's collections are published: the action queue's tidying and the account
// services come after the reads the first screens queued meanwhile (on a large mailbox seconds
// of them while the disk is busy), and only the sync's start waits for them
// (AppStartupServices::syncStartup).
QCoro::Task<> appStartupDataManager(AccountManager* account, DataManager* data,
                                    DesktopNotifications* notifications,
                                    std::function<Instant()> wallClock,
                                    std::shared_ptr<const bool> quitting) {
    QCoro::Task<std::optional<QString>> token = account->getValidToken();
    (void)co_await std::move(token);
    if (*quitting) {
        co_return;
    }
    QCoro::Task<DeviceAuthenticationOutcome> device = account->ensureDeviceAuthentication();
    (void)co_await std::move(device);
    if (*quitting) {
        co_return;
    }
    (void)data->startup();
    QFuture<void> loaded = data->accountLoaded();
    co_await loaded;
    if (*quitting) {
        co_return;
    }
    notifications->start(data->messages(), data->activities(), wallClock());
}

QCoro::Task<> appStartupAccount(AccountManager* account) {
    QCoro::Task<std::optional<QString>> token = account->getValidToken();
    (void)co_await std::move(token);
}

QCoro::Task<> appStartupFuture(QFuture<void> future) {
    co_await future;
}

QCoro::Task<std::expected<void, QString>> appStartupReferenceData(
    QFuture<std::expected<void, CloudCallError>> future) {
    const std::expected<void, CloudCallError> result = co_await future;
    if (!result) {
        co_return std::expected<void, QString>(std::unexpected(result.error().display()));
    }
    co_return std::expected<void, QString>();
}

QCoro::Task<std::expected<QList<Channel>, QString>> appStartupDiscovery(
    QFuture<std::expected<QList<Channel>, CloudCallError>> future) {
    std::expected<QList<Channel>, CloudCallError> result = co_await future;
    if (!result) {
        co_return std::expected<QList<Channel>, QString>(std::unexpected(result.error().display()));
    }
    co_return std::expected<QList<Channel>, QString>(std::move(*result));
}

// The sign-in options: GET "/sources" with capability=authentication, as a list of sources.
QCoro::Task<std::expected<QList<Source>, cloud::APIError>> appStartupAuthenticationSources(
    std::shared_ptr<cloud::APIClient> api) {
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> building =
        api->makeRequest(QStringLiteral("/sources"), QByteArrayLiteral("GET"),
                         {{QStringLiteral("capability"), QStringLiteral("authentication")}});
    std::expected<HttpRequest, cloud::APIError> request = co_await std::move(building);
    if (!request) {
        co_return std::expected<QList<Source>, cloud::APIError>(std::unexpected(request.error()));
    }
    cloud::ResponseType<ListResponse<Source>> type;
    type.read = [](const QJsonValue& v) {
        return readListResponse<Source>(v, kCloudCoder, readSource);
    };
    QCoro::Task<std::expected<ListResponse<Source>, cloud::APIError>> sending =
        api->request(std::move(*request), type);
    const std::expected<ListResponse<Source>, cloud::APIError> page = co_await std::move(sending);
    if (!page) {
        co_return std::expected<QList<Source>, cloud::APIError>(std::unexpected(page.error()));
    }
    co_return std::expected<QList<Source>, cloud::APIError>(page->items);
}

}  // namespace corvanta::desktop
