// The AI-model family of the storage handle: the cached catalogue of on-device models. No
// observers.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta_core {

StorageResult<std::vector<AiModel>> StorageHandle::list_ai_models() const {
    return api::lift(impl_->ai_models.list());
}

StorageResult<> StorageHandle::upsert_ai_model(const AiModel& model) const {
    return api::access::upsert(impl_->ai_models, model);
}

StorageResult<> StorageHandle::delete_ai_model(std::string_view slug) const {
    return api::access::remove(impl_->ai_models, slug);
}

}  // namespace corvanta_core
