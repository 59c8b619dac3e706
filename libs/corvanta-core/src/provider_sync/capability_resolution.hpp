#pragma once

// The capability configuration of a channel: the capability whose slug the channel names,
// configured for the channel's source, parsed. The orchestrator of the drain pass brings its own
// lookup with it; this one serves the operations that run outside a pass (the attachment
// context) and reads only what they need.

#include "provider_config/capability_config.hpp"
#include "store/catalogue/capability.hpp"
#include "store/catalogue/source_capability.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace corvanta_core::provider_sync {

// Finds the capability by slug, then the source capability of (source, capability), then parses
// its configuration. Errors (texts): a storage error's display text; "capability not found: "
// and the slug; "capability <slug> is not available for source <source>"; "capability <slug>
// has no configuration for source <source>"; "invalid capability configuration: " and the
// reader's error.
[[nodiscard]] std::expected<provider_config::CapabilityConfig, std::string>
resolve_capability_config(std::string_view source_id, std::string_view capability,
                          const store::CapabilityRepository& capabilities,
                          const store::SourceCapabilityRepository& source_capabilities,
                          const provider_config::ReadOptions& options = {});

}  // namespace corvanta_core::provider_sync
