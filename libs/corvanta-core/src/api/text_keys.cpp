#include "corvanta/text_keys.hpp"

#include "message_text/channel_normalization.hpp"
#include "message_text/message_recipients.hpp"

namespace corvanta_core {

std::optional<std::string> canonical_email(std::optional<std::string_view> raw) {
    return message_text::canonical_email(raw);
}

std::string extract_name(std::string_view raw) {
    return message_text::extract_name(raw);
}

std::optional<std::string> canonical_phone(std::optional<std::string_view> raw) {
    return message_text::canonical_phone(raw);
}

bool is_valid_email(std::optional<std::string_view> raw) {
    return message_text::is_valid_email(raw);
}

bool is_valid_phone(std::optional<std::string_view> raw) {
    return message_text::is_valid_phone(raw);
}

bool is_completed_report(std::string_view title) {
    return message_text::is_completed_report(title);
}

}  // namespace corvanta_core
