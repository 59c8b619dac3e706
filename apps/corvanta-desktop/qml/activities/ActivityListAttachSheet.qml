// The sheet "Add Messages to Activity": the header (title, Cancel, Add Selected), the search
// row, then the loaded messages, each toggled by a click. "Add Selected" is off while nothing
// is picked or an attach runs. Message text is plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Activities

Rectangle {
    id: sheet
    objectName: "activities.attach"
    required property ActivityMessageSearchController controller
    implicitWidth: 600
    implicitHeight: 500
    color: Theme.screenBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            Text {
                text: "Add Messages to Activity"
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title2
                font.weight: Font.DemiBold
            }
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "activities.attach.cancel"
                text: "Cancel"
                fill: Qt.rgba(Theme.systemSecondary.r, Theme.systemSecondary.g, Theme.systemSecondary.b, 0.12)
                foreground: Theme.textPrimary
                cornerRadius: 6
                onClicked: sheet.controller.cancel()
            }
            PressableButton {
                objectName: "activities.attach.add"
                text: "Add Selected"
                cornerRadius: 6
                enabled: sheet.controller.canAdd
                onClicked: sheet.controller.addSelected()
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.border }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            SymbolIcon {
                name: "magnifyingglass"
                color: Theme.labelSecondary
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
            }
            TextField {
                objectName: "activities.attach.search"
                Accessible.name: "Search messages"
                Layout.fillWidth: true
                placeholderText: "Search messages..."
                placeholderTextColor: Theme.labelTertiary
                color: Theme.textPrimary
                background: Rectangle {
                    radius: 6
                    color: Theme.fieldBackground
                    border.width: 1
                    border.color: Theme.fieldBorder
                }
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                text: sheet.controller.searchText
                onTextEdited: sheet.controller.searchText = text
            }
        }
        ListView {
            objectName: "activities.attach.list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            clip: true
            spacing: 8
            model: sheet.controller.rows
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            // The shared search row: the pick's mark, the kind, title, preview, channel, age.
            delegate: ActivityMessageSearchRow {
                required property var modelData
                objectName: "activities.attach.row." + modelData.messageId
                width: ListView.view.width
                item: modelData
                isSelected: modelData.selected
                onToggle: sheet.controller.toggle(modelData.messageId)
            }
        }
    }
}
