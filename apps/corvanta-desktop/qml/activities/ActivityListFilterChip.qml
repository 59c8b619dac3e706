// One toggle chip of the activity list's filter bar: a symbol and a title, accent-tinted while
// on. It keeps no state: the screen passes the value and flips it in `toggled`.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: chip
    required property string title
    required property string icon
    required property bool isActive
    signal toggled()

    readonly property color tint: isActive ? Theme.accent : Theme.labelSecondary
    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 12
    radius: 6
    color: isActive ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
                    : Qt.rgba(Theme.systemSecondary.r, Theme.systemSecondary.g,
                              Theme.systemSecondary.b, 0.05)
    border.width: 1
    border.color: isActive ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
                           : Qt.rgba(Theme.systemSecondary.r, Theme.systemSecondary.g,
                                     Theme.systemSecondary.b, 0.1)
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checked: isActive

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.icon
            color: chip.tint
            width: 13
            height: 13
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.title
            textFormat: Text.PlainText
            color: chip.tint
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.toggled()
    }
}
