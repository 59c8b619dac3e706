/*
 * Forwards the public recover_external_id to its message_text counterpart, passing an absent key
 * straight through.
 */
#include "corvanta/message_keys.hpp"

#include "message_text/message_recipients.hpp"

namespace corvanta_core {

std::optional<std::string> recover_external_id(std::optional<std::string_view> from_key) {
    return message_text::recover_external_id(from_key);
}

}  // namespace corvanta_core
