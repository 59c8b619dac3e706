#include "ui/app_controllers.hpp"

#include <QMetaProperty>
#include <QQmlEngine>

namespace corvanta::desktop {

namespace {

using Notify = void (AppControllers::*)();
// In the order of AppControllers::Controller.
constexpr std::array<Notify, AppControllers::Count> kNotify = {
    &AppControllers::activityDetailScreensChanged,
    &AppControllers::activityListScreensChanged,
    &AppControllers::addContactSheetModelChanged,
    &AppControllers::appLockChanged,
    &AppControllers::appTimePulseChanged,
    &AppControllers::askPanelsChanged,
    &AppControllers::assistTilesChanged,
    &AppControllers::calendarScreenChanged,
    &AppControllers::chatScreenChanged,
    &AppControllers::commandPaletteChanged,
    &AppControllers::composeWindowsChanged,
    &AppControllers::connectionsScreensChanged,
    &AppControllers::contactEditorChanged,
    &AppControllers::contactsScreenChanged,
    &AppControllers::inboxScreensChanged,
    &AppControllers::insightsModelChanged,
    &AppControllers::mainViewChanged,
    &AppControllers::mcpServerChanged,
    &AppControllers::menuCommandsChanged,
    &AppControllers::messagesHomeScreensChanged,
    &AppControllers::newEventSheetChanged,
    &AppControllers::onboardingScreensChanged,
    &AppControllers::outboxScreensChanged,
    &AppControllers::savedViewStoreChanged,
    &AppControllers::settingsControllerChanged,
    &AppControllers::settingsPagesChanged,
    &AppControllers::sidebarSyncStatusChanged,
    &AppControllers::startupControllerChanged,
    &AppControllers::threadDetailScreensChanged,
    &AppControllers::timePulseChanged,
    &AppControllers::todayActionsChanged,
    &AppControllers::todayDigestChanged,
    &AppControllers::todayReviewSheetChanged,
    &AppControllers::todayScreensChanged,
    &AppControllers::windowManagerChanged,
    &AppControllers::workspaceActivityTimerChanged,
    &AppControllers::workspaceControllerChanged,
    &AppControllers::workspaceSidebarChanged,
    &AppControllers::workspaceUpdateBannerChanged,
};

}  // namespace

AppControllers::AppControllers(QObject* parent) : QObject(parent) {}

AppControllers* AppControllers::create(QQmlEngine* engine, QJSEngine*) {
    AppControllers* controllers = &of(*engine);
    // The engine's child: QML does not own it, so that the areas can set it before any screen
    // loads and after the last one went.
    QJSEngine::setObjectOwnership(controllers, QJSEngine::CppOwnership);
    return controllers;
}

AppControllers& AppControllers::of(QQmlEngine& engine) {
    auto* controllers = engine.findChild<AppControllers*>(QString(), Qt::FindDirectChildrenOnly);
    return controllers != nullptr ? *controllers : *new AppControllers(&engine);
}

void AppControllers::set(Controller controller, QObject* object) {
    QObject*& slot = objects_.at(controller);
    if (slot == object) {
        return;
    }
    slot = object;
    emit(this->*kNotify.at(controller))();
}

void AppControllers::clear(std::span<const Controller> controllers) {
    for (const Controller controller : controllers) {
        set(controller, nullptr);
    }
}

QStringList AppControllers::unset() const {
    QStringList names;
    const QMetaObject& meta = staticMetaObject;
    for (std::size_t i = 0; i < Count; ++i) {
        if (objects_.at(i) == nullptr) {
            names << QString::fromLatin1(meta.property(meta.propertyOffset() + int(i)).name());
        }
    }
    return names;
}

}  // namespace corvanta::desktop
