#pragma once

#include "assist/scans/match_scan_service.hpp"

namespace corvanta::desktop {

namespace cloud {
class APIClient;
}

// The connection-suggestion exchanges over the application's cloud client.
class ApiConnectSuggestionCloud final : public ConnectSuggestionCloud {
  public:
    explicit ApiConnectSuggestionCloud(cloud::APIClient& client) : client_(client) {}

    QCoro::Task<std::expected<void, QString>> postMatches(ConnectMatchBatch batch) override;
    QCoro::Task<std::expected<QList<SuggestedIntegrationResponse>, QString>> fetchSuggestions()
        override;
    QCoro::Task<std::expected<void, QString>> dismiss(QString slug,
                                                      SuggestionDismissRequest request) override;
    QCoro::Task<std::expected<void, QString>> undoDismiss(QString slug) override;

  private:
    cloud::APIClient& client_;
};

}  // namespace corvanta::desktop
