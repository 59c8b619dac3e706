#pragma once

#include <QString>

namespace corvanta::desktop {

// A shortcut as this desktop writes it (QKeySequence::NativeText). Takes the portable form
// ("Ctrl+Shift+K") or the glyph form the shortcut tables use ("⌘⇧K"), with ⌘ as Ctrl, ⌥ as
// Alt, ⌃ as Meta and ⇧ as Shift; a text that names no key sequence gives an empty text.
QString shortcutText(const QString& shortcut);

}  // namespace corvanta::desktop
