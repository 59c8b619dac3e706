// The intents area: the intents over the data manager, the search service and the app lock,
// on the session bus and behind a launch's quick add.

#include "app/install/services/intents_area.hpp"

#include "app/composition.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QDBusConnection>

#include "ai/search/search_service.hpp"
#include "data/data_manager.hpp"
#include "keys/app_lock.hpp"
#include "log/app_log.hpp"
#include "models/calendar/calendar.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

IntentEnvironment intentEnvironmentOver(DataArea& dataArea, WindowsArea& windowsArea) {
    auto& search = dataArea.search;
    auto& data = dataArea.data;
    auto& appLock = *windowsArea.appLock;
    const auto wallClock = appWallClock;

    IntentEnvironment intentEnvironment;
    intentEnvironment.databaseOpen = [&data] {
        return data.localDataService() != nullptr && data.localDataService()->core() != nullptr;
    };
    intentEnvironment.appLocked = [&appLock] { return appLock.isLocked(); };
    intentEnvironment.activities = [&data] { return data.activities(); };
    intentEnvironment.saveActivity = [&data](const Activity& a) { return data.saveActivity(a); };
    intentEnvironment.snoozeActivity = [&data](const Activity& a, Instant until) {
        data.snoozeActivity(a, until);
    };
    intentEnvironment.searchFts = [&search](const QString& query, std::uint32_t limit) {
        return search.searchFts(query, std::nullopt, limit);
    };
    intentEnvironment.openCommandPalette = [] { postOpenCommandPalette(); };
    intentEnvironment.now = wallClock;
    intentEnvironment.calendar = [] { return Calendar::current(); };
    intentEnvironment.locale = [] { return QLocale(); };
    return intentEnvironment;
}

}  // namespace

IntentsArea::IntentsArea(DataArea& dataArea, WindowsArea& windowsArea, SingleInstance* instance)
    : intents_(intentEnvironmentOver(dataArea, windowsArea)),
      intentsBus_(intents_),
      quickAddAnswer([this](const QString& text) {
          const auto added = intents_.quickAdd(text);
          return added ? SingleInstance::Answer{*added, false}
                       : SingleInstance::Answer{added.error().description, true};
      }) {
    if (!intentsBus_.registerOn(QDBusConnection::sessionBus())) {
        appLog("[CorvantaApp] The intents are not on the session bus: " +
               QDBusConnection::sessionBus().lastError().message());
    }
    if (instance != nullptr) {
        instance->setAnswerer(
            [quickAddAnswer = quickAddAnswer](
                const SingleInstance::Request& request) -> std::optional<SingleInstance::Answer> {
                if (request.action != SingleInstance::Request::Action::quickAdd) {
                    return std::nullopt;
                }
                return quickAddAnswer(request.text);
            });
    }
}

IntentsArea::~IntentsArea() = default;

}  // namespace corvanta::desktop
