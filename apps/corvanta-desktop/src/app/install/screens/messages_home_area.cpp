// The messages home area: a fresh screen's services over the data manager and the app model.

#include "app/install/screens/messages_home_area.hpp"

#include <QQmlApplicationEngine>
#include <QSettings>

#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"
#include "appmodel/app_data_model.hpp"
#include "compose/signatures/account_tint.hpp"
#include "data/data_manager.hpp"
#include "data/message_rows.hpp"
#include "data/outbox_rows.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

// The screens' factory hands out a reference to sources_, which the header declares first so that
// it is built before the screens and destroyed after them. The model is captured by reference and
// must outlive this area.
MessagesHomeArea::MessagesHomeArea(DataArea& dataArea, WindowsArea& windowsArea,
                                   AppDataModel& model)
    : sources_(dataArea.data, *dataArea.messageRows, *dataArea.outboxRows),
      messagesHomeScreens_([this, &model] {
          return MessagesHomeServices{sources_,
                                      [&model](const ViewState& route) { model.navigate(route); },
                                      [](const QUuid& id) {
                                          // The tint is looked up at each call through a
                                          // short-lived QSettings, not fixed when the screen's
                                          // services are made.
                                          QSettings settings;
                                          return accountTintColor(accountTint(id, settings));
                                      }};
      }) {
    AppControllers::of(windowsArea.engine).set(messagesHomeScreens_);
}

MessagesHomeArea::~MessagesHomeArea() = default;

}  // namespace corvanta::desktop
