#pragma once

// The storage handle's connection lifecycle as device sync applies it when another device ended
// a connection: a destroy through `delete_connection` (with its tombstones and refreshes), a
// disconnect through `complete_pending_disconnect`.

#include "corvanta/storage_handle.hpp"
#include "device_sync/inbound.hpp"

#include <expected>
#include <memory>
#include <string_view>
#include <utility>

namespace corvanta_core::api {

class HandleConnectionLifecycle final : public device_sync::ConnectionLifecycle {
  public:
    explicit HandleConnectionLifecycle(std::shared_ptr<const StorageHandle> storage)
        : storage_(std::move(storage)) {}

    [[nodiscard]] std::expected<void, device_sync::EffectError> destroy_connection(
        std::string_view connection_id) override;
    [[nodiscard]] std::expected<void, device_sync::EffectError> complete_pending_disconnect(
        std::string_view connection_id) override;

  private:
    std::shared_ptr<const StorageHandle> storage_;
};

}  // namespace corvanta_core::api
