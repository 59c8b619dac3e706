// The connections area: the connections screens over the shared selection and the signed-in
// address.

#include "app/install/screens/connections_area.hpp"

#include <QQmlApplicationEngine>

#include "app/install/services/windows_area.hpp"
#include "appmodel/app_data_model.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

// A connections screen follows the shared selection and the signed-in address.
std::function<void(ConnectionsScreen&)> connectionsScreenFollowing(AppDataModel& model) {
    return [&model](ConnectionsScreen& screen) {
        QObject::connect(
            &model, &AppDataModel::selectedConnectionIdChanged, &screen,
            [&model, &screen] { screen.selectedConnectionChanged(model.selectedConnectionId()); });
        QObject::connect(&model, &AppDataModel::accountChanged, &screen,
                         [&screen] { screen.accountChanged(); });
    };
}

}  // namespace

ConnectionsArea::ConnectionsArea(WindowsArea& windowsArea, AppDataModel& model,
                                 std::unique_ptr<ConnectionsAppServices> services)
    : services_(std::move(services)),
      connectionsScreens_([this] { return services_->services(); },
                          connectionsScreenFollowing(model)) {
    AppControllers::of(windowsArea.engine).set(connectionsScreens_);
}

ConnectionsArea::~ConnectionsArea() = default;

}  // namespace corvanta::desktop
