#pragma once

// The end of start-up: the windows follow the start-up phase, this launch's URL and command
// line are acted on, and the session-bus name is taken last.

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "shell/single_instance.hpp"

namespace corvanta::desktop {

class AppDataModel;
class RouterArea;
class WindowsArea;

class LaunchArea {
  public:
    // Acts on this launch's `url` and command line (`launch`), a quick add through
    // `quickAddAnswer`, while `alive` exists.
    LaunchArea(WindowsArea& windowsArea, RouterArea& routerArea, AppDataModel& model,
               const SingleInstance::QuickAddAnswer& quickAddAnswer, const std::optional<QUrl>& url,
               const SingleInstance::Request& launch, QObject& alive);
    ~LaunchArea();
    LaunchArea(const LaunchArea&) = delete;
    LaunchArea& operator=(const LaunchArea&) = delete;
};

}  // namespace corvanta::desktop
