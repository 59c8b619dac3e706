#pragma once

// Sender rules (table `sender_rule`): a standing decision about all mail from one address, and
// the receipt of the first successful unsubscribe request to it. One rule per address. Local to
// the device; no observers. Times are seconds since the Unix epoch.

#include <optional>
#include <string>

namespace corvanta_core {

struct SenderRule {
    std::string id;
    // The bare address the rule matches, stored lower-cased (full Unicode lower-casing); unique.
    std::string sender_email;
    // "archive", or "unsubscribe_archive" once an unsubscribe succeeded; both archive the
    // sender's mail, any other text archives nothing.
    std::string action = "archive";
    double created_at = 0;
    // The first successful unsubscribe request; kept apart from `action` so that retries and
    // relaunches never lose it.
    std::optional<double> unsubscribed_at;

    friend bool operator==(const SenderRule&, const SenderRule&) = default;
};

}  // namespace corvanta_core
