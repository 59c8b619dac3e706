#pragma once

// What grabs the global hot key's chord on this desktop: the X server (X11 sessions) or the
// desktop portal's global shortcuts (Wayland sessions that offer them).

#include <QObject>
#include <QString>
#include <expected>

#include "base/error.hpp"
#include "system/hotkey/hotkey_chord.hpp"

namespace corvanta::desktop {

// `taken`: another client holds the chord (the status is the X error code). `unsupportedKey`:
// the key has no place on this keyboard or in the hot key's key table. `unavailable`: no
// display, no portal, or the connection to it failed.
enum class GlobalHotkeyErrorKind { taken, unsupportedKey, unavailable };
corvanta_base::error::Format error_format(GlobalHotkeyErrorKind kind) noexcept;

struct GlobalHotkeyError : corvanta_base::error::Error<GlobalHotkeyErrorKind> {
    // The grab's status: the X error code, or -1 when no request was made.
    int status = -1;

    [[nodiscard]] QString text() const { return QString::fromStdString(display()); }
};

GlobalHotkeyError globalHotkeyError(GlobalHotkeyErrorKind kind, const QString& message,
                                    int status = -1);

// One chord at a time. `grab` replaces nothing: the caller releases the previous chord first.
// GUI thread only.
class HotkeyBackend : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~HotkeyBackend() override;

    [[nodiscard]] virtual std::expected<void, GlobalHotkeyError> grab(const HotkeyChord& chord) = 0;
    // Releases the chord grabbed last; nothing when none is held.
    virtual void ungrab() = 0;

  signals:
    // The grabbed chord was pressed.
    void pressed();
    // A grab that grab() accepted was refused later (backends that ask asynchronously); the
    // chord is no longer held.
    void failed(const QString& text);
};

}  // namespace corvanta::desktop
