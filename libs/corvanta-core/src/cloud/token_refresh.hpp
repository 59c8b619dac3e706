#pragma once

// The provider OAuth refresh of the core's exported interface: one refresh-token grant POSTed
// straight to the provider's token endpoint with a public client id. Transport failures and
// error statuses are `Http` ("<code> <reason>: <body>" for a status), an answer that does not
// decode is `Decode`. The exchange itself is the provider sync engine's direct refresh.

#include <expected>
#include <string>

#include "corvanta/cloud_records.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/http/http_client.hpp"

namespace corvanta_core::cloud {

using provider_http::OAuthRefreshResult;

[[nodiscard]] std::expected<OAuthRefreshResult, ApiError> refresh_oauth_token(
    const std::string& token_url, const std::string& client_id, const std::string& refresh_token,
    const provider_http::HttpClientOptions& options = {});

}  // namespace corvanta_core::cloud
