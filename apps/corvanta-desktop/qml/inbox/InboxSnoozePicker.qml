// A snooze menu button: the standard snooze label (or the owner's), opening the presets. It only
// reports the chosen position; the owner computes the date and stores the snooze.
import QtQuick
import Corvanta.Ui

Item {
    id: picker
    signal chosen(int preset)
    property alias menu: presets
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Snooze"
    opacity: enabled ? 1 : 0.5

    InboxSnoozeButtonLabel { id: label; anchors.fill: parent }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: presets.popup(picker, 0, picker.height + 4)
    }
    InboxSnoozePresetMenu {
        id: presets
        objectName: picker.objectName + ".menu"
        onChosen: (preset) => picker.chosen(preset)
    }
}
