#pragma once

#include <cstdint>
#include <memory>

#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop {

class LocalDataService;

// The account database that a piece of work was started for: the storage generation of its
// open (`LocalDataService::storageOpenCount()`, which every open bumps, a reset's reopen
// included) and the handle of that open, held weakly and compared by owner. Work that may
// finish after an account change writes or answers only while the service still holds that
// very open. A raw address is never compared (the next account's handle may be built where
// the last one was), and no strong reference is kept while the work waits: a reset or a
// forced wipe must find the handle gone once the service has let go of it.
class AccountFence {
  public:
    // A fence of no open database: it holds nothing.
    AccountFence() = default;

    // The open database of `service`, or an empty fence when none is open (or no service is
    // given). Call where the service is used: on the database queue.
    [[nodiscard]] static AccountFence capture(const LocalDataService* service);
    [[nodiscard]] static AccountFence of(
        std::int64_t generation, const std::shared_ptr<corvanta_core::StorageHandle>& handle);

    // Whether it was taken while a database was open.
    [[nodiscard]] bool isSet() const { return set_; }

    // The service's handle while it is still the captured open, else null. Call on the
    // database queue, and let go of the handle before the block ends.
    [[nodiscard]] std::shared_ptr<corvanta_core::StorageHandle> lock(
        const LocalDataService* service) const;
    [[nodiscard]] bool holds(const LocalDataService* service) const {
        return lock(service) != nullptr;
    }
    // For a write: whether it may go into the service's open database, which is when that is
    // still the captured open, or when no open was known as the fence was taken (work asked
    // before the account's open was reported). Call on the database queue.
    [[nodiscard]] bool admitsWrite(const LocalDataService* service) const {
        return !set_ || holds(service);
    }
    // Whether both were taken of the same open. On any thread: neither touches a service.
    [[nodiscard]] bool sameOpenAs(const AccountFence& other) const {
        return set_ && other.set_ && generation_ == other.generation_ &&
               !handle_.owner_before(other.handle_) && !other.handle_.owner_before(handle_);
    }
    // Whether `handle`, opened as `generation`, is the captured open: the same generation and
    // the same owner.
    [[nodiscard]] bool matches(std::int64_t generation,
                               const std::shared_ptr<corvanta_core::StorageHandle>& handle) const;

    // The captured handle, weakly; for the services started over the open.
    [[nodiscard]] const std::weak_ptr<corvanta_core::StorageHandle>& handle() const {
        return handle_;
    }

  private:
    bool set_ = false;
    std::int64_t generation_ = 0;
    std::weak_ptr<corvanta_core::StorageHandle> handle_;
};

}  // namespace corvanta::desktop
