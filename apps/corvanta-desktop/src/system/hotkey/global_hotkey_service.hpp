#pragma once

// The one system-wide chord that opens the command palette from anywhere. The service keeps
// the chord that is registered, reads the user's stored chord, renders chords as text and, on
// a press, posts "CorvantaOpenCommandPalette" on a later turn of the event loop (the shell
// brings the main window forward and shows the palette). GUI thread only.

#include <QObject>
#include <QString>
#include <expected>
#include <memory>
#include <optional>

#include "live/change_center.hpp"
#include "system/hotkey/hotkey_backend.hpp"
#include "system/hotkey/hotkey_chord.hpp"

namespace corvanta::desktop {

class GlobalHotkeyService : public QObject {
    Q_OBJECT
  public:
    // Without a backend every registration fails as `unavailable` with `unavailableReason`.
    explicit GlobalHotkeyService(std::unique_ptr<HotkeyBackend> backend,
                                 ChangeCenter& changes = ChangeCenter::shared(),
                                 QString unavailableReason = {}, QObject* parent = nullptr);
    ~GlobalHotkeyService() override;

    // The application's instance, created on first use with nothing registered: the X server
    // on an X11 session, the desktop portal's global shortcuts on a Wayland session (where a
    // session without them fails with the text that says to bind `corvanta-desktop --palette`).
    static GlobalHotkeyService& shared();

    // Drops the registered chord first, then grabs `chord`. When the grab fails (the chord is
    // taken by another application, or cannot be grabbed here) the failure is logged and kept
    // in lastError()/lastErrorText(), and the chord registered before the call is grabbed
    // again and stays active. A backend that asks asynchronously (the portal) may refuse
    // later: the chord is then dropped and the refusal becomes the last error.
    [[nodiscard]] std::expected<void, GlobalHotkeyError> registerChord(const HotkeyChord& chord);
    // Releases the registered chord; leaves the last error as it is.
    void unregister();
    // While suspended a press, even one already on its way, opens nothing (the settings'
    // recorder is listening for a new chord).
    void setDispatchSuspended(bool suspended) { dispatchSuspended_ = suspended; }
    [[nodiscard]] bool isDispatchSuspended() const { return dispatchSuspended_; }

    [[nodiscard]] const std::optional<HotkeyChord>& activeChord() const { return activeChord_; }
    // The status of the last failed registration (the X error code, -1 when there was no
    // request), 0 at start and after a success; its text, empty then.
    [[nodiscard]] int lastError() const { return lastError_; }
    [[nodiscard]] const QString& lastErrorText() const { return lastErrorText_; }

    // The chord stored in the application's settings (the default when none is stored).
    [[nodiscard]] static HotkeyChord storedChord();
    // A chord as text; a missing part is taken from the active chord, or from the default chord
    // when none is active.
    [[nodiscard]] QString displayString(std::optional<quint32> key = std::nullopt,
                                        std::optional<quint32> modifiers = std::nullopt) const;

  signals:
    // The active chord changed (registered, dropped, or put back after a failure).
    void activeChordChanged();

  private:
    void pressed();
    void backendFailed(const QString& text);

    std::unique_ptr<HotkeyBackend> backend_;
    ChangeCenter& changes_;
    QString unavailableReason_;
    std::optional<HotkeyChord> activeChord_;
    int lastError_ = 0;
    QString lastErrorText_;
    bool dispatchSuspended_ = false;
};

}  // namespace corvanta::desktop
