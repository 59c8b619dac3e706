// The sheet "Add Messages to Activity": the header (title, Cancel, Add Selected), the search
// row, then the loaded messages, each toggled by a click. "Add Selected" is off while nothing
// is picked or an attach runs. Message text is plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: sheet
    objectName: "activities.attach"
    required property var controller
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
            delegate: Rectangle {
                id: messageRow
                required property var modelData
                objectName: "activities.attach.row." + modelData.messageId
                width: ListView.view.width
                height: texts.implicitHeight + 16
                radius: 8
                color: modelData.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                                          : Theme.cardBackground
                border.width: 1
                border.color: modelData.selected ? Theme.accent : Theme.border
                SymbolIcon {
                    id: mark
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: messageRow.modelData.selected ? "checkmark.circle.fill" : "checkmark.circle"
                    color: messageRow.modelData.selected ? Theme.accent : Theme.labelTertiary
                    width: 18
                    height: 18
                }
                Column {
                    id: texts
                    x: mark.x + mark.width + 10
                    y: 8
                    width: parent.width - x - 12
                    spacing: 2
                    Text {
                        width: parent.width
                        text: messageRow.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.Medium
                    }
                    Text {
                        width: parent.width
                        visible: text.length > 0
                        text: messageRow.modelData.sourceName.length > 0
                              ? messageRow.modelData.sourceName + " \u00B7 " + messageRow.modelData.preview
                              : messageRow.modelData.preview
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sheet.controller.toggle(messageRow.modelData.messageId)
                }
            }
        }
    }
}
