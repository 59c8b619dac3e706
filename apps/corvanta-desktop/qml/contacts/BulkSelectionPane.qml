// The detail pane while two or more contacts are selected: the count, what bulk actions do,
// and Merge… (exactly two), Archive, Delete and Clear. The three that start work wait while one
// runs; Clear never does.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Contacts

Item {
    id: pane
    required property ContactsController screen
    readonly property bool pair: screen.selectionCount === 2
    readonly property bool busy: screen.isBulkActionInFlight

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width, 520)
        spacing: 12
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Theme.display64
            Layout.preferredHeight: Theme.display64
            name: "person.2.crop.square.stack"
            color: Theme.accent
            opacity: 0.7
        }
        Text {
            objectName: "contacts.bulk.count"
            Layout.alignment: Qt.AlignHCenter
            text: pane.screen.bulkCountText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Bulk actions apply to every selected contact."
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.textSecondary
        }
        Text {
            objectName: "contacts.bulk.mergeNote"
            Layout.fillWidth: true
            visible: pane.pair
            text: "Merge combines them into one contact and removes the duplicate."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            PressableButton {
                objectName: "contacts.bulk.merge"
                visible: pane.pair
                enabled: !pane.busy
                text: "Merge…"
                onClicked: pane.screen.mergeSelected()
            }
            PressableButton {
                objectName: "contacts.bulk.archive"
                enabled: !pane.busy
                fill: Theme.strongFill
                foreground: Theme.textPrimary
                text: "Archive"
                onClicked: pane.screen.archiveSelected()
            }
            PressableButton {
                objectName: "contacts.bulk.delete"
                enabled: !pane.busy
                fill: Theme.strongFill
                foreground: Theme.danger
                text: "Delete"
                onClicked: pane.screen.requestDeleteConfirmation()
            }
            PressableButton {
                objectName: "contacts.bulk.clear"
                fill: Theme.strongFill
                foreground: Theme.textPrimary
                text: "Clear"
                onClicked: pane.screen.clearSelection()
            }
        }
    }
}
