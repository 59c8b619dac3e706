#pragma once

// Who sends the user mail: one aggregate per sender over the last 90 days, and the unsubscribe
// target a sender's newest live message offers.

#include <cstdint>
#include <optional>
#include <string>

namespace corvanta_core {

struct SenderStat {
    // The bare lower-cased address: the aggregation key.
    std::string email;
    // The display name the mail carried, else the address.
    std::string name;
    std::uint32_t total = 0;
    std::uint32_t unread = 0;
    // Latest arrival, epoch seconds.
    double last_at = 0;
    // The user wrote in a conversation this sender also wrote in, within the window.
    bool replied = false;
    // A live message of the window carries a non-blank List-Unsubscribe header.
    bool has_unsubscribe = false;

    friend bool operator==(const SenderStat&, const SenderStat&) = default;
};

struct SenderUnsubscribeTarget {
    std::optional<std::string> one_click_url;
    std::optional<std::string> mailto_to;
    std::optional<std::string> mailto_subject;
    std::optional<std::string> mailto_body;
    std::optional<std::string> browse_url;
    // The channel of the message the target came from.
    std::string channel_id;

    friend bool operator==(const SenderUnsubscribeTarget&,
                           const SenderUnsubscribeTarget&) = default;
};

}  // namespace corvanta_core
