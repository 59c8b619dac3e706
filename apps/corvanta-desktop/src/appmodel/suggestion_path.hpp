#pragma once

#include <QString>

namespace corvanta::desktop {

// "/suggestions/<id>/dismiss", the id percent-encoded as one path segment: ASCII letters,
// digits and !$&'()*+,-.:=@_~ stay, every other byte of its UTF-8 form becomes %XX. An id of
// "." or ".." is written as %2E segments, so it cannot name another path.
[[nodiscard]] QString suggestionDismissPath(const QString& id);

}  // namespace corvanta::desktop
