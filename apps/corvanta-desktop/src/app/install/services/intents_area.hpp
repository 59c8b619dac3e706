#pragma once

// The intents on the session bus and behind the command line's quick add.

#include <QString>
#include <functional>

#include "shell/single_instance.hpp"
#include "system/intents/corvanta_intents.hpp"
#include "system/intents/intents_bus.hpp"

namespace corvanta::desktop {

class ActivityRows;
class AppLockController;
class DataArea;
class DataManager;
class SearchService;
class WindowsArea;

// The intents' side of the application: the data manager's database and activities, the app
// lock, the search service's keyword search, the current calendar and locale.
class IntentAppServices final : public IntentGate,
                                public IntentActivityStore,
                                public IntentSearch,
                                public IntentRegion {
  public:
    IntentAppServices(DataManager& data, ActivityRows& activityRows, SearchService& search,
                      AppLockController& appLock)
        : data_(data), activityRows_(activityRows), search_(search), appLock_(appLock) {}

    bool databaseOpen() override;
    bool appLocked() override;
    QList<Activity> activities() override;
    void saveActivity(const Activity& activity, std::function<void(bool)> stored) override;
    void snoozeActivity(const Activity& activity, Instant until) override;
    QList<SearchResult> searchFts(const QString& query, std::uint32_t limit) override;
    Calendar calendar() override;
    QLocale locale() override;

  private:
    DataManager& data_;
    ActivityRows& activityRows_;
    SearchService& search_;
    AppLockController& appLock_;
};

class IntentsArea {
  public:
    // A later launch's quick add is answered through `instance` (none when null).
    IntentsArea(DataArea& dataArea, WindowsArea& windowsArea, SingleInstance* instance);
    ~IntentsArea();
    IntentsArea(const IntentsArea&) = delete;
    IntentsArea& operator=(const IntentsArea&) = delete;

  private:
    IntentAppServices services_;
    // The intents: on the session bus as "app.corvanta.Intents" and behind the command line's
    // quick add. Reads answer only while the app lock is not engaged.
    const CorvantaIntents intents_;
    IntentsBusObject intentsBus_;

  public:
    // A quick add's sentence, and whether it failed.
    const SingleInstance::QuickAddAnswer quickAddAnswer;
};

}  // namespace corvanta::desktop
