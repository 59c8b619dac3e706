#pragma once

// The hot key on an X11 session: a passive key grab on the root window over the backend's own
// connection to the X server (so that it works whichever Qt platform plugin runs), read through
// a socket notifier on the GUI thread.

#include <QByteArray>
#include <QPointer>
#include <QSocketNotifier>
#include <memory>
#include <optional>

#include "system/hotkey/hotkey_backend.hpp"

struct xcb_connection_t;

namespace corvanta::desktop {

class X11HotkeyBackend final : public HotkeyBackend {
    Q_OBJECT
  public:
    // Connects to `display` ("" for the one DISPLAY names).
    [[nodiscard]] static std::expected<std::unique_ptr<X11HotkeyBackend>, GlobalHotkeyError> open(
        const QByteArray& display = {});
    ~X11HotkeyBackend() override;

    // Grabs the chord with every combination of Caps Lock and Num Lock (Mod2), so that it
    // fires whichever of them is on. When any of the grabs is refused (BadAccess: another
    // client holds it), the others are released again and the chord is `taken`.
    [[nodiscard]] std::expected<void, GlobalHotkeyError> grab(const HotkeyChord& chord) override;
    void ungrab() override;

  private:
    X11HotkeyBackend(xcb_connection_t* connection, quint32 root);
    [[nodiscard]] std::optional<quint8> keycodeFor(quint32 keysym) const;
    void ungrabKey(quint8 keycode, quint16 mask);
    void readEvents();

    struct Grab {
        quint8 keycode = 0;
        quint16 mask = 0;
    };

    xcb_connection_t* connection_;
    quint32 root_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::optional<Grab> grabbed_;
};

}  // namespace corvanta::desktop
