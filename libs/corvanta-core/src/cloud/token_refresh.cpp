#include "cloud/token_refresh.hpp"

#include <utility>

namespace corvanta_core::cloud {

std::expected<OAuthRefreshResult, ApiError> refresh_oauth_token(
    const std::string& token_url, const std::string& client_id, const std::string& refresh_token,
    const provider_http::HttpClientOptions& options) {
    auto result =
        provider_http::request_token_refresh(token_url, client_id, refresh_token, options);
    if (!result) {
        provider_http::TokenRefreshError& e = result.error();
        return std::unexpected(e.failure == provider_http::TokenRefreshFailure::Decode
                                   ? ApiError::decode(std::move(e.message))
                                   : ApiError::http(std::move(e.message)));
    }
    return std::move(*result);
}

}  // namespace corvanta_core::cloud
