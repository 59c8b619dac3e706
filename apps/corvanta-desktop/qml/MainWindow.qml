// The main window: the workspace. At least 1200 by 700 points, first opened at 1440 by 900
// unless a frame was kept from an earlier session; on a smaller screen both come down to the
// screen's free area (the window backend fits them), and the screens lay out down to 1024 by 768.
import QtQuick
import Corvanta.Ui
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

    // The main view's controller, once the application supplied it ("mainView").
    readonly property QtObject viewController: Controllers.mainView

    // The workspace section and the sidebar (module Corvanta.Workspace, installed by the
    // application), over the controllers the application supplies.
    Component {
        id: workspaceSection
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Workspace/Workspace.qml",
                                             { workspace: Controllers.workspaceController })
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
                if (Controllers.todayScreens === null)
                    return
                made = Controllers.todayScreens.makeToday()
                setSource("qrc:/qt/qml/Corvanta/Today/TodayView.qml", {
                    controller: made,
                    tiles: Controllers.assistTiles,
                    digestCard: Controllers.todayDigest,
                    weeklyReviewSheet: Controllers.todayReviewSheet,
                    deckTriage: made.deckTriage,
                    askFallback: todayChat
                })
            }
            Component.onDestruction: {
                source = ""
                if (made && Controllers.todayScreens !== null)
                    Controllers.todayScreens.releaseToday(made)
            }
        }
    }
    Component {
        id: todayChat
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Ai/ChatView.qml",
                                             { screen: Controllers.chatScreen })
        }
    }
    // A screen of its own at each entry: the section starts again from the user's connections.
    Component {
        id: connectionsSection
        Loader {
            id: connectionsLoader
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Connections/ConnectionsScreen.qml",
                                             { screen: Controllers.connectionsScreens.makeSection(connectionsLoader) })
        }
    }
    Component {
        id: contactsSection
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Contacts/ContactsScreen.qml", {
                screen: Controllers.contactsScreen,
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
                screen: Controllers.calendarScreen,
                newEvent: Controllers.newEventSheet,
                pulse: Controllers.timePulse
            })
        }
    }
    Component {
        id: insightsSection
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Ai/InsightsView.qml",
                                             { insights: Controllers.insightsModel })
        }
    }
    // The settings screen ("Corvanta.Settings") over the application's "settingsController"
    // and the pages it hosts ("settingsPages").
    Component {
        id: settingsSection
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Settings/SettingsView.qml",
                                             { controller: Controllers.settingsController,
                                               pages: Controllers.settingsPages })
        }
    }
    // The compose window of the model's compose request; a new request loads a fresh window.
    Component {
        id: composeWindow
        Loader {
            id: composeLoader
            focus: true
            function follow() {
                if (Controllers.composeWindows.controller !== null) {
                    setSource("qrc:/qt/qml/Corvanta/Compose/Window/ComposeMessageView.qml",
                              { controller: Controllers.composeWindows.controller });
                } else {
                    source = "";
                }
            }
            Component.onCompleted: follow()
            Connections {
                target: Controllers.composeWindows
                function onControllerChanged() { composeLoader.follow() }
            }
        }
    }
    // The command palette (module Corvanta.Palette) over its controller ("commandPalette").
    Component {
        id: paletteContent
        Loader {
            width: parent ? parent.width : 0
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Palette/CommandPalette.qml",
                                             { controller: Controllers.commandPalette })
        }
    }
    Component {
        id: sidebarContent
        Loader {
            Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Workspace/Sidebar.qml",
                                             { sidebar: Controllers.workspaceSidebar,
                                               banner: Controllers.workspaceUpdateBanner,
                                               savedViews: Controllers.savedViewStore,
                                               timer: Controllers.workspaceActivityTimer,
                                               timePulse: Controllers.appTimePulse })
        }
    }

    // The menu bar (module Corvanta.Main) over the application's menu commands ("menuCommands").
    Loader {
        id: menuBar
        objectName: "main.menuBarLoader"
        width: parent.width
        height: item ? item.implicitHeight : 0
        active: Controllers.menuCommands !== null
        onActiveChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (active) {
                setSource("qrc:/qt/qml/Corvanta/Main/AppMenuBar.qml", { commands: Controllers.menuCommands });
                item.focusedItem = Qt.binding(function () { return mainWindow.activeFocusItem; });
            } else {
                source = "";
            }
        }
    }

    // The main view under the app lock (the application's one AppLockController, "appLock").
    AppLockView {
        id: lockedContent
        anchors.top: menuBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
        controller: Controllers.appLock

        // Loaded when the controller is there, at creation or later; emptied when it goes.
        Loader {
            id: mainContent
            objectName: "main.content"
            anchors.fill: parent
            active: mainWindow.viewController !== null
            function follow() {
                if (active) {
                    setSource("qrc:/qt/qml/Corvanta/Main/MainView.qml", {
                        controller: mainWindow.viewController,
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
    // (module Corvanta.Mcp and its service "mcpServer", installed by the application); held back
    // while the app is locked.
    Loader {
        objectName: "main.mcpApproval"
        anchors.top: menuBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: Controllers.mcpServer !== null
        onLoaded: item.suspended = Qt.binding(function () { return lockedContent.locked; })
        Component.onCompleted: setSource("qrc:/qt/qml/Corvanta/Mcp/McpApprovalPresenter.qml",
                                         { service: Controllers.mcpServer })
    }
}
