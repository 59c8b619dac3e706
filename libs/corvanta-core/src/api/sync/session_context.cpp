#include "api/sync/session_context.hpp"

#include "api/handle_impl.hpp"
#include "runtime/doorbell.hpp"

#include <utility>

namespace corvanta_core::api {

void UploadRequest::request() {
    std::lock_guard lock(mu_);
    pending_ = true;
    if (bell_) {
        bell_->ring();
    }
}

bool UploadRequest::pending() const {
    std::lock_guard lock(mu_);
    return pending_;
}

void UploadRequest::clear() {
    std::lock_guard lock(mu_);
    pending_ = false;
}

void UploadRequest::attach(std::shared_ptr<runtime::Doorbell> bell) {
    std::lock_guard lock(mu_);
    bell_ = std::move(bell);
    if (bell_ && pending_) {
        bell_->ring();
    }
}

SessionContext make_session_context(std::unique_ptr<device_sync::SyncTransport> transport,
                                    crypto::Bytes sync_key, crypto::Bytes site_id,
                                    std::shared_ptr<StorageHandle> storage,
                                    std::shared_ptr<SyncObserver> observer, bool coalescing_enabled,
                                    device_sync::OutboundQueue queue) {
    std::shared_ptr<db::Database> database =
        storage ? HandleFactory::impl(*storage).database : nullptr;
    SessionContext context{.transport = std::move(transport),
                           .sync_key = std::move(sync_key),
                           .site_id = std::move(site_id),
                           .storage = std::move(storage),
                           .database = std::move(database),
                           .outbound_sender = std::move(queue.sender),
                           .observer = std::move(observer),
                           .coalescing_enabled = coalescing_enabled,
                           .outbound_receiver = std::move(queue.receiver)};
    return context;
}

}  // namespace corvanta_core::api
