#pragma once

// Test support: an unsubscribe sender that may reach a local test server (plain http to a
// loopback address), with the resolver the test chooses. Linked only into test executables.

#include "provider_sync/http/clients.hpp"

namespace corvanta_core::provider_http {

struct UnsubscribeTestAccess {
    [[nodiscard]] static UnsubscribeTargetRules loopback_allowed();
};

[[nodiscard]] UnsubscribeSender loopback_unsubscribe_sender(
    Resolver resolver = resolve_host_addresses);

}  // namespace corvanta_core::provider_http
