#pragma once

// The intents on the session bus and behind the command line's quick add.

#include <QString>
#include <functional>

#include "shell/single_instance.hpp"
#include "system/intents/corvanta_intents.hpp"
#include "system/intents/intents_bus.hpp"

namespace corvanta::desktop {

class DataArea;
class WindowsArea;

class IntentsArea {
  public:
    // A later launch's quick add is answered through `instance` (none when null).
    IntentsArea(DataArea& dataArea, WindowsArea& windowsArea, SingleInstance* instance);
    ~IntentsArea();
    IntentsArea(const IntentsArea&) = delete;
    IntentsArea& operator=(const IntentsArea&) = delete;

  private:
    // The intents: on the session bus as "app.corvanta.Intents" and behind the command line's
    // quick add. Reads answer only while the app lock is not engaged.
    const CorvantaIntents intents_;
    IntentsBusObject intentsBus_;

  public:
    // A quick add's sentence, and whether it failed.
    const std::function<SingleInstance::Answer(const QString&)> quickAddAnswer;
};

}  // namespace corvanta::desktop
