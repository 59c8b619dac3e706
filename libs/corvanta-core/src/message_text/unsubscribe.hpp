// Reads the List-Unsubscribe (RFC 2369) and List-Unsubscribe-Post (RFC 8058) header values of a
// message into provider-neutral unsubscribe targets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::message_text {

// Every field is optional; a returned record has at least one of them.
struct UnsubscribeTargets {
    std::optional<std::string> one_click_url;   // first HTTPS target, when one-click is offered
    std::optional<std::string> mailto_to;       // address of the first usable "mailto:" target
    std::optional<std::string> mailto_subject;  // its "subject" parameter, percent-decoded
    std::optional<std::string> mailto_body;     // its "body" parameter, percent-decoded
    std::optional<std::string> browse_url;      // first HTTPS or HTTP target

    bool operator==(const UnsubscribeTargets&) const = default;
};

// None when the header holds no usable target.
[[nodiscard]] std::optional<UnsubscribeTargets> parse_list_unsubscribe(
    std::string_view list_unsubscribe, std::optional<std::string_view> list_unsubscribe_post);

}  // namespace corvanta_core::message_text
