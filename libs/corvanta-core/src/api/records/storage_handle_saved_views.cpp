// The saved-view family of the storage handle: the user's saved inbox views. No observers.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta_core {

StorageResult<std::vector<SavedView>> StorageHandle::list_saved_views() const {
    return api::lift(impl_->saved_views.list());
}

StorageResult<> StorageHandle::upsert_saved_view(const SavedView& view) const {
    return api::access::upsert(impl_->saved_views, view);
}

StorageResult<> StorageHandle::delete_saved_view(std::string_view id) const {
    return api::access::remove(impl_->saved_views, id);
}

}  // namespace corvanta_core
