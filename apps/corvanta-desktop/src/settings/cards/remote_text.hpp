#pragma once

// Text the cloud hands over (device names, profile names, e-mail addresses) made safe to show:
// the bidirectional controls (embeddings, overrides, isolates, marks) are removed so that a
// name cannot reorder the text around it. Screens show the result as plain text, elided.

#include <QString>

namespace corvanta::desktop {

[[nodiscard]] QString withoutBidiControls(const QString& text);

}  // namespace corvanta::desktop
