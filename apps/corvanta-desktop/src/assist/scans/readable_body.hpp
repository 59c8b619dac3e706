#pragma once

#include <QString>

#include "models/message.hpp"

namespace corvanta::desktop {

// The readable text of a message: for an e-mail whose data is a JSON object, its non-empty
// plain-text body ("text"), else its non-empty HTML body ("html") as plain text; in every other
// case the preview.
[[nodiscard]] QString readableEmailBody(const Message& message);

}  // namespace corvanta::desktop
