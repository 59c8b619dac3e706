// The New Group sheet of the activity list, shown while `sheet.shown`: a name field, Cancel
// (Escape) and Create (Return, disabled while the trimmed name is empty).
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Activities

Popup {
    id: popup
    required property NewGroupSheetModel sheet
    objectName: "activities.newGroupSheet"
    modal: true
    padding: 0
    x: parent ? (parent.width - width) / 2 : 0
    y: 60
    width: 460
    visible: sheet.shown
    closePolicy: Popup.CloseOnEscape
    onClosed: if (popup.sheet.shown) popup.sheet.close()
    onOpened: field.forceActiveFocus()
    background: Rectangle {
        color: Theme.appBackground
        radius: 10
        border.width: 1
        border.color: Theme.border
    }

    contentItem: Column {
        width: popup.width
        Row {
            width: parent.width
            padding: 16
            spacing: 12
            SymbolIcon {
                name: "folder.badge.plus"
                color: Theme.accent
                width: Theme.title3
                height: Theme.title3
            }
            Column {
                width: parent.width - 32 - Theme.title3 - 12
                spacing: 4
                Text {
                    text: qsTr("New Group")
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.title3
                    font.bold: true
                    color: Theme.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: qsTr("Groups keep related activities together — like a project, a client, or an area of focus.")
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: Theme.labelSecondary
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Column {
            width: parent.width
            padding: 16
            spacing: 6
            Text {
                text: qsTr("NAME")
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.labelSecondary
            }
            AdaptiveTextField {
                id: field
                objectName: "activities.newGroupSheet.name"
                width: parent.width - 32
                placeholderText: qsTr("e.g. Work, Personal, Q3 Launch")
                font.pixelSize: Theme.subheadline
                text: popup.sheet.name
                onTextEdited: popup.sheet.name = text
                onAccepted: popup.sheet.create()
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Item {
            width: parent.width
            height: buttons.height + 32
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                PressableButton {
                    objectName: "activities.newGroupSheet.cancel"
                    text: qsTr("Cancel")
                    hasBackground: false
                    onClicked: popup.sheet.close()
                }
                PressableButton {
                    objectName: "activities.newGroupSheet.create"
                    text: qsTr("Create")
                    enabled: popup.sheet.canCreate
                    onClicked: popup.sheet.create()
                }
            }
        }
    }
}
