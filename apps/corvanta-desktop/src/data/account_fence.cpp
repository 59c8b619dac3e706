/*
 * Ties a piece of work to one particular open of the account database. A fence keeps that open's
 * count and a weak reference to its handle. Later, lock reads the service's present count and
 * handle and passes the handle out only if matches accepts both.
 */
#include "data/account_fence.hpp"

#include "store/local_data_service.hpp"

namespace corvanta::desktop {

AccountFence AccountFence::capture(const LocalDataService* service) {
    if (service == nullptr || !service->core()) {
        return {};
    }
    return of(LocalDataService::storageOpenCount(), service->core());
}

AccountFence AccountFence::of(std::int64_t generation,
                              const std::shared_ptr<corvanta_core::StorageHandle>& handle) {
    AccountFence fence;
    // A null handle leaves the fence unset and drops the generation, so of(7, nullptr) is as empty
    // as a default fence.
    if (handle) {
        fence.set_ = true;
        fence.generation_ = generation;
        fence.handle_ = handle;
    }
    return fence;
}

bool AccountFence::matches(std::int64_t generation,
                           const std::shared_ptr<corvanta_core::StorageHandle>& handle) const {
    // A fence taken at generation 7 refuses even the same handle once the count is 8.
    if (!set_ || !handle || generation != generation_) {
        return false;
    }
    // Same owner: neither orders before the other. A live handle shares the owner only with
    // the open it came from, whatever its address.
    return !handle_.owner_before(handle) && !handle.owner_before(handle_);
}

std::shared_ptr<corvanta_core::StorageHandle> AccountFence::lock(
    const LocalDataService* service) const {
    if (service == nullptr) {
        return nullptr;
    }
    const std::shared_ptr<corvanta_core::StorageHandle>& current = service->core();
    return matches(LocalDataService::storageOpenCount(), current) ? current : nullptr;
}

}  // namespace corvanta::desktop
