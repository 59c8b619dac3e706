/*
 * Rewrites a shortcut in the desktop's native notation. shortcutText first tries
 * shortcutFromGlyphs, which translates leading modifier glyphs and the key after them into Qt's
 * portable names; an empty answer means the text is parsed as portable already. QKeySequence then
 * does both the parsing and the native formatting.
 */
#include "ui/shortcut_text.hpp"

#include <QKeySequence>
#include <QStringList>

namespace corvanta::desktop {
namespace {

struct ShortcutGlyph {
    char16_t glyph;
    const char* name;
};

// The names must be the ones QKeySequence reads in PortableText, since the joined result is parsed
// in that format.
constexpr ShortcutGlyph kShortcutModifiers[] = {
    {u'⌘', "Ctrl"}, {u'⌥', "Alt"}, {u'⌃', "Meta"}, {u'⇧', "Shift"}};

constexpr ShortcutGlyph kShortcutKeys[] = {
    {u'↩', "Return"}, {u'⌫', "Backspace"}, {u'⌦', "Del"},  {u'⎋', "Esc"},   {u'⇥', "Tab"},
    {u'↑', "Up"},     {u'↓', "Down"},      {u'←', "Left"}, {u'→', "Right"}, {u' ', "Space"}};

// "⌘⇧K" as "Ctrl+Shift+K"; none when the text holds no glyph modifier.
QString shortcutFromGlyphs(const QString& text) {
    QStringList parts;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const auto* it = std::find_if(std::begin(kShortcutModifiers), std::end(kShortcutModifiers),
                                      [&](const ShortcutGlyph& g) { return g.glyph == text[i]; });
        if (it == std::end(kShortcutModifiers)) {
            break;
        }
        parts << QString::fromLatin1(it->name);
    }
    if (parts.isEmpty()) {
        return {};
    }
    const QString key = text.mid(i);
    // One character is a key glyph or a plain key: "⌘↩" gives "Ctrl+Return" and "⌘k" gives
    // "Ctrl+K". Longer names pass unchanged, so "⌘F5" gives "Ctrl+F5".
    if (key.size() == 1) {
        const auto* it = std::find_if(std::begin(kShortcutKeys), std::end(kShortcutKeys),
                                      [&](const ShortcutGlyph& g) { return g.glyph == key[0]; });
        parts << (it != std::end(kShortcutKeys) ? QString::fromLatin1(it->name) : key.toUpper());
    } else {
        parts << key;
    }
    return parts.join(u'+');
}

}  // namespace

QString shortcutText(const QString& shortcut) {
    const QString glyphs = shortcutFromGlyphs(shortcut);
    const QKeySequence sequence =
        QKeySequence::fromString(glyphs.isEmpty() ? shortcut : glyphs, QKeySequence::PortableText);
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) {
        return {};
    }
    return sequence.toString(QKeySequence::NativeText);
}

}  // namespace corvanta::desktop
