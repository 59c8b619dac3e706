// The intents on the session bus and behind the command line's quick add.

#include "app/composition.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QDBusConnection>

#include "ai/search/search_service.hpp"
#include "data/data_manager.hpp"
#include "keys/app_lock.hpp"
#include "models/calendar/calendar.hpp"
#include "shell/app_log.hpp"
#include "shell/crash_reporter.hpp"
#include "shell/single_instance.hpp"
#include "system/intents/corvanta_intents.hpp"
#include "system/intents/intents_bus.hpp"

namespace corvanta::desktop {

AreaScope installIntentsArea(AppContext& ctx) {
    // ---- needs
    auto& search = ctx.dataArea->search;
    auto& data = ctx.dataArea->data;
    auto& appLock = *ctx.windowsArea->appLock;
    const auto wallClock = appWallClock;
    SingleInstance* const instance = ctx.instance;

    // The intents: on the session bus as "app.corvanta.Intents" and behind the command line's
    // quick add. Reads answer only while the app lock is not engaged.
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
    const CorvantaIntents intents(std::move(intentEnvironment));
    IntentsBusObject intentsBus(intents);
    if (!intentsBus.registerOn(QDBusConnection::sessionBus())) {
        appLog("[CorvantaApp] The intents are not on the session bus: " +
               QDBusConnection::sessionBus().lastError().message());
    }
    const std::function<SingleInstance::Answer(const QString&)> quickAddAnswer =
        [&intents](const QString& text) {
            const auto added = intents.quickAdd(text);
            return added ? SingleInstance::Answer{*added, false}
                         : SingleInstance::Answer{added.error().description, true};
        };
    if (instance != nullptr) {
        instance->setAnswerer([quickAddAnswer](const SingleInstance::Request& request)
                                  -> std::optional<SingleInstance::Answer> {
            if (request.action != SingleInstance::Request::Action::quickAdd) {
                return std::nullopt;
            }
            return quickAddAnswer(request.text);
        });
    }

    // ---- gives
    ctx.quickAddAnswer = &quickAddAnswer;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
