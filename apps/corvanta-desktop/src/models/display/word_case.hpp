#pragma once

#include <QString>

namespace corvanta::desktop {

// Each blank-separated word with its first letter in upper case and the rest in lower case:
// "save draft" -> "Save Draft".
[[nodiscard]] QString capitalizedWords(const QString& text);

}  // namespace corvanta::desktop
