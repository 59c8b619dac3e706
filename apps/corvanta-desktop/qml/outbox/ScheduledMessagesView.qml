// The Outbox: scheduled sends and failed actions from the controller's last load, with the
// confirmation of a cancel. Loads when shown; the controller reloads on queue changes.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Outbox

Rectangle {
    id: view
    objectName: "outbox.screen"
    required property OutboxController controller
    color: Theme.cardBackground
    Component.onCompleted: controller.reload()

    // Headers and rows in one lazily built list.
    readonly property var items: {
        const out = []
        const scheduled = controller.scheduledRows
        const failed = controller.failedRows
        if (scheduled.length > 0) {
            out.push({ kind: "header", title: "Scheduled", count: scheduled.length })
            for (const e of scheduled) out.push({ kind: "scheduled", entry: e })
        }
        if (failed.length > 0) {
            out.push({ kind: "header", title: "Not sent", count: failed.length })
            for (const e of failed) out.push({ kind: "failed", entry: e })
        }
        return out
    }

    Column {
        anchors.fill: parent
        Item {
            id: header
            objectName: "outbox.header"
            width: parent.width
            height: headerRow.implicitHeight + 24
            Row {
                id: headerRow
                x: 12
                y: 12
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Theme.title3
                    height: Theme.title3
                    name: "tray.full"
                    color: Theme.accent
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1
                    Text {
                        text: "Outbox"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.title3
                        color: Theme.textPrimary
                    }
                    Text {
                        text: view.controller.awakeNote
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textTertiary
                    }
                }
            }
            Text {
                objectName: "outbox.count"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: text !== ""
                text: view.controller.itemCountText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textTertiary
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Item {
            width: parent.width
            height: parent.height - header.height - 1
            Column {
                objectName: "outbox.empty"
                visible: view.items.length === 0
                anchors.centerIn: parent
                width: parent.width - 32
                spacing: 8
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 32
                    height: 32
                    name: "tray"
                    color: Theme.textTertiary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Outbox clear"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    color: Theme.textSecondary
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Scheduled messages and actions that need attention appear here."
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textTertiary
                }
            }
            ListView {
                objectName: "outbox.list"
                visible: view.items.length > 0
                anchors.fill: parent
                anchors.margins: 12
                clip: true
                spacing: 12
                model: view.items
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Loader {
                    id: cell
                    required property var modelData
                    width: ListView.view.width
                    sourceComponent: modelData.kind === "header" ? headerCell
                                     : modelData.kind === "scheduled" ? scheduledCell : failedCell
                    Component {
                        id: headerCell
                        OutboxSectionHeader {
                            objectName: "outbox.section." + cell.modelData.title
                            title: cell.modelData.title
                            count: cell.modelData.count
                        }
                    }
                    Component {
                        id: scheduledCell
                        ScheduledSendRow {
                            objectName: "outbox.scheduled." + cell.modelData.entry.id
                            width: cell.width
                            entry: cell.modelData.entry
                            onSendNow: view.controller.sendNow(entry.id)
                            onEdit: view.controller.edit(entry.id)
                            onCancel: view.controller.requestCancel(entry.id)
                        }
                    }
                    Component {
                        id: failedCell
                        FailedOutboxRow {
                            objectName: "outbox.failed." + cell.modelData.entry.id
                            width: cell.width
                            entry: cell.modelData.entry
                            onRetry: view.controller.retry(entry.id)
                            onDiscard: view.controller.discard(entry.id)
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        objectName: "outbox.confirmCancel"
        visible: view.controller.confirmingCancel
        title: "Cancel this scheduled message?"
        message: "The message will remain a local draft only if you edit it first."
        primaryText: "Cancel Scheduled Send"
        cancelText: "Keep Scheduled"
        destructive: true
        onAccepted: view.controller.confirmCancel()
        onRejected: if (view.controller.confirmingCancel) view.controller.keepScheduled()
    }
}
