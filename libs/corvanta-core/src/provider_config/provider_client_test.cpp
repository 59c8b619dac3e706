/*
 * Builds one ProviderError per case and compares display() with the exact text expected, covering
 * the kinds with a fixed text and the two that show the client's own message.
 */
#include "provider_config/provider_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::provider_config {
namespace {

// The status and the client's text show only where their kind says so; the body never does.
TEST(ProviderErrorDisplay, ShowsEachKindsText) {
    using ProviderKind = ProviderError::Kind;
    struct Case {
        ProviderError error;
        const char* display;
    };
    // The innermost braces fill the Error base, the next level adds status and body; members left
    // out keep status 0 and an empty body.
    const std::vector<Case> cases = {
        {{{ProviderKind::RequestFailed, "provider refused"}, 403, "{\"secret\":1}"},
         "request failed (403): provider refused"},
        {{{ProviderKind::RequestFailed, ""}, 500, ""}, "request failed (500): "},
        {{{ProviderKind::RateLimited}}, "rate limited"},
        {{{ProviderKind::TokenExpired}, 0, "expired"}, "OAuth token expired"},
        {{{ProviderKind::InvalidResponse}}, "invalid response from provider"},
        {{{ProviderKind::Other, "no route"}, 0, "body"}, "no route"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
    }
    EXPECT_EQ(ProviderError{}.kind, ProviderKind::Other);
}

}  // namespace
}  // namespace corvanta_core::provider_config
