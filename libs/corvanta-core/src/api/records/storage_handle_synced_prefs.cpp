// The synced-preference family of the storage handle: the account's roaming settings.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"

#include <utility>

namespace corvanta_core {

namespace access = api::access;

StorageResult<std::vector<SyncedPref>> StorageHandle::list_synced_prefs(
    const SyncedPrefFilter& filter) const {
    return access::list(impl_->synced_prefs, filter);
}

StorageResult<> StorageHandle::upsert_synced_pref(const SyncedPref& pref) const {
    return access::upsert(impl_->synced_prefs, pref);
}

// The row stays as a tombstone with value null, status deleted and the caller's updated_at, so a
// list without a status filter still returns it.
StorageResult<> StorageHandle::delete_synced_pref(std::string_view namespace_, std::string_view key,
                                                  double updated_at) const {
    return api::lift(impl_->synced_prefs.soft_delete(namespace_, key, updated_at));
}

// The observer first receives the rows that match now, then a fresh list after each successful
// write. The filter narrows the rows delivered, not which writes cause a delivery.
StorageResult<Subscription> StorageHandle::observe_synced_prefs(
    SyncedPrefFilter filter, std::shared_ptr<SyncedPrefObserver> observer) const {
    return access::observe(impl_->synced_prefs, std::move(filter), std::move(observer));
}

}  // namespace corvanta_core
