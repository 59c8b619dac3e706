#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <array>
#include <cstddef>
#include <span>

namespace corvanta::desktop {

// The application's controllers as QML reaches them: the singleton `Controllers` of
// "Corvanta.Ui", one per engine, a property per controller. Each is null until the area that
// makes it sets it, and the application sets the screens' ones null again before those objects
// go at shutdown. A screen names the one it uses (`Controllers.mainView`), so that a controller
// no area set fails at start-up (`unset()`) or as a type error where it is used, never as a
// screen quietly missing.
class AppControllers : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Controllers)
    QML_SINGLETON

    Q_PROPERTY(QObject* activityDetailScreens READ activityDetailScreens NOTIFY
                   activityDetailScreensChanged)
    Q_PROPERTY(
        QObject* activityListScreens READ activityListScreens NOTIFY activityListScreensChanged)
    Q_PROPERTY(
        QObject* addContactSheetModel READ addContactSheetModel NOTIFY addContactSheetModelChanged)
    Q_PROPERTY(QObject* appLock READ appLock NOTIFY appLockChanged)
    Q_PROPERTY(QObject* appTimePulse READ appTimePulse NOTIFY appTimePulseChanged)
    Q_PROPERTY(QObject* askPanels READ askPanels NOTIFY askPanelsChanged)
    Q_PROPERTY(QObject* assistTiles READ assistTiles NOTIFY assistTilesChanged)
    Q_PROPERTY(QObject* calendarScreen READ calendarScreen NOTIFY calendarScreenChanged)
    Q_PROPERTY(QObject* chatScreen READ chatScreen NOTIFY chatScreenChanged)
    Q_PROPERTY(QObject* commandPalette READ commandPalette NOTIFY commandPaletteChanged)
    Q_PROPERTY(QObject* composeWindows READ composeWindows NOTIFY composeWindowsChanged)
    Q_PROPERTY(QObject* connectionsScreens READ connectionsScreens NOTIFY connectionsScreensChanged)
    Q_PROPERTY(QObject* contactEditor READ contactEditor NOTIFY contactEditorChanged)
    Q_PROPERTY(QObject* contactsScreen READ contactsScreen NOTIFY contactsScreenChanged)
    Q_PROPERTY(QObject* inboxScreens READ inboxScreens NOTIFY inboxScreensChanged)
    Q_PROPERTY(QObject* insightsModel READ insightsModel NOTIFY insightsModelChanged)
    Q_PROPERTY(QObject* mainView READ mainView NOTIFY mainViewChanged)
    Q_PROPERTY(QObject* mcpServer READ mcpServer NOTIFY mcpServerChanged)
    Q_PROPERTY(QObject* menuCommands READ menuCommands NOTIFY menuCommandsChanged)
    Q_PROPERTY(
        QObject* messagesHomeScreens READ messagesHomeScreens NOTIFY messagesHomeScreensChanged)
    Q_PROPERTY(QObject* newEventSheet READ newEventSheet NOTIFY newEventSheetChanged)
    Q_PROPERTY(QObject* onboardingScreens READ onboardingScreens NOTIFY onboardingScreensChanged)
    Q_PROPERTY(QObject* outboxScreens READ outboxScreens NOTIFY outboxScreensChanged)
    Q_PROPERTY(QObject* savedViewStore READ savedViewStore NOTIFY savedViewStoreChanged)
    Q_PROPERTY(QObject* settingsController READ settingsController NOTIFY settingsControllerChanged)
    Q_PROPERTY(QObject* settingsPages READ settingsPages NOTIFY settingsPagesChanged)
    Q_PROPERTY(QObject* sidebarSyncStatus READ sidebarSyncStatus NOTIFY sidebarSyncStatusChanged)
    Q_PROPERTY(QObject* startupController READ startupController NOTIFY startupControllerChanged)
    Q_PROPERTY(
        QObject* threadDetailScreens READ threadDetailScreens NOTIFY threadDetailScreensChanged)
    Q_PROPERTY(QObject* timePulse READ timePulse NOTIFY timePulseChanged)
    Q_PROPERTY(QObject* todayActions READ todayActions NOTIFY todayActionsChanged)
    Q_PROPERTY(QObject* todayDigest READ todayDigest NOTIFY todayDigestChanged)
    Q_PROPERTY(QObject* todayReviewSheet READ todayReviewSheet NOTIFY todayReviewSheetChanged)
    Q_PROPERTY(QObject* todayScreens READ todayScreens NOTIFY todayScreensChanged)
    Q_PROPERTY(QObject* windowManager READ windowManager NOTIFY windowManagerChanged)
    Q_PROPERTY(QObject* workspaceActivityTimer READ workspaceActivityTimer NOTIFY
                   workspaceActivityTimerChanged)
    Q_PROPERTY(
        QObject* workspaceController READ workspaceController NOTIFY workspaceControllerChanged)
    Q_PROPERTY(QObject* workspaceSidebar READ workspaceSidebar NOTIFY workspaceSidebarChanged)
    Q_PROPERTY(QObject* workspaceUpdateBanner READ workspaceUpdateBanner NOTIFY
                   workspaceUpdateBannerChanged)

  public:
    enum Controller : std::size_t {
        ActivityDetailScreens,
        ActivityListScreens,
        AddContactSheetModel,
        AppLock,
        AppTimePulse,
        AskPanels,
        AssistTiles,
        CalendarScreen,
        ChatScreen,
        CommandPalette,
        ComposeWindows,
        ConnectionsScreens,
        ContactEditor,
        ContactsScreen,
        InboxScreens,
        InsightsModel,
        MainView,
        McpServer,
        MenuCommands,
        MessagesHomeScreens,
        NewEventSheet,
        OnboardingScreens,
        OutboxScreens,
        SavedViewStore,
        SettingsController,
        SettingsPages,
        SidebarSyncStatus,
        StartupController,
        ThreadDetailScreens,
        TimePulse,
        TodayActions,
        TodayDigest,
        TodayReviewSheet,
        TodayScreens,
        WindowManager,
        WorkspaceActivityTimer,
        WorkspaceController,
        WorkspaceSidebar,
        WorkspaceUpdateBanner,
        Count
    };

    // No default constructor: QML makes its singleton with a default constructor where there
    // is one, and then it would not be the engine's instance the areas set.
    explicit AppControllers(QObject* parent);

    static AppControllers* create(QQmlEngine* engine, QJSEngine*);
    // The engine's instance, made on first use as the engine's child.
    [[nodiscard]] static AppControllers& of(QQmlEngine& engine);

    void set(Controller controller, QObject* object);
    // Sets each of `controllers` null.
    void clear(std::span<const Controller> controllers);
    [[nodiscard]] QObject* at(Controller controller) const { return objects_.at(controller); }
    // The names of the controllers no area set.
    [[nodiscard]] QStringList unset() const;

    QObject* activityDetailScreens() const { return at(ActivityDetailScreens); }
    QObject* activityListScreens() const { return at(ActivityListScreens); }
    QObject* addContactSheetModel() const { return at(AddContactSheetModel); }
    QObject* appLock() const { return at(AppLock); }
    QObject* appTimePulse() const { return at(AppTimePulse); }
    QObject* askPanels() const { return at(AskPanels); }
    QObject* assistTiles() const { return at(AssistTiles); }
    QObject* calendarScreen() const { return at(CalendarScreen); }
    QObject* chatScreen() const { return at(ChatScreen); }
    QObject* commandPalette() const { return at(CommandPalette); }
    QObject* composeWindows() const { return at(ComposeWindows); }
    QObject* connectionsScreens() const { return at(ConnectionsScreens); }
    QObject* contactEditor() const { return at(ContactEditor); }
    QObject* contactsScreen() const { return at(ContactsScreen); }
    QObject* inboxScreens() const { return at(InboxScreens); }
    QObject* insightsModel() const { return at(InsightsModel); }
    QObject* mainView() const { return at(MainView); }
    QObject* mcpServer() const { return at(McpServer); }
    QObject* menuCommands() const { return at(MenuCommands); }
    QObject* messagesHomeScreens() const { return at(MessagesHomeScreens); }
    QObject* newEventSheet() const { return at(NewEventSheet); }
    QObject* onboardingScreens() const { return at(OnboardingScreens); }
    QObject* outboxScreens() const { return at(OutboxScreens); }
    QObject* savedViewStore() const { return at(SavedViewStore); }
    QObject* settingsController() const { return at(SettingsController); }
    QObject* settingsPages() const { return at(SettingsPages); }
    QObject* sidebarSyncStatus() const { return at(SidebarSyncStatus); }
    QObject* startupController() const { return at(StartupController); }
    QObject* threadDetailScreens() const { return at(ThreadDetailScreens); }
    QObject* timePulse() const { return at(TimePulse); }
    QObject* todayActions() const { return at(TodayActions); }
    QObject* todayDigest() const { return at(TodayDigest); }
    QObject* todayReviewSheet() const { return at(TodayReviewSheet); }
    QObject* todayScreens() const { return at(TodayScreens); }
    QObject* windowManager() const { return at(WindowManager); }
    QObject* workspaceActivityTimer() const { return at(WorkspaceActivityTimer); }
    QObject* workspaceController() const { return at(WorkspaceController); }
    QObject* workspaceSidebar() const { return at(WorkspaceSidebar); }
    QObject* workspaceUpdateBanner() const { return at(WorkspaceUpdateBanner); }

  signals:
    void activityDetailScreensChanged();
    void activityListScreensChanged();
    void addContactSheetModelChanged();
    void appLockChanged();
    void appTimePulseChanged();
    void askPanelsChanged();
    void assistTilesChanged();
    void calendarScreenChanged();
    void chatScreenChanged();
    void commandPaletteChanged();
    void composeWindowsChanged();
    void connectionsScreensChanged();
    void contactEditorChanged();
    void contactsScreenChanged();
    void inboxScreensChanged();
    void insightsModelChanged();
    void mainViewChanged();
    void mcpServerChanged();
    void menuCommandsChanged();
    void messagesHomeScreensChanged();
    void newEventSheetChanged();
    void onboardingScreensChanged();
    void outboxScreensChanged();
    void savedViewStoreChanged();
    void settingsControllerChanged();
    void settingsPagesChanged();
    void sidebarSyncStatusChanged();
    void startupControllerChanged();
    void threadDetailScreensChanged();
    void timePulseChanged();
    void todayActionsChanged();
    void todayDigestChanged();
    void todayReviewSheetChanged();
    void todayScreensChanged();
    void windowManagerChanged();
    void workspaceActivityTimerChanged();
    void workspaceControllerChanged();
    void workspaceSidebarChanged();
    void workspaceUpdateBannerChanged();

  private:
    std::array<QObject*, Count> objects_{};
};

}  // namespace corvanta::desktop
