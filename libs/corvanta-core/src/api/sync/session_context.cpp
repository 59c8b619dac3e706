#include "api/sync/session_context.hpp"

#include "api/handle_impl.hpp"

#include <utility>

namespace corvanta_core::api {

SessionContext make_session_context(std::unique_ptr<device_sync::SyncTransport> transport,
                                    crypto::Bytes sync_key, crypto::Bytes site_id,
                                    std::shared_ptr<StorageHandle> storage,
                                    std::shared_ptr<SyncObserver> observer, bool coalescing_enabled,
                                    device_sync::OutboundQueue queue) {
    std::shared_ptr<db::Database> database =
        storage ? HandleFactory::impl(*storage).database : nullptr;
    return SessionContext{std::move(transport), std::move(sync_key), std::move(site_id),
                          std::move(storage),   std::move(database), std::move(queue.sender),
                          std::move(observer),  coalescing_enabled,  std::move(queue.receiver)};
}

}  // namespace corvanta_core::api
