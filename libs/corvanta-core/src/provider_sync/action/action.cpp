#include "provider_sync/action/action.hpp"

namespace corvanta_core::provider_action {

namespace error = corvanta_base::error;

error::Format error_format(ActionErrorKind kind) noexcept {
    switch (kind) {
        case ActionErrorKind::NoApiBlock:
            return error::prefixed("capability config has no api block");
        case ActionErrorKind::Transform:
            return error::prefixed("outbound transform failed: ");
        case ActionErrorKind::InvalidPayload:
            return error::prefixed("invalid action payload: ");
        case ActionErrorKind::NoAction:
        case ActionErrorKind::NoEndpoint:
        case ActionErrorKind::NoTransformation:
        case ActionErrorKind::Unsupported:
        case ActionErrorKind::Provider:
            break;
    }
    return error::kPlain;
}

std::string ActionError::display() const {
    switch (kind) {
        case ActionErrorKind::NoAction:
            return "no action '" + message + "' in capability config";
        case ActionErrorKind::NoEndpoint:
            return "no endpoint '" + message + "' in capability config";
        case ActionErrorKind::NoTransformation:
            return "no transformation '" + message + "' in capability config";
        case ActionErrorKind::Unsupported:
            return "action '" + message + "' not yet supported in the core";
        default:
            return Error::display();
    }
}

// Placeholder until the write-back lands: every action is unsupported.
std::expected<corvanta_base::json::Value, ActionError> execute_action(
    const ActionQueueEntry& entry, const provider_config::CapabilityConfig& /*config*/,
    std::string_view /*sender*/, corvanta_base::rfc3339::UnixTime /*now*/,
    const provider_http::ProviderRequests& /*client*/) {
    return std::unexpected(ActionError{{ActionErrorKind::Unsupported, entry.action_type, {}}});
}

}  // namespace corvanta_core::provider_action
