#pragma once

// The engine's settings that only tests change: the certificate authorities trusted for the
// relay, the reconnect back-off and the session's timers.

#include "api/sync/sync_session.hpp"
#include "corvanta/internal_sync_engine.hpp"
#include "device_sync/backoff.hpp"
#include "device_sync/effects.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::api {

struct SyncEngineSettings {
    // PEM; empty trusts the standard public authorities.
    std::string root_certificates_pem;
    device_sync::BackoffConfig backoff;
    SessionTimings timings;
    // The largest sealed change set uploaded.
    std::size_t max_changeset_bytes = device_sync::kMaxChangesetBytes;
};

// `InternalSyncEngine::create` with `settings`.
[[nodiscard]] std::expected<std::shared_ptr<InternalSyncEngine>, CoreSyncError> make_sync_engine(
    std::shared_ptr<StorageHandle> storage, std::vector<std::uint8_t> sync_key,
    std::string endpoint, std::optional<std::string> device_token, bool coalescing_enabled,
    SyncEngineSettings settings);

}  // namespace corvanta_core::api
