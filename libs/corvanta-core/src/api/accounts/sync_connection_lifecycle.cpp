#include "api/accounts/sync_connection_lifecycle.hpp"

#include <utility>

namespace corvanta_core::api {

namespace {

std::expected<void, device_sync::EffectError> as_effect(const StorageResult<>& done) {
    if (!done) {
        return std::unexpected(device_sync::EffectError::storage(done.error().display()));
    }
    return {};
}

}  // namespace

std::expected<void, device_sync::EffectError> HandleConnectionLifecycle::destroy_connection(
    std::string_view connection_id) {
    return as_effect(storage_->delete_connection(connection_id));
}

std::expected<void, device_sync::EffectError>
HandleConnectionLifecycle::complete_pending_disconnect(std::string_view connection_id) {
    return as_effect(storage_->complete_pending_disconnect(connection_id));
}

}  // namespace corvanta_core::api
