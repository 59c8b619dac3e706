#pragma once

// How long the user has been away, as the desktop tells it: GNOME's idle monitor, the
// freedesktop screen saver (KDE and others), the X server's screen-saver extension, then
// logind's idle hint. The first that answers is asked first from then on; none answering is
// "cannot tell", which never counts as away. Whether the screen is locked: the freedesktop
// screen saver's (or GNOME's) active state, then logind's locked hint. Whether one of the
// application's windows is on screen (shown, not minimised), followed on the GUI thread as the
// windows change. No thermal state is read on Linux (nominal), and low power is never reported.

#include <QDBusConnection>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "ai/search/search_service.hpp"

namespace corvanta::desktop {

class DesktopIdleSource final : public SearchIdleSource {
  public:
    struct Buses {
        QDBusConnection session;
        QDBusConnection system;
    };
    // `applicationActive`: whether one of the application's windows has the focus. Made on the
    // GUI thread; the facts may be asked from any one thread.
    DesktopIdleSource(Buses buses, std::function<bool()> applicationActive);
    ~DesktopIdleSource() override;
    DesktopIdleSource(const DesktopIdleSource&) = delete;
    DesktopIdleSource& operator=(const DesktopIdleSource&) = delete;
    DesktopIdleSource(DesktopIdleSource&&) = delete;
    DesktopIdleSource& operator=(DesktopIdleSource&&) = delete;

    [[nodiscard]] SearchIdleFacts idleFacts() override;
    // The seconds since the last input, from the first source that answers.
    [[nodiscard]] std::optional<double> secondsSinceLastInput();
    // Whether the session's screen is locked; false when no source answers.
    [[nodiscard]] bool screenLocked();
    // Whether a window of the application is on screen; true without a GUI.
    [[nodiscard]] bool windowShown() const { return windowShown_->load(); }

    enum class Probe { mutter, screenSaver, xScreenSaver, logind };

  private:
    class WindowWatch;

    [[nodiscard]] std::optional<double> ask(Probe probe);

    Buses buses_;
    std::function<bool()> applicationActive_;
    std::optional<Probe> answering_;
    std::shared_ptr<std::atomic<bool>> windowShown_ = std::make_shared<std::atomic<bool>>(true);
    WindowWatch* windowWatch_ = nullptr;
};

}  // namespace corvanta::desktop
