// The messages home screens.

#include "app/composition.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSettings>

#include "appmodel/app_data_model.hpp"
#include "compose/signatures/account_tint.hpp"
#include "data/data_manager.hpp"
#include "messageshome/messages_home_screens.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

AreaScope installMessagesHomeArea(AppContext& ctx) {
    // ---- needs
    auto& data = ctx.dataArea->data;
    auto& engine = ctx.windowsArea->engine;
    auto& model = *ctx.model;

    MessagesHomeScreens messagesHomeScreens([&data, &model] {
        MessagesHomeServices s = MessagesHomeServices::overDataManager(data);
        s.navigate = [&model](const ViewState& route) { model.navigate(route); };
        s.tintColor = [](const QUuid& id) {
            QSettings settings;
            return accountTintColor(accountTint(id, settings));
        };
        return s;
    });
    AppControllers::of(engine).set(AppControllers::MessagesHomeScreens, &messagesHomeScreens);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
