// The labeling mode of a channel: read from the capability configuration of the channel's
// source, the way the sync engine resolves it.

#include "api/handle_impl.hpp"
#include "corvanta/storage_handle.hpp"
#include "provider_sync/capability_resolution.hpp"

namespace corvanta_core {

std::optional<std::string> StorageHandle::labeling_mode(std::string_view channel_id) const {
    auto channel = impl_->channels.get(channel_id);
    if (!channel) {
        return std::nullopt;
    }
    auto config = provider_sync::resolve_capability_config(
        channel->source_id, channel->capability, impl_->capabilities, impl_->source_capabilities);
    if (!config || !config->labeling) {
        return std::nullopt;
    }
    return config->labeling->mode;
}

}  // namespace corvanta_core
