// The inbox screen: the header region over a hairline, the snooze strip, the search notice and
// the list area (the conversation list, a loading view or the empty state), with its alerts,
// the save-view prompt, the snooze key menu or shortcut overlay and the custom snooze date
// sheet, each shown from one state of the controller and writing it back when it closes.
// Delete (and Backspace), Escape and the Up and Down arrows are the screen's own keys.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Inbox

FocusScope {
    id: screen
    objectName: "inbox.screen"
    required property InboxController controller
    // The list's models (InboxThreadListModel and InboxThreadSectionsModel over it).
    property InboxThreadListModel threadModel: null
    property InboxThreadSectionsModel sectionsModel: null
    // The sync error banner's source: syncErrorText, dismissSyncError(), retrySync().
    property var syncErrors: null
    // The snooze strip's texts ({count, nextReturns, accessibleName}), the controller's own.
    property var snoozeStripTexts: controller.snoozeStripTexts
    signal openTodos()
    signal openInbox()
    signal compose()
    signal openConnections()
    focus: true


    // The screen takes the keys when it comes on screen and when its background is clicked.
    Component.onCompleted: {
        screen.controller.appear()
        screen.forceActiveFocus()
    }
    Component.onDestruction: screen.controller.disappear()

    // Delete, Backspace, Escape, Down and Up without modifiers; the controller answers whether
    // it handled the key.
    Keys.onPressed: (event) => {
        const modifiers = Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier | Qt.ShiftModifier
        event.accepted = (event.modifiers & modifiers) === 0 && screen.controller.handleKeyCode(event.key)
    }

    Rectangle {
        objectName: "inbox.background"
        anchors.fill: parent
        color: Theme.dark ? Qt.rgba(56 / 255, 56 / 255, 58 / 255, 1) : "white"
        TapHandler { onTapped: screen.forceActiveFocus() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Rectangle {
            objectName: "inbox.headerRegion"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            color: Theme.dark ? Qt.rgba(128 / 255, 128 / 255, 128 / 255, 0.05)
                              : Qt.rgba(0.5, 0.5, 0.55, 0.05)
            InboxHeader {
                id: header
                x: 16
                y: 16
                width: parent.width - 32
                controller: screen.controller
                onOpenTodos: screen.openTodos()
                onOpenInbox: screen.openInbox()
                onCompose: screen.compose()
            }
        }
        Rectangle {
            objectName: "inbox.hairline"
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0.85, 0.85, 0.88, 1)
        }
        Loader {
            objectName: "inbox.syncError"
            Layout.fillWidth: true
            active: screen.syncErrors !== null && screen.syncErrors.syncErrorText.length > 0
            visible: active
            sourceComponent: ErrorBanner {
                message: screen.syncErrors.syncErrorText
                dismissAction: function () { screen.syncErrors.dismissSyncError() }
                retryAction: screen.syncErrors.canRetrySync
                             ? function () { screen.syncErrors.retrySync() } : null
            }
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: strip.shown ? strip.height + 6 : 0
            InboxSnoozeStrip {
                id: strip
                x: 12
                y: 6
                texts: screen.snoozeStripTexts
                onActivated: screen.controller.chooseFilter("snoozed")
            }
        }
        Text {
            objectName: "inbox.searchNotice"
            visible: screen.controller.showsSearchNotice
            Layout.fillWidth: true
            leftPadding: 12
            rightPadding: 12
            topPadding: 6
            text: "Searching loaded messages while the local index finishes…"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.dark ? Qt.rgba(128 / 255, 128 / 255, 128 / 255, 1) : Qt.rgba(0.5, 0.5, 0.55, 1)
        }
        Item {
            objectName: "inbox.listArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property string areaState: screen.controller.listState
            // Kept while other states show, so rows and scrolling survive a moment of nothing.
            InboxThreadList {
                anchors.fill: parent
                visible: parent.areaState === "list"
                controller: screen.controller
                threadModel: screen.threadModel
                sectionsModel: screen.sectionsModel
            }
            Item {
                objectName: "inbox.loading"
                anchors.fill: parent
                visible: parent.areaState === "loading"
                Accessible.name: "inbox.loading"
                BusyIndicator {
                    anchors.centerIn: parent
                    running: parent.visible
                    width: 28
                    height: 28
                }
            }
            Loader {
                objectName: "inbox.empty"
                anchors.fill: parent
                active: parent.areaState === "empty"
                sourceComponent: EmptyStatePlaceholder {
                    readonly property string form: screen.controller.emptyForm
                    title: form === "search" ? "No messages"
                         : form === "trash" ? "Trash is empty"
                         : form === "inboxZero" ? "Inbox zero" : "Connect an inbox"
                    message: form === "search" ? "No messages match your search."
                           : form === "trash" ? "Deleted conversations will appear here so you can restore them."
                           : form === "inboxZero" ? "Nothing new right now. Corvanta will surface fresh messages as they arrive."
                           : "Link a Google account to start seeing your mail here."
                    systemImage: form === "trash" ? "trash" : "tray"
                    actionTitle: form === "connect" ? "Connect an inbox" : ""
                    action: form === "connect" ? function () { screen.openConnections() } : null
                }
            }
        }
    }

    // The alerts: each shows from its state and writes it back when it closes.
    InboxAlert {
        objectName: "inbox.markDoneAlert"
        shown: screen.controller.showMarkDoneAfterTrack
        title: "Mark as Done too?"
        message: screen.controller.markDoneAfterTrackMessage
        primaryText: "Mark Done"
        cancelText: "Not Now"
        onAccepted: screen.controller.markTrackedThreadsDone()
        onDismissed: {
            if (screen.controller.showMarkDoneAfterTrack) screen.controller.dismissTrackedThreads()
            screen.controller.showMarkDoneAfterTrack = false
        }
    }
    InboxAlert {
        objectName: "inbox.deleteAlert"
        shown: screen.controller.showBulkDeleteConfirmation
        title: screen.controller.bulkDeleteTitle
        message: "They'll move to Trash, where you can restore them."
        primaryText: "Delete"
        destructive: true
        onAccepted: screen.controller.confirmBulkDelete()
        onDismissed: screen.controller.showBulkDeleteConfirmation = false
    }
    InboxAlert {
        objectName: "inbox.sweepAlert"
        shown: screen.controller.hasPendingSweep
        title: screen.controller.pendingSweepTitle
        message: "This uses the current inbox scope. You can undo for 30 seconds."
        primaryText: screen.controller.pendingSweepLabel
        // A sweep into the trash confirms with the destructive button, like the senders' sweeps.
        destructive: screen.controller.pendingSweepLabel === "Delete"
        onAccepted: screen.controller.confirmPendingSweep()
        onDismissed: screen.controller.cancelPendingSweep()
    }
    InboxAlert {
        id: saveViewPrompt
        objectName: "inbox.saveViewPrompt"
        shown: screen.controller.showSaveViewPrompt
        title: "Save this view"
        message: "Save the current filter, search, and source choices."
        primaryText: screen.controller.saveViewButtonTitle
        primaryEnabled: screen.controller.canSaveView
        onAccepted: screen.controller.saveCurrentView()
        onDismissed: screen.controller.showSaveViewPrompt = false
        onAboutToShow: nameField.forceActiveFocus()
        TextField {
            id: nameField
            objectName: "inbox.saveViewPrompt.name"
            Accessible.name: "View name"
            width: parent.width
            placeholderText: "View name"
            text: screen.controller.savedViewName
            onTextEdited: screen.controller.savedViewName = text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            color: Theme.textPrimary
            placeholderTextColor: Theme.textTertiary
            selectByMouse: true
            background: Rectangle {
                radius: 6
                color: Theme.fieldBackground
                border.color: nameField.activeFocus ? Theme.accent : Theme.fieldBorder
            }
        }
    }

    // The snooze key menu or the shortcut cheat sheet over a dimmed backdrop.
    Item {
        id: overlay
        objectName: "inbox.overlay"
        anchors.fill: parent
        readonly property bool shown: screen.controller.snoozeKeyMenuVisible
                                      || screen.controller.shortcutCheatSheetVisible
        visible: opacity > 0
        opacity: shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad } }
        z: 10
        Rectangle {
            objectName: "inbox.overlay.backdrop"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.2)
            TapHandler { onTapped: screen.controller.closeOverlayFromBackdrop() }
        }
        InboxSnoozeKeyMenu {
            anchors.centerIn: parent
            visible: screen.controller.snoozeKeyMenuVisible
            focus: visible
            onSelected: (index) => screen.controller.selectSnoozePresetAt(index)
            onDismissed: screen.controller.dismissSnoozeKeyMenu()
        }
        InboxShortcutCheatSheet {
            anchors.centerIn: parent
            visible: !screen.controller.snoozeKeyMenuVisible && screen.controller.shortcutCheatSheetVisible
            focus: visible
            rows: screen.controller.cheatSheetRows
            onDismissed: screen.controller.dismissCheatSheet()
        }
    }
    InboxSnoozeDateSheet {
        shown: screen.controller.snoozeCustomSheetVisible
        onPicked: (value) => screen.controller.snoozeUntil(value.getTime() / 1000)
        onCancelled: screen.controller.cancelCustomSnoozeDate()
    }
}
