// The workspace's detail area: one Loader per route case, active while the route is of
// that case. A route of the same case keeps the loaded screen and only hands it new values;
// the activity screen is made anew when the activity changes (the controller's key).
// A route's screen is made once per entry: when the workspace is made on a route, both the
// first change of `shown` and the completion reach follow(), which acts only on a change.
import QtQuick
import Corvanta.Ui
import Corvanta.Workspace
import Corvanta.Messages as Messages
import Corvanta.Activities as Activities
import Corvanta.ActivityDetail as ActivityDetail
import Corvanta.Connections as CorvantaConnections
import Corvanta.Inbox as Inbox
import Corvanta.MessagesHome as MessagesHome
import Corvanta.Outbox as Outbox
import Corvanta.Settings as Settings

Rectangle {
    id: root
    objectName: "workspace"
    required property WorkspaceController workspace
    color: Theme.cardBackground
    Component.onCompleted: workspace.appeared()
    Loader {
        objectName: "route.thread"
        anchors.fill: parent
        active: root.workspace.caseName === "thread"
        sourceComponent: Component { ThreadWorkspaceView { pane: root.workspace.threadPane } }
    }
    // The activity detail ("Corvanta.ActivityDetail") over a fresh screen from
    // `activityDetailScreens`, made anew when the activity changes.
    Loader {
        objectName: "route.activity"
        anchors.fill: parent
        readonly property bool shown: root.workspace.caseName === "activity"
        property int generation: root.workspace.activityGeneration
        property string followed: ""
        onShownChanged: follow()
        onGenerationChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            const key = shown ? "shown " + generation : "hidden"
            if (key === followed) return
            followed = key
            const makers = Controllers.present ? ActivityDetail.ActivityDetailScreens : null
            // The old screen goes before its controller.
            source = ""
            sourceComponent = null
            if (!shown) {
                // None at shutdown, where the screens let their controllers go first.
                if (makers) makers.releaseDetail()
                return
            }
            // No screen while no activity is selected.
            const screen = makers.makeDetail()
            if (screen) {
                setSource("qrc:/qt/qml/Corvanta/ActivityDetail/ActivityDetailScreen.qml",
                          { screen: screen })
            }
        }
    }
    // The activity list ("Corvanta.Activities") over a fresh controller from
    // `activityListScreens` every time its route is entered.
    Loader {
        objectName: "route.activityList"
        anchors.fill: parent
        readonly property bool shown: root.workspace.caseName === "activityList"
        // The controller this route made: leaving lets only that one go.
        property var made: null
        property bool entered: false
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (shown === entered) return
            entered = shown
            const makers = Controllers.present ? Activities.ActivityListScreens : null
            if (!shown) {
                source = ""
                sourceComponent = null
                if (makers && made) makers.releaseList(made)
                made = null
            } else {
                made = makers.makeList()
                setSource("qrc:/qt/qml/Corvanta/Activities/ActivityList.qml", { controller: made })
            }
        }
    }
    // The same list over a controller made with the route's filter.
    Loader {
        objectName: "route.activityListFiltered"
        anchors.fill: parent
        readonly property bool shown: root.workspace.caseName === "activityListFiltered"
        property var made: null
        property bool entered: false
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (shown === entered) return
            entered = shown
            const makers = Controllers.present ? Activities.ActivityListScreens : null
            if (!shown) {
                source = ""
                sourceComponent = null
                if (makers && made) makers.releaseList(made)
                made = null
            } else {
                made = makers.makeList()
                setSource("qrc:/qt/qml/Corvanta/Activities/ActivityList.qml", { controller: made })
            }
        }
    }
    Loader {
        objectName: "route.messageGroup"
        anchors.fill: parent
        active: root.workspace.caseName === "messageGroup"
        sourceComponent: Component { MessageGroupDetailView { detail: root.workspace.groupDetail } }
    }
    // The inbox ("Corvanta.Inbox") over a fresh controller and list models from `inboxScreens`
    // every time its route is entered; another filter on the same route is handed over.
    Loader {
        id: inboxRoute
        objectName: "route.messageList"
        anchors.fill: parent
        readonly property bool shown: root.workspace.caseName === "messageList"
        property bool entered: false
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (shown === entered) return
            entered = shown
            const makers = Controllers.present ? Inbox.InboxScreens : null
            if (!shown) {
                source = ""
                sourceComponent = null
                if (makers) makers.releaseInbox()
            } else {
                const parts = makers.makeInbox()
                setSource("qrc:/qt/qml/Corvanta/Inbox/InboxScreen.qml",
                          { controller: parts.controller, threadModel: parts.threadModel,
                            sectionsModel: parts.sectionsModel, syncErrors: makers })
            }
        }
        onLoaded: {
            const makers = Controllers.present ? Inbox.InboxScreens : null
            if (!makers || !item || item.objectName !== "inbox.screen") return
            item.openInbox.connect(makers.openInboxTab)
            item.openTodos.connect(makers.openTodosTab)
            item.compose.connect(makers.composeNew)
            item.openConnections.connect(makers.openConnections)
        }
        Connections {
            target: root.workspace
            function onRouteChanged() {
                const makers = Controllers.present ? Inbox.InboxScreens : null
                if (inboxRoute.shown && makers) makers.followFilter()
            }
        }
    }
    // The messages home ("Corvanta.MessagesHome") over a fresh controller from
    // `messagesHomeScreens` every time its route is entered.
    Loader {
        objectName: "route.messagesHome"
        anchors.fill: parent
        readonly property bool shown: root.workspace.caseName === "messagesHome"
        property bool entered: false
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (shown === entered) return
            entered = shown
            const makers = Controllers.present ? MessagesHome.MessagesHomeScreens : null
            if (!shown) {
                source = ""
                sourceComponent = null
                if (makers) makers.releaseHome()
            } else {
                setSource("qrc:/qt/qml/Corvanta/MessagesHome/MessagesHomeView.qml",
                          { controller: makers.makeHome() })
            }
        }
    }
    // The Outbox and the senders screen ("Corvanta.Outbox"), each over a fresh controller from
    // `outboxScreens` every time its route is entered.
    Loader {
        objectName: "route.scheduledMessages"
        anchors.fill: parent
        readonly property bool shown: root.workspace.caseName === "scheduledMessages"
        property bool entered: false
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (shown === entered) return
            entered = shown
            const makers = Controllers.present ? Outbox.OutboxScreens : null
            if (!shown) {
                source = ""
                sourceComponent = null
                if (makers) makers.releaseOutbox()
            } else {
                setSource("qrc:/qt/qml/Corvanta/Outbox/ScheduledMessagesView.qml",
                          { controller: makers.makeOutbox() })
            }
        }
    }
    Loader {
        objectName: "route.senders"
        anchors.fill: parent
        readonly property bool shown: root.workspace.caseName === "senders"
        property bool entered: false
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (shown === entered) return
            entered = shown
            const makers = Controllers.present ? Outbox.OutboxScreens : null
            if (!shown) {
                source = ""
                sourceComponent = null
                if (makers) makers.releaseSenders()
            } else {
                setSource("qrc:/qt/qml/Corvanta/Outbox/SendersView.qml",
                          { screen: makers.makeSenders() })
            }
        }
    }
    // The settings screen ("Corvanta.Settings") over the application's settings controller.
    Loader {
        objectName: "route.settings"
        anchors.fill: parent
        readonly property bool shown: root.workspace.caseName === "settings"
        property bool entered: false
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (shown === entered) return
            entered = shown
            const controller = Settings.SettingsController
            if (!shown) {
                source = ""
                sourceComponent = null
            } else {
                setSource("qrc:/qt/qml/Corvanta/Settings/SettingsView.qml",
                          { controller: controller,
                            pages: Settings.SettingsPages })
            }
        }
    }
    // The connection manager on the user's connections ("Corvanta.Connections"), over a fresh
    // screen from `connectionsScreens` every time the route is entered.
    Loader {
        objectName: "route.addConnection"
        anchors.fill: parent
        readonly property bool shown: root.workspace.caseName === "addConnection"
        property bool entered: false
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (shown === entered) return
            entered = shown
            const makers = Controllers.present ? CorvantaConnections.ConnectionsScreens : null
            if (!shown) {
                source = ""
                sourceComponent = null
                if (makers) makers.releaseList()
            } else {
                setSource("qrc:/qt/qml/Corvanta/Connections/ConnectionsScreen.qml",
                          { screen: makers.makeList() })
            }
        }
    }
    Loader {
        objectName: "route.empty"
        anchors.fill: parent
        active: root.workspace.caseName === "empty"
        sourceComponent: Component { EmptyDetailView {} }
    }
    Messages.UndoChipView {
        id: chip
        objectName: "workspace.undoChip"
        readonly property bool shown: root.workspace.showsUndoChip
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        // In from the bottom edge and fading; with motion reduced, a fade only.
        visible: opacity > 0
        opacity: shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.quickMsAlways } }
        transform: Translate {
            y: chip.shown || Theme.reduceMotion ? 0 : chip.height + 16
            Behavior on y { NumberAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad } }
        }
        action: ({ label: root.workspace.undoTitle })
        undo: function () { root.workspace.undo() }
    }
}
