#pragma once

#include "corvanta/storage_handle.hpp"
#include "provider_sync/orchestrator/repositories.hpp"

namespace corvanta_core::api {

// The orchestrator's repositories of a storage handle: its own, so that the application's
// subscribers hear every change the drain makes.
[[nodiscard]] provider_sync::orchestrator::Repositories handle_repositories(
    const StorageHandle& storage);

}  // namespace corvanta_core::api
