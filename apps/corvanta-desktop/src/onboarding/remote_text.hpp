#pragma once

// Texts that come from the cloud or a provider (channel and service names), made fit for one
// plain-text line: bidirectional controls removed, so a name cannot reorder the text around it,
// and line breaks and tabs turned into spaces. Markup stays as written; the screens show it as
// plain text and elide it.

#include <QString>

namespace corvanta::desktop {

[[nodiscard]] QString plainRemoteText(const QString& text);

}  // namespace corvanta::desktop
