#pragma once

// The global hot key's chord: a Qt key code with Qt modifier bits, its stored form in the user
// settings, its display text, and its translation to and from an X11 key symbol with a modifier
// mask.

#include <QSettings>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace corvanta::desktop {

// One key with the modifiers held with it. `key` is a Qt::Key value; `modifiers` holds only
// the four bits hotkeyModifiers() keeps.
struct HotkeyChord {
    quint32 key = 0;
    quint32 modifiers = 0;

    friend bool operator==(const HotkeyChord&, const HotkeyChord&) = default;
};

// The settings keys of the user's chord, written together and removed together.
inline constexpr auto kGlobalHotkeyKeyCodeKey = "globalHotkeyKeyCode";
inline constexpr auto kGlobalHotkeyModifiersKey = "globalHotkeyModifiers";

// Meta+Ctrl+M (Meta is the Super key).
HotkeyChord defaultHotkeyChord();

// The user's chord: the default when either key is absent, does not read as an integer in the
// unsigned 32-bit range, or the modifiers are 0 (the key is then replaced too).
HotkeyChord storedHotkeyChord(const QSettings& settings);
// Writes both keys (the settings' recorder does so only after the chord registered).
void storeHotkeyChord(QSettings& settings, const HotkeyChord& chord);
// Removes both keys: the default chord applies again.
void removeStoredHotkeyChord(QSettings& settings);

// Control, Alt, Shift and Meta of a key event's modifiers; keypad and group switch are
// dropped. 0 means the event carried no usable modifier.
quint32 hotkeyModifiers(Qt::KeyboardModifiers flags);

// The key's label: "A" to "Z", "0" to "9", "Space", "Return", "F1" to "F35"; any other key "0x"
// and its code in upper-case hexadecimal ("0x1000000" for Escape).
QString hotkeyKeyName(quint32 key);

// The chord as Qt writes key sequences here: the modifiers in the order Meta, Ctrl, Alt, Shift,
// then the key name, joined by "+" ("Meta+Ctrl+M"); without modifiers the key name alone.
QString hotkeyDisplayString(const HotkeyChord& chord);

// The X11 key symbol of a key the hot key can use (the keys hotkeyKeyName() names), or none.
std::optional<quint32> x11KeysymForQtKey(quint32 key);
// The X11 modifier mask of Qt modifier bits: Shift, Control, Mod1 (Alt), Mod4 (Super).
quint16 x11ModifierMask(quint32 modifiers);
// The Qt modifier bits of an X11 key event's state; the lock bits (Caps Lock, Num Lock on
// Mod2) and the pointer buttons are ignored.
quint32 qtModifiersForX11State(quint16 state);

}  // namespace corvanta::desktop
