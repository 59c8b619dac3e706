#pragma once

// How long the user has been away, as the desktop tells it: GNOME's idle monitor, the
// freedesktop screen saver (KDE and others), the X server's screen-saver extension, then
// logind's idle hint. The first that answers is asked first from then on; none answering is
// "cannot tell", which never counts as away. No thermal state is read on Linux (nominal), and
// low power is never reported.

#include <QDBusConnection>
#include <functional>
#include <optional>

#include "ai/search/search_service.hpp"

namespace corvanta::desktop {

class DesktopIdleSource final : public SearchIdleSource {
  public:
    struct Buses {
        QDBusConnection session;
        QDBusConnection system;
    };
    // `applicationActive`: whether one of the application's windows has the focus.
    DesktopIdleSource(Buses buses, std::function<bool()> applicationActive);

    [[nodiscard]] SearchIdleFacts idleFacts() override;
    // The seconds since the last input, from the first source that answers.
    [[nodiscard]] std::optional<double> secondsSinceLastInput();

    enum class Probe { mutter, screenSaver, xScreenSaver, logind };

  private:
    [[nodiscard]] std::optional<double> ask(Probe probe);

    Buses buses_;
    std::function<bool()> applicationActive_;
    std::optional<Probe> answering_;
};

}  // namespace corvanta::desktop
