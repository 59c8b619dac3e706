/*
 * Keeps a chord in Qt terms and converts it at the edges: from and to the settings, to display
 * text, and to and from X11 numbers. Reading the settings has no error result; whatever
 * storedUnsigned() turns down ends as the default chord. The key name and key symbol functions
 * share the same range tests, so a key with a readable name also has a symbol. The two mask
 * functions are inverses over the four usable modifiers.
 */
#include "system/hotkey/hotkey_chord.hpp"

#include <QStringList>
#include <array>
#include <limits>

namespace corvanta::desktop {

namespace {

// The X11 modifier bits (X.h).
constexpr quint16 kXShift = 1U << 0;
constexpr quint16 kXControl = 1U << 2;
constexpr quint16 kXMod1 = 1U << 3;
constexpr quint16 kXMod4 = 1U << 6;

constexpr quint32 kXReturn = 0xff0d;
constexpr quint32 kXF1 = 0xffbe;  // F1 to F35 follow one another, as Qt's keys do

constexpr quint32 kUsableModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

// Reads through a signed 64-bit number so that out-of-range values are still visible when checked:
// -1 and 4294967296 are turned down, where a direct 32-bit conversion could wrap them into other
// keys.
std::optional<quint32> storedUnsigned(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(QString::fromLatin1(key));
    if (!value.isValid()) {
        return std::nullopt;
    }
    // toLongLong() gives 0 for text that is no number, and 0 would pass the range test, so only
    // this flag tells the two apart.
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || number < 0 || number > std::numeric_limits<quint32>::max()) {
        return std::nullopt;
    }
    return static_cast<quint32>(number);
}

bool isLetter(quint32 key) {
    return key >= Qt::Key_A && key <= Qt::Key_Z;
}
bool isDigit(quint32 key) {
    return key >= Qt::Key_0 && key <= Qt::Key_9;
}
bool isFunctionKey(quint32 key) {
    return key >= Qt::Key_F1 && key <= Qt::Key_F35;
}

}  // namespace

HotkeyChord defaultHotkeyChord() {
    return {Qt::Key_M, Qt::ControlModifier | Qt::MetaModifier};
}

HotkeyChord storedHotkeyChord(const QSettings& settings) {
    const auto key = storedUnsigned(settings, kGlobalHotkeyKeyCodeKey);
    const auto modifiers = storedUnsigned(settings, kGlobalHotkeyModifiersKey);
    // Half a stored chord is not mixed with the default's other half: a stored K without modifiers
    // gives Meta+Ctrl+M, not Meta+Ctrl+K.
    if (!key || !modifiers || *modifiers == 0) {
        return defaultHotkeyChord();
    }
    return {*key, *modifiers};
}

void storeHotkeyChord(QSettings& settings, const HotkeyChord& chord) {
    settings.setValue(QString::fromLatin1(kGlobalHotkeyKeyCodeKey), chord.key);
    settings.setValue(QString::fromLatin1(kGlobalHotkeyModifiersKey), chord.modifiers);
}

void removeStoredHotkeyChord(QSettings& settings) {
    settings.remove(QString::fromLatin1(kGlobalHotkeyKeyCodeKey));
    settings.remove(QString::fromLatin1(kGlobalHotkeyModifiersKey));
}

quint32 hotkeyModifiers(Qt::KeyboardModifiers flags) {
    return static_cast<quint32>(flags.toInt()) & kUsableModifiers;
}

QString hotkeyKeyName(quint32 key) {
    if (isLetter(key) || isDigit(key)) {
        // Qt's codes for these keys are their ASCII codes: Key_M is 0x4D, 'M'.
        return QString(QChar(static_cast<char16_t>(key)));
    }
    if (key == Qt::Key_Space) {
        return QStringLiteral("Space");
    }
    if (key == Qt::Key_Return) {
        return QStringLiteral("Return");
    }
    if (isFunctionKey(key)) {
        return QStringLiteral("F") + QString::number(key - Qt::Key_F1 + 1);
    }
    return QStringLiteral("0x") + QString::number(key, 16).toUpper();
}

QString hotkeyDisplayString(const HotkeyChord& chord) {
    static constexpr std::array<std::pair<quint32, const char*>, 4> kOrder{{
        {Qt::MetaModifier, "Meta"},
        {Qt::ControlModifier, "Ctrl"},
        {Qt::AltModifier, "Alt"},
        {Qt::ShiftModifier, "Shift"},
    }};
    QStringList parts;
    for (const auto& [bit, name] : kOrder) {
        if ((chord.modifiers & bit) != 0) {
            parts << QString::fromLatin1(name);
        }
    }
    parts << hotkeyKeyName(chord.key);
    return parts.join(u'+');
}

std::optional<quint32> x11KeysymForQtKey(quint32 key) {
    // Letters grab by their lower-case symbol, the one a keyboard map lists first.
    if (isLetter(key)) {
        // Key_M gives 0x4D - 0x41 + 0x61 = 0x6D, the symbol of 'm'.
        return key - Qt::Key_A + u'a';
    }
    if (isDigit(key) || key == Qt::Key_Space) {
        return key;
    }
    if (key == Qt::Key_Return) {
        return kXReturn;
    }
    if (isFunctionKey(key)) {
        // Key_F5 lies 4 above Key_F1, which gives 0xFFBE + 4 = 0xFFC2.
        return key - Qt::Key_F1 + kXF1;
    }
    return std::nullopt;
}

// The default chord, Control and Meta, gives 0x04 | 0x40 = 0x44.
quint16 x11ModifierMask(quint32 modifiers) {
    quint16 mask = 0;
    if ((modifiers & Qt::ShiftModifier) != 0) {
        mask |= kXShift;
    }
    if ((modifiers & Qt::ControlModifier) != 0) {
        mask |= kXControl;
    }
    if ((modifiers & Qt::AltModifier) != 0) {
        mask |= kXMod1;
    }
    if ((modifiers & Qt::MetaModifier) != 0) {
        mask |= kXMod4;
    }
    return mask;
}

// Tests only the four known bits, so a press with Num Lock on compares equal to the same chord
// without it.
quint32 qtModifiersForX11State(quint16 state) {
    quint32 modifiers = 0;
    if ((state & kXShift) != 0) {
        modifiers |= Qt::ShiftModifier;
    }
    if ((state & kXControl) != 0) {
        modifiers |= Qt::ControlModifier;
    }
    if ((state & kXMod1) != 0) {
        modifiers |= Qt::AltModifier;
    }
    if ((state & kXMod4) != 0) {
        modifiers |= Qt::MetaModifier;
    }
    return modifiers;
}

}  // namespace corvanta::desktop
