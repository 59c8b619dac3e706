// The intents area: the intents over the data manager, the search service and the app lock,
// on the session bus and behind a launch's quick add.

#include "app/install/services/intents_area.hpp"

#include "app/composition.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QDBusConnection>

#include "ai/search/search_service.hpp"
#include "data/activities/activity_rows.hpp"
#include "data/data_manager.hpp"
#include "keys/app_lock.hpp"
#include "log/app_log.hpp"
#include "models/calendar/calendar.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

// The service can be absent, or present with a null core; both cases count as closed. The null
// test comes first, so core() is not called through a null pointer.
bool IntentAppServices::databaseOpen() {
    return data_.localDataService() != nullptr && data_.localDataService()->core() != nullptr;
}

bool IntentAppServices::appLocked() {
    return appLock_.isLocked();
}

QList<Activity> IntentAppServices::activities() {
    return data_.activities();
}

// The row operation reports the stored row or nothing, and the caller hears just whether there was
// one. The callback is moved into the lambda, so it stays valid after this call returns.
void IntentAppServices::saveActivity(const Activity& activity, std::function<void(bool)> stored) {
    activityRows_.saveActivity(activity,
                               [stored = std::move(stored)](const std::optional<Activity>& row) {
                                   stored(row.has_value());
                               });
}

void IntentAppServices::snoozeActivity(const Activity& activity, Instant until) {
    activityRows_.snoozeActivity(activity, until);
}

QList<SearchResult> IntentAppServices::searchFts(const QString& query, std::uint32_t limit) {
    return search_.searchFts(query, std::nullopt, limit);
}

Calendar IntentAppServices::calendar() {
    return Calendar::current();
}

// A default-constructed QLocale is the application's default locale: the one given to
// QLocale::setDefault, else the system's.
QLocale IntentAppServices::locale() {
    return QLocale();
}

// The members are built in declaration order: services_ first, as intents_ takes it in four roles,
// then the bus object over intents_. Moving these declarations in the header would hand out
// objects not yet constructed.
IntentsArea::IntentsArea(DataArea& dataArea, WindowsArea& windowsArea, SingleInstance* instance)
    : services_(dataArea.data, *dataArea.activityRows, dataArea.search, *windowsArea.appLock),
      intents_({.gate = services_,
                .activities = services_,
                .search = services_,
                .region = services_,
                .openCommandPalette = [] { postOpenCommandPalette(); },
                .now = appWallClock}),
      intentsBus_(intents_),
      quickAddAnswer([this](const QString& text,
                            std::function<void(SingleInstance::Answer)> answered) {
          intents_.quickAdd(
              text, [answered = std::move(answered)](std::expected<QString, IntentFailure> added) {
                  // The flag is true for a failure: an added activity gives its sentence with
                  // false, an IntentFailure gives its description with true.
                  answered(added ? SingleInstance::Answer{*added, false}
                                 : SingleInstance::Answer{added.error().description, true});
              });
      }) {
    // A failed registration is logged and construction goes on, so the command line's quick add
    // still works without the bus object.
    if (!intentsBus_.registerOn(QDBusConnection::sessionBus())) {
        appLog("[CorvantaApp] The intents are not on the session bus: " +
               QDBusConnection::sessionBus().lastError().message());
    }
    if (instance != nullptr) {
        instance->setAnswerer([quickAddAnswer = quickAddAnswer](
                                  const SingleInstance::Request& request,
                                  SingleInstance::Reply reply) {
            // Other actions are answered at once with no value; a quick add's reply comes from the
            // callback below.
            if (request.action != SingleInstance::Request::Action::quickAdd) {
                reply(std::nullopt);
                return;
            }
            quickAddAnswer(request.text, [reply = std::move(reply)](SingleInstance::Answer answer) {
                reply(std::move(answer));
            });
        });
    }
}

IntentsArea::~IntentsArea() = default;

}  // namespace corvanta::desktop
