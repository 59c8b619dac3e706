// The stored conversation behind a message or an activity's conversation resource.

#include <vector>

#include "records/thread_reference_metadata.hpp"
#include "store/conversions/conversion_support.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

// Goes from the message to its thread ids and from the first of them to the thread row. A step
// that fails or finds nothing ends in std::nullopt, and nothing is logged.
std::optional<Thread> LocalDataService::thread(const QUuid& forMessageId) {
    if (!core_) {
        return std::nullopt;
    }
    auto ids = core_->message_thread_ids({Conversions::detail::coreId(forMessageId)});
    if (!ids || ids->empty()) {
        return std::nullopt;
    }
    const auto threadId = parseUuid(ids->front());
    if (!threadId) {
        return std::nullopt;
    }
    auto row = core_->get_thread(Conversions::detail::coreId(*threadId));
    if (!row) {
        return std::nullopt;
    }
    return Conversions::appThread(*row);
}

std::optional<Thread> LocalDataService::thread(const ActivityResource& referencedBy) {
    if (referencedBy.resourceType != ActivityResource::ResourceType::thread) {
        return std::nullopt;
    }
    // The resource's own id is tried first. When it is absent, finds no row or its row does not
    // convert, control falls through to the anchor message in the metadata, so a stale id alone
    // does not lose the conversation.
    if (referencedBy.resourceId && core_) {
        if (auto row = core_->get_thread(Conversions::detail::coreId(*referencedBy.resourceId))) {
            if (auto converted = Conversions::appThread(*row)) {
                return converted;
            }
        }
    }
    const auto anchor = threadReferenceMetadata(referencedBy.metadata);
    if (!anchor) {
        return std::nullopt;
    }
    return thread(anchor->anchorMessageId);
}

}  // namespace corvanta::desktop
