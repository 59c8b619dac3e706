// Asks for the name of a new group; a blank name keeps Create disabled.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Popup {
    id: popover
    signal committed(string name)
    property alias name: field.text
    padding: 12
    modal: false
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: {
        field.text = "";
        field.forceActiveFocus();
    }
    readonly property string trimmed: field.text.trim()

    function submit() {
        if (trimmed !== "")
            committed(trimmed);
    }

    Column {
        spacing: 8
        Text {
            text: qsTr("New Group")
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        TextField {
            id: field
            objectName: "activity.newGroup.name"
            width: 200
            placeholderText: qsTr("Group name")
            onAccepted: popover.submit()
        }
        Row {
            spacing: 8
            anchors.right: parent.right
            Button {
                Accessible.onPressAction: if (enabled) clicked()
                text: qsTr("Cancel")
                onClicked: popover.close()
            }
            Button {
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "activity.newGroup.create"
                text: qsTr("Create")
                enabled: popover.trimmed !== ""
                onClicked: popover.submit()
            }
        }
    }
}
