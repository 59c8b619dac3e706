#pragma once

// How a provider sync engine is put together: the processor's lanes over the storage handle's
// database and repositories, with the orchestrator's work plugged in. Tests build engines with
// their own clock, HTTP options and write-back.

#include "corvanta/provider_sync_engine.hpp"
#include "provider_sync/orchestrator/orchestrator.hpp"
#include "provider_sync/processor.hpp"

#include <memory>
#include <optional>

namespace corvanta_core {

struct ProviderSyncEngine::Impl {
    // Absent only when the processor could not be built (logged).
    std::optional<provider_sync::Processor> processor;
};

namespace api {

// The engine with the given processor options and drain services (the constructor uses the
// defaults). `services.config_read` is taken from `options.config_read`.
[[nodiscard]] std::unique_ptr<ProviderSyncEngine> make_provider_sync_engine(
    std::shared_ptr<StorageHandle> storage, std::vector<std::uint8_t> oauth_key,
    std::shared_ptr<TokenRefresher> refresher, std::shared_ptr<SyncObserver> observer,
    std::shared_ptr<BackgroundActionHandler> background_handler, bool coalescing_enabled,
    provider_sync::ProcessorOptions options,
    provider_sync::orchestrator::DrainServices services = {});

// The processor options of the public options: plain http to a loopback host, when allowed, for
// the provider clients and the reading of capability configurations alike.
[[nodiscard]] provider_sync::ProcessorOptions processor_options(
    const ProviderSyncEngineOptions& options);

}  // namespace api
}  // namespace corvanta_core
