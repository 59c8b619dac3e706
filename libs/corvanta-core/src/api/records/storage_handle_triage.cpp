// The triage log and the AI prompt overrides of the storage handle. No observers.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"

#include <utility>

namespace corvanta_core {

namespace access = api::access;

// ---- triage events ----------------------------------------------------------------------------

StorageResult<> StorageHandle::insert_triage_events(const std::vector<TriageEvent>& events) const {
    if (events.empty()) {
        return {};
    }
    // The message reads run before the writer is taken; a failed read writes nothing.
    auto normalized = impl_->triage_events.normalize(events);
    if (!normalized) {
        return std::unexpected(api::to_core_error(normalized.error()));
    }
    return api::lift(impl_->triage_events.insert_many(*normalized));
}

StorageResult<> StorageHandle::prune_triage_events(double now) const {
    return api::lift(impl_->triage_events.prune_old(now));
}

StorageResult<std::vector<TriageEvent>> StorageHandle::recent_triage_events_for_bridge(
    double since) const {
    return api::lift(impl_->triage_events.window(since));
}

// ---- AI prompt overrides ----------------------------------------------------------------------

StorageResult<std::vector<AiPrompt>> StorageHandle::list_ai_prompts() const {
    return api::lift(impl_->ai_prompts.list());
}

StorageResult<AiPrompt> StorageHandle::get_ai_prompt(std::string_view slug) const {
    return access::get(impl_->ai_prompts, slug);
}

StorageResult<> StorageHandle::upsert_ai_prompt(const AiPrompt& prompt) const {
    return access::upsert(impl_->ai_prompts, prompt);
}

StorageResult<> StorageHandle::delete_ai_prompt(std::string_view slug) const {
    return access::remove(impl_->ai_prompts, slug);
}

}  // namespace corvanta_core
