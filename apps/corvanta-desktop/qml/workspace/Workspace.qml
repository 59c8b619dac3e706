// The workspace's detail area: one Loader per route case, active while the route is of
// that case. A route of the same case keeps the loaded screen and only hands it new values;
// the activity screen is made anew when the activity changes (the controller's key).
import QtQuick
import Corvanta.Ui
import Corvanta.Workspace

Rectangle {
    id: root
    objectName: "workspace"
    required property var workspace
    color: Theme.cardBackground
    Component.onCompleted: workspace.appeared()
    Loader {
        objectName: "route.thread"
        anchors.fill: parent
        active: root.workspace.caseName === "thread"
        sourceComponent: Component { ThreadWorkspaceView { pane: root.workspace.threadPane } }
    }
    Loader {
        objectName: "route.activity"
        anchors.fill: parent
        active: root.workspace.caseName === "activity"
        sourceComponent: Component { PendingScreen { screenName: "Activity"; detail: root.workspace.activityTitle } }
        // Another activity: the screen and its state are made anew.
        property int generation: root.workspace.activityGeneration
        onGenerationChanged: if (active) { active = false; active = Qt.binding(() => root.workspace.caseName === "activity") }
    }
    Loader {
        objectName: "route.activityList"
        anchors.fill: parent
        active: root.workspace.caseName === "activityList"
        sourceComponent: Component { PendingScreen { screenName: "Activities" } }
    }
    Loader {
        objectName: "route.activityListFiltered"
        anchors.fill: parent
        active: root.workspace.caseName === "activityListFiltered"
        sourceComponent: Component { PendingScreen { screenName: "Activities"; detail: "Filtered" } }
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
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            const makers = typeof inboxScreens !== "undefined" ? inboxScreens : null
            if (!shown) {
                source = ""
                sourceComponent = null
                if (makers) makers.releaseInbox()
            } else if (makers) {
                const parts = makers.makeInbox()
                setSource("qrc:/qt/qml/Corvanta/Inbox/InboxScreen.qml",
                          { controller: parts.controller, threadModel: parts.threadModel,
                            sectionsModel: parts.sectionsModel, syncErrors: makers })
            } else {
                sourceComponent = pendingInbox
            }
        }
        onLoaded: {
            const makers = typeof inboxScreens !== "undefined" ? inboxScreens : null
            if (!makers || !item || item.objectName !== "inbox.screen") return
            item.openInbox.connect(makers.openInboxTab)
            item.openTodos.connect(makers.openTodosTab)
            item.compose.connect(makers.composeNew)
            item.openConnections.connect(makers.openConnections)
        }
        Connections {
            target: root.workspace
            function onRouteChanged() {
                const makers = typeof inboxScreens !== "undefined" ? inboxScreens : null
                if (inboxRoute.shown && makers) makers.followFilter()
            }
        }
        Component { id: pendingInbox; PendingScreen { screenName: "Inbox" } }
    }
    Loader {
        objectName: "route.messagesHome"
        anchors.fill: parent
        active: root.workspace.caseName === "messagesHome"
        sourceComponent: Component { PendingScreen { screenName: "Messages" } }
    }
    // The Outbox and the senders screen ("Corvanta.Outbox"), each over a fresh controller from
    // `outboxScreens` every time its route is entered; a placeholder without the makers.
    Loader {
        objectName: "route.scheduledMessages"
        anchors.fill: parent
        readonly property bool shown: root.workspace.caseName === "scheduledMessages"
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            const makers = typeof outboxScreens !== "undefined" ? outboxScreens : null
            if (!shown) {
                source = ""
                sourceComponent = null
                if (makers) makers.releaseOutbox()
            } else if (makers) {
                setSource("qrc:/qt/qml/Corvanta/Outbox/ScheduledMessagesView.qml",
                          { controller: makers.makeOutbox() })
            } else {
                sourceComponent = pendingOutbox
            }
        }
        Component { id: pendingOutbox; PendingScreen { screenName: "Outbox" } }
    }
    Loader {
        objectName: "route.senders"
        anchors.fill: parent
        readonly property bool shown: root.workspace.caseName === "senders"
        onShownChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            const makers = typeof outboxScreens !== "undefined" ? outboxScreens : null
            if (!shown) {
                source = ""
                sourceComponent = null
                if (makers) makers.releaseSenders()
            } else if (makers) {
                setSource("qrc:/qt/qml/Corvanta/Outbox/SendersView.qml",
                          { screen: makers.makeSenders() })
            } else {
                sourceComponent = pendingSenders
            }
        }
        Component { id: pendingSenders; PendingScreen { screenName: "Senders" } }
    }
    Loader {
        objectName: "route.settings"
        anchors.fill: parent
        active: root.workspace.caseName === "settings"
        sourceComponent: Component { PendingScreen { screenName: "Settings" } }
    }
    Loader {
        objectName: "route.addConnection"
        anchors.fill: parent
        active: root.workspace.caseName === "addConnection"
        sourceComponent: Component { PendingScreen { screenName: "Connections" } }
    }
    Loader {
        objectName: "route.empty"
        anchors.fill: parent
        active: root.workspace.caseName === "empty"
        sourceComponent: Component { EmptyDetailView {} }
    }
    UndoChipView {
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
        title: root.workspace.undoTitle
        onUndo: root.workspace.undo()
    }
}
