#pragma once

// The replicated tables' change observers as the storage handle holds them: a change-set merge
// writes past the repositories, so device sync defers and notifies their observers itself.

#include "corvanta/storage_handle.hpp"
#include "device_sync/change_coalescer.hpp"

#include <memory>
#include <string_view>
#include <utility>

namespace corvanta_core::api {

class HandleReplicatedTables final : public device_sync::ReplicatedTableObservers {
  public:
    explicit HandleReplicatedTables(std::shared_ptr<const StorageHandle> storage)
        : storage_(std::move(storage)) {}

    // A table without observers (a name outside kNotifiedTables) gets an empty guard.
    [[nodiscard]] db::BatchGuard defer(std::string_view table) override;
    // Re-delivers to the table's observers; a failed re-read is dropped (the next change
    // delivers again).
    void notify(std::string_view table) override;

  private:
    std::shared_ptr<const StorageHandle> storage_;
};

}  // namespace corvanta_core::api
