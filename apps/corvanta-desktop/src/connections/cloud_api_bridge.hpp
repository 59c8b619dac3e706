#pragma once

// The data layer's cloud client over the application's own: each call hops to the thread that
// runs the client's coroutines (the GUI thread), so it may be made and awaited from any other
// thread. Answers are read as JSON with object keys turned from snake_case to camelCase and dates
// into seconds since 1970; their
// bodies never reach a log line (they may carry provider tokens).

#include <QPointer>
#include <memory>

#include "cloud/api_client.hpp"
#include "data/cloud_services.hpp"

namespace corvanta::desktop {

// "expires_at" -> "expiresAt" for every object key, at every depth; the RFC 3339 text of a key
// ending in "_at" becomes seconds since 1970; other values unchanged.
[[nodiscard]] QJsonValue camelCaseKeys(const QJsonValue& value);

class CloudApiBridge final : public APIClient {
  public:
    // `context` lives on the thread that runs `client`'s coroutines.
    CloudApiBridge(std::shared_ptr<cloud::APIClient> client, QObject* context);

    // Only the method and the path: the client adds the address and credentials when sending.
    std::expected<HttpRequest, APIError> makeRequest(const QString& path,
                                                     const QByteArray& method) override;
    QFuture<std::expected<QJsonValue, APIError>> request(HttpRequest request) override;

  private:
    std::shared_ptr<cloud::APIClient> client_;
    QPointer<QObject> context_;
};

}  // namespace corvanta::desktop
