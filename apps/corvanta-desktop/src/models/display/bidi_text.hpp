#pragma once

// Text from outside (the cloud, a provider, another program over the session bus) made safe to
// show: the bidirectional controls (the Arabic letter mark, the left-to-right and right-to-left
// marks, embeddings, overrides and isolates) are removed, so that a name cannot reorder the text
// it is shown in.

#include <QString>

namespace corvanta::desktop {

// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
[[nodiscard]] constexpr bool isBidiControl(char16_t c) noexcept {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

[[nodiscard]] QString withoutBidiControls(const QString& text);

}  // namespace corvanta::desktop
