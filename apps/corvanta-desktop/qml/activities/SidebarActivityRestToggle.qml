// Shows or hides the further activities of a section.
import QtQuick
import Corvanta.Ui
import Corvanta.Activities

Item {
    id: toggle
    required property ActivitySectionModel section
    objectName: "activity.restToggle." + section.groupId
    width: parent ? parent.width : 0
    implicitHeight: label.implicitHeight + 8
    // A button a screen reader reads by its text, expanded while the further rows show.
    Accessible.role: Accessible.Button
    Accessible.name: toggle.section.restToggleText
    Accessible.checkable: true
    Accessible.checked: toggle.section.showingRest
    Accessible.onPressAction: toggle.section.toggleRest()

    Row {
        id: label
        x: 8
        y: 4
        spacing: 4
        Accessible.ignored: true
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: toggle.section.showingRest ? "chevron.down" : "chevron.right"
            color: Theme.systemSecondary
            width: Theme.caption2
            height: Theme.caption2
        }
        Text {
            objectName: "activity.restToggle.text"
            anchors.verticalCenter: parent.verticalCenter
            text: toggle.section.restToggleText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.systemSecondary
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.section.toggleRest()
    }
}
