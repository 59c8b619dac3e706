#pragma once

// The Message-ID at the root of a message's conversation, from its stored headers.

#include <QString>
#include <optional>

#include "models/message.hpp"

namespace corvanta::desktop {

// The first identifier of "references", else of "in_reply_to", else "message_id" or
// "internet_message_id"; each only when it is a text with a non-blank first piece.
std::optional<QString> rfcThreadRoot(const Message& message);

}  // namespace corvanta::desktop
