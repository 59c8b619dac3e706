// The main window: the workspace. At least 1200 by 700 points, first opened at 1440 by 900
// unless a frame was kept from an earlier session; on a smaller screen both come down to the
// screen's free area (the window backend fits them), and the screens lay out down to 1024 by 768.
import QtQuick
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Connections as CorvantaConnections
import Corvanta.Main as Main
import Corvanta.Settings as Settings
import QtQuick.Window

Window {
    id: mainWindow
    objectName: "corvanta-main"
    title: "Corvanta"
    width: 1440
    height: 900
    minimumWidth: 1200
    minimumHeight: 700
    color: "#F5F5F7"

    // The screens load while the application's controllers are there (`Controllers.present`,
    // from the end of the start to the teardown) and read them from `App` (Corvanta.App).

    // The workspace section and the sidebar (module Corvanta.Workspace, installed by the
    // application), over the controllers the application supplies.
    Component {
        id: workspaceSection
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Workspace/Workspace.qml",
                                             { workspace: App.WorkspaceController })
        }
    }
    // The today section (module Corvanta.Today) over a controller made for each visit; its Ask
    // column shows the chat (module Corvanta.Ai) until the Ask panel is installed.
    Component {
        id: todaySection
        Loader {
            id: todayLoader
            // The controller this visit made: leaving lets only that one go.
            property var made: null
            Component.onCompleted: {
                made = App.TodayScreens.makeToday()
                setSource("qrc:/qt/qml/Corvanta/Today/TodayView.qml", {
                    controller: made,
                    tiles: App.AssistTiles,
                    digestCard: App.TodayDigest,
                    weeklyReviewSheet: App.TodayReviewSheet,
                    cardActions: App.TodayActions,
                    deckTriage: made.deckTriage,
                    askFallback: todayChat
                })
            }
            Component.onDestruction: {
                source = ""
                if (made)
                    App.TodayScreens.releaseToday(made)
            }
        }
    }
    Component {
        id: todayChat
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Ai/ChatView.qml",
                                             { screen: App.ChatScreen })
        }
    }
    // A screen of its own at each entry: the section starts again from the user's connections.
    Component {
        id: connectionsSection
        Loader {
            id: connectionsLoader
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Connections/ConnectionsScreen.qml",
                                             { screen: CorvantaConnections.ConnectionsScreens.makeSection(connectionsLoader) })
        }
    }
    Component {
        id: contactsSection
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Contacts/ContactsScreen.qml", {
                screen: App.ContactsScreen,
                detailComponent: Qt.createComponent(
                    "qrc:/qt/qml/Corvanta/ContactEditor/ContactDetailPane.qml"),
                addContactComponent: Qt.createComponent(
                    "qrc:/qt/qml/Corvanta/ContactEditor/AddContactSheet.qml"),
                duplicateReviewComponent: Qt.createComponent(
                    "qrc:/qt/qml/Corvanta/ContactEditor/DuplicateContactsSheet.qml")
            })
        }
    }
    // The calendar section (module Corvanta.Calendar): the screen and its new-event sheet.
    Component {
        id: calendarSection
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Calendar/CalendarScreen.qml", {
                screen: App.CalendarScreen,
                newEvent: App.NewEventSheet,
                pulse: App.TimePulse
            })
        }
    }
    Component {
        id: insightsSection
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Ai/InsightsView.qml",
                                             { insights: App.InsightsModel })
        }
    }
    // The settings screen ("Corvanta.Settings") over the application's settings controller and
    // the pages it hosts.
    Component {
        id: settingsSection
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Settings/SettingsView.qml",
                                             { controller: Settings.SettingsController,
                                               pages: Settings.SettingsPages })
        }
    }
    // The compose window of the model's compose request; a new request loads a fresh window.
    Component {
        id: composeWindow
        Loader {
            id: composeLoader
            focus: true
            function follow() {
                if (App.ComposeWindows.controller !== null) {
                    setSource("qrc:/qt/qml/Corvanta/Compose/Window/ComposeMessageView.qml",
                              { controller: App.ComposeWindows.controller });
                } else {
                    source = "";
                }
            }
            Component.onCompleted: follow()
            Connections {
                target: App.ComposeWindows
                function onControllerChanged() { composeLoader.follow() }
            }
        }
    }
    // The command palette (module Corvanta.Palette) over its controller.
    Component {
        id: paletteContent
        Loader {
            width: parent ? parent.width : 0
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Palette/CommandPalette.qml",
                                             { controller: App.CommandPalette })
        }
    }
    Component {
        id: sidebarContent
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Workspace/Sidebar.qml",
                                             { sidebar: App.WorkspaceSidebar,
                                               banner: App.WorkspaceUpdateBanner,
                                               savedViews: App.SavedViewStore,
                                               timer: App.WorkspaceActivityTimer,
                                               timePulse: App.TimePulse,
                                               syncStatus: App.SidebarSyncStatus })
        }
    }

    // The menu bar (module Corvanta.Main) over the application's menu commands.
    Loader {
        id: menuBar
        objectName: "main.menuBarLoader"
        width: parent.width
        height: item ? (item as Item).implicitHeight : 0
        active: Controllers.present
        onActiveChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (active) {
                setSource("qrc:/qt/qml/Corvanta/Main/AppMenuBar.qml", { commands: Main.MenuCommands });
                item.focusedItem = Qt.binding(function () { return mainWindow.activeFocusItem; });
            } else {
                source = "";
            }
        }
    }

    // The main view under the app lock (the application's one AppLockController).
    AppLockView {
        id: lockedContent
        anchors.top: menuBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
        controller: App.AppLock

        // Loaded when the controllers are there, at creation or later; emptied when they go.
        Loader {
            id: mainContent
            objectName: "main.content"
            anchors.fill: parent
            active: Controllers.present
            function follow() {
                if (active) {
                    setSource("qrc:/qt/qml/Corvanta/Main/MainView.qml", {
                        controller: App.MainView,
                        sectionComponents: {
                            "today": todaySection,
                            "workspace": workspaceSection,
                            "connections": connectionsSection,
                            "crm": contactsSection,
                            "calendar": calendarSection,
                            "insights": insightsSection,
                            "settings": settingsSection
                        },
                        sidebarComponent: sidebarContent,
                        composeComponent: composeWindow,
                        paletteComponent: paletteContent
                    });
                } else {
                    source = "";
                }
            }
            onActiveChanged: follow()
            Component.onCompleted: follow()
        }
    }

    // The approval sheet of an MCP client waiting for access, over whatever the main view shows
    // (module Corvanta.Mcp and its service, installed by the application); held back
    // while the app is locked.
    Loader {
        objectName: "main.mcpApproval"
        anchors.top: menuBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: Controllers.present
        onLoaded: item.suspended = Qt.binding(function () { return lockedContent.locked; })
        Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Mcp/McpApprovalPresenter.qml",
                                         { service: App.McpServer })
    }
}
