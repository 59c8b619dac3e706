#include "provider_config/provider_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::provider_config {
namespace {

// The status and the client's text show only where their kind says so; the body never does.
TEST(ProviderErrorDisplay, ShowsEachKindsText) {
    using Kind = ProviderError::Kind;
    struct Case {
        ProviderError error;
        const char* display;
    };
    const std::vector<Case> cases = {
        {{{Kind::RequestFailed, "provider refused"}, 403, "{\"secret\":1}"},
         "request failed (403): provider refused"},
        {{{Kind::RequestFailed, ""}, 500, ""}, "request failed (500): "},
        {{{Kind::RateLimited}}, "rate limited"},
        {{{Kind::TokenExpired}, 0, "expired"}, "OAuth token expired"},
        {{{Kind::InvalidResponse}}, "invalid response from provider"},
        {{{Kind::Other, "no route"}, 0, "body"}, "no route"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
    }
    EXPECT_EQ(ProviderError{}.kind, Kind::Other);
}

}  // namespace
}  // namespace corvanta_core::provider_config
