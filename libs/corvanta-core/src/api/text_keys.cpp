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

}  // namespace corvanta_core
