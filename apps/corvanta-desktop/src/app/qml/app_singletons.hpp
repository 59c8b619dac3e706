#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQmlEngine>

#include "account/app_time_pulse.hpp"
#include "activities/activity_list_controller.hpp"
#include "activities/activity_timer.hpp"
#include "activitydetail/activity_detail_screens.hpp"
#include "ai/screens/chat_screen.hpp"
#include "ai/screens/insights_model.hpp"
#include "assist/tiles/assist_tile_controller.hpp"
#include "assist/ui/weekly_review_sheet_model.hpp"
#include "calendar/screen/calendar_screen_controller.hpp"
#include "calendar/screen/new_event_sheet.hpp"
#include "commands/menu_commands.hpp"
#include "compose/window/compose_window_controller.hpp"
#include "connections/connections_screen.hpp"
#include "contacts/contacts_controller.hpp"
#include "contacts/editor/add_contact_sheet.hpp"
#include "contacts/editor/contact_editor_controller.hpp"
#include "filters/saved_view_store.hpp"
#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_screens.hpp"
#include "keys/app_lock.hpp"
#include "mainview/main_view.hpp"
#include "mcp/mcp_server_service.hpp"
#include "messageshome/messages_home_screens.hpp"
#include "onboarding/onboarding_screens.hpp"
#include "outbox/outbox_screens.hpp"
#include "outbox/sync_status_view.hpp"
#include "palette/command_palette.hpp"
#include "settings/settings_controller.hpp"
#include "settings/settings_pages.hpp"
#include "shell/window_manager.hpp"
#include "startup/startup_screen.hpp"
#include "thread/thread_detail_screens.hpp"
#include "today/actions/today_card_actions.hpp"
#include "today/ask/ask_controller.hpp"
#include "today/daily_digest_card.hpp"
#include "today/today_controller.hpp"
#include "ui/app_controllers.hpp"
#include "workspace/sidebar.hpp"
#include "workspace/update_banner.hpp"
#include "workspace/workspace.hpp"

// The application's controllers in QML: module "Corvanta.App", imported as `App`, one
// singleton per controller (`App.MainView`), typed as its class. Each is the object an area
// set with AppControllers::set(); asked for before one did, it is null and the log names the
// class. A new controller is a singleton here and the area's set(). (Q_GADGET starts its line:
// the build runs moc on a header where one does.)
namespace corvanta::desktop::app_qml {

// clang-format off
struct ActivityDetailScreens : AppController<desktop::ActivityDetailScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ActivityDetailScreens) QML_SINGLETON QML_NAMED_ELEMENT(ActivityDetailScreens) };
struct ActivityListScreens : AppController<desktop::ActivityListScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ActivityListScreens) QML_SINGLETON QML_NAMED_ELEMENT(ActivityListScreens) };
struct AddContactSheetModel : AppController<desktop::AddContactSheetModel> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::AddContactSheetModel) QML_SINGLETON QML_NAMED_ELEMENT(AddContactSheetModel) };
struct AppLock : AppController<desktop::AppLockController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::AppLockController) QML_SINGLETON QML_NAMED_ELEMENT(AppLock) };
struct AskPanels : AppController<desktop::AskPanels> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::AskPanels) QML_SINGLETON QML_NAMED_ELEMENT(AskPanels) };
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
struct ConnectionsScreens : AppController<desktop::ConnectionsScreenMaker> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ConnectionsScreenMaker) QML_SINGLETON QML_NAMED_ELEMENT(ConnectionsScreens) };
struct ContactEditor : AppController<desktop::ContactEditorController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ContactEditorController) QML_SINGLETON QML_NAMED_ELEMENT(ContactEditor) };
struct ContactsScreen : AppController<desktop::ContactsController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ContactsController) QML_SINGLETON QML_NAMED_ELEMENT(ContactsScreen) };
struct InboxScreens : AppController<desktop::InboxScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::InboxScreens) QML_SINGLETON QML_NAMED_ELEMENT(InboxScreens) };
struct InsightsModel : AppController<desktop::InsightsModel> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::InsightsModel) QML_SINGLETON QML_NAMED_ELEMENT(InsightsModel) };
struct MainView : AppController<desktop::MainViewController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::MainViewController) QML_SINGLETON QML_NAMED_ELEMENT(MainView) };
struct McpServer : AppController<desktop::McpServerService> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::McpServerService) QML_SINGLETON QML_NAMED_ELEMENT(McpServer) };
struct MenuCommands : AppController<desktop::MenuCommands> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::MenuCommands) QML_SINGLETON QML_NAMED_ELEMENT(MenuCommands) };
struct MessagesHomeScreens : AppController<desktop::MessagesHomeScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::MessagesHomeScreens) QML_SINGLETON QML_NAMED_ELEMENT(MessagesHomeScreens) };
struct NewEventSheet : AppController<desktop::NewEventSheetController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::NewEventSheetController) QML_SINGLETON QML_NAMED_ELEMENT(NewEventSheet) };
struct OnboardingScreens : AppController<desktop::OnboardingScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::OnboardingScreens) QML_SINGLETON QML_NAMED_ELEMENT(OnboardingScreens) };
struct OutboxScreens : AppController<desktop::OutboxScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::OutboxScreens) QML_SINGLETON QML_NAMED_ELEMENT(OutboxScreens) };
struct SavedViewStore : AppController<desktop::SavedViewStore> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SavedViewStore) QML_SINGLETON QML_NAMED_ELEMENT(SavedViewStore) };
struct SettingsController : AppController<desktop::SettingsController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SettingsController) QML_SINGLETON QML_NAMED_ELEMENT(SettingsController) };
struct SettingsPages : AppController<desktop::SettingsPages> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SettingsPages) QML_SINGLETON QML_NAMED_ELEMENT(SettingsPages) };
struct SidebarSyncStatus : AppController<desktop::SyncStatusView> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SyncStatusView) QML_SINGLETON QML_NAMED_ELEMENT(SidebarSyncStatus) };
struct StartupController : AppController<desktop::StartupScreenController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::StartupScreenController) QML_SINGLETON QML_NAMED_ELEMENT(StartupController) };
struct ThreadDetailScreens : AppController<desktop::ThreadDetailScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ThreadDetailScreens) QML_SINGLETON QML_NAMED_ELEMENT(ThreadDetailScreens) };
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

// The types of the controllers the screens are handed, for their typed properties
// (`required property App.InboxController controller`).
// clang-format off
struct InboxController {
    Q_GADGET QML_FOREIGN(corvanta::desktop::InboxController) QML_NAMED_ELEMENT(InboxController) QML_UNCREATABLE("the inbox screens make it") };
// clang-format on

}  // namespace corvanta::desktop::app_qml

namespace corvanta::desktop {

// Registers "Corvanta.App" (once per process) and what its singletons' modules need.
void installAppControllers(QQmlEngine& engine);

}  // namespace corvanta::desktop
