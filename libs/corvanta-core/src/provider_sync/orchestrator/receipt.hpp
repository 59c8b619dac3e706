#pragma once

// The receipt a successful send leaves in its queue row: what the provider answered and whether a
// reply landed in the conversation it was meant for. The receipt replaces the action's payload;
// the drain keeps the row "completed" for 30 days.
//
// Members, in this order: hadInReplyTo, hadReferences, providerMessageId, receiptVersion (1),
// requestedThreadId, returnedThreadId, threadingStatus ("matched", "mismatch",
// "missing_request", "missing_response", "headers_only", "unverified" or "not_applicable").
// Only a reply sent as a raw message ("send" endpoint with bodyFormat "rfc2822_raw_base64url")
// can be checked against the thread the provider returned.

#include "base/json.hpp"
#include "provider_config/capability_config.hpp"

#include <string>
#include <string_view>

namespace corvanta_core::provider_sync::orchestrator {

struct SendReceipt {
    // Compact JSON text of the receipt.
    std::string payload;
    // The provider did not confirm the requested thread ("missing_request", "missing_response",
    // "mismatch").
    bool unconfirmed = false;
};

// `payload` is the action's payload text (unreadable: every member counts as absent),
// `response` the provider's decoded answer.
[[nodiscard]] SendReceipt build_send_receipt(std::string_view payload,
                                             const provider_config::CapabilityConfig& config,
                                             const corvanta_base::json::Value& response);

}  // namespace corvanta_core::provider_sync::orchestrator
