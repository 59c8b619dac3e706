#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQmlEngine>

#include "account/app_time_pulse.hpp"
#include "activities/activity_timer.hpp"
#include "ai/screens/chat_screen.hpp"
#include "ai/screens/insights_model.hpp"
#include "assist/tiles/assist_tile_controller.hpp"
#include "assist/ui/weekly_review_sheet_model.hpp"
#include "calendar/screen/calendar_screen_controller.hpp"
#include "calendar/screen/new_event_sheet.hpp"
#include "compose/window/compose_window_controller.hpp"
#include "contacts/contacts_controller.hpp"
#include "filters/saved_view_store.hpp"
#include "keys/app_lock.hpp"
#include "mainview/main_view.hpp"
#include "mcp/mcp_server_service.hpp"
#include "onboarding/onboarding_screens.hpp"
#include "outbox/sync_status_view.hpp"
#include "palette/command_palette.hpp"
#include "shell/window_manager.hpp"
#include "startup/startup_screen.hpp"
#include "today/actions/today_card_actions.hpp"
#include "today/daily_digest_card.hpp"
#include "today/today_controller.hpp"
#include "ui/app_controllers.hpp"
#include "workspace/sidebar.hpp"
#include "workspace/update_banner.hpp"
#include "workspace/workspace.hpp"

// The controllers the application's own windows (MainWindow.qml, SplashWindow.qml) read: module
// "Corvanta.App", imported as `App`, one singleton per controller (`App.MainView`), typed as its
// class. Each is the object an area set with AppControllers::set(); asked for before one did, it
// is null and the log names the class. A screen's controllers are singletons of the screen's own
// module instead (inbox/inbox_singletons.hpp and the like), the only place a screen's QML finds
// them: no screen imports this module, a layer above it. A new controller is a singleton in its
// screen's module, or here when only the windows read it, and the area's set(). (Q_GADGET starts
// its line: the build runs moc on a header where one does.)
namespace corvanta::desktop::app_qml {

// clang-format off
struct AppLock : AppController<desktop::AppLockController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::AppLockController) QML_SINGLETON QML_NAMED_ELEMENT(AppLock) };
struct AssistTiles : AppController<desktop::AssistTileController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::AssistTileController) QML_SINGLETON QML_NAMED_ELEMENT(AssistTiles) };
struct CalendarScreen : AppController<desktop::CalendarScreenController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::CalendarScreenController) QML_SINGLETON QML_NAMED_ELEMENT(CalendarScreen) };
struct ChatScreen : AppController<desktop::ChatScreen> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ChatScreen) QML_SINGLETON QML_NAMED_ELEMENT(ChatScreen) };
struct CommandPalette : AppController<desktop::CommandPaletteController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::CommandPaletteController) QML_SINGLETON QML_NAMED_ELEMENT(CommandPalette) };
struct ComposeWindows : AppController<desktop::ComposeWindows> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ComposeWindows) QML_SINGLETON QML_NAMED_ELEMENT(ComposeWindows) };
struct ContactsScreen : AppController<desktop::ContactsController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ContactsController) QML_SINGLETON QML_NAMED_ELEMENT(ContactsScreen) };
struct InsightsModel : AppController<desktop::InsightsModel> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::InsightsModel) QML_SINGLETON QML_NAMED_ELEMENT(InsightsModel) };
struct MainView : AppController<desktop::MainViewController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::MainViewController) QML_SINGLETON QML_NAMED_ELEMENT(MainView) };
struct McpServer : AppController<desktop::McpServerService> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::McpServerService) QML_SINGLETON QML_NAMED_ELEMENT(McpServer) };
struct NewEventSheet : AppController<desktop::NewEventSheetController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::NewEventSheetController) QML_SINGLETON QML_NAMED_ELEMENT(NewEventSheet) };
struct OnboardingScreens : AppController<desktop::OnboardingScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::OnboardingScreens) QML_SINGLETON QML_NAMED_ELEMENT(OnboardingScreens) };
struct SavedViewStore : AppController<desktop::SavedViewStore> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SavedViewStore) QML_SINGLETON QML_NAMED_ELEMENT(SavedViewStore) };
struct SidebarSyncStatus : AppController<desktop::SyncStatusView> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SyncStatusView) QML_SINGLETON QML_NAMED_ELEMENT(SidebarSyncStatus) };
struct StartupController : AppController<desktop::StartupScreenController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::StartupScreenController) QML_SINGLETON QML_NAMED_ELEMENT(StartupController) };
struct TimePulse : AppController<desktop::AppTimePulse> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::AppTimePulse) QML_SINGLETON QML_NAMED_ELEMENT(TimePulse) };
struct TodayActions : AppController<desktop::TodayCardActions> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::TodayCardActions) QML_SINGLETON QML_NAMED_ELEMENT(TodayActions) };
struct TodayDigest : AppController<desktop::DailyDigestCardModel> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::DailyDigestCardModel) QML_SINGLETON QML_NAMED_ELEMENT(TodayDigest) };
struct TodayReviewSheet : AppController<desktop::WeeklyReviewSheetModel> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::WeeklyReviewSheetModel) QML_SINGLETON QML_NAMED_ELEMENT(TodayReviewSheet) };
struct TodayScreens : AppController<desktop::TodayScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::TodayScreens) QML_SINGLETON QML_NAMED_ELEMENT(TodayScreens) };
struct WindowManager : AppController<desktop::WindowManager> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::WindowManager) QML_SINGLETON QML_NAMED_ELEMENT(WindowManager) };
struct WorkspaceActivityTimer : AppController<desktop::ActivityTimerController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ActivityTimerController) QML_SINGLETON QML_NAMED_ELEMENT(WorkspaceActivityTimer) };
struct WorkspaceController : AppController<desktop::Workspace> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::Workspace) QML_SINGLETON QML_NAMED_ELEMENT(WorkspaceController) };
struct WorkspaceSidebar : AppController<desktop::Sidebar> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::Sidebar) QML_SINGLETON QML_NAMED_ELEMENT(WorkspaceSidebar) };
struct WorkspaceUpdateBanner : AppController<desktop::UpdateBanner> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::UpdateBanner) QML_SINGLETON QML_NAMED_ELEMENT(WorkspaceUpdateBanner) };
// clang-format on

}  // namespace corvanta::desktop::app_qml

namespace corvanta::desktop {

// Registers "Corvanta.App" (once per process) and what its singletons' modules need.
void installAppControllers(QQmlEngine& engine);

}  // namespace corvanta::desktop
