// The one-line banner under the action bar: the undo of the last inbox sweep, or the offer to
// select everything matching. `banner` is the controller's {shown, undo, text, actionTitle,
// enabled}; takes no space while nothing shows.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: root
    objectName: "inbox.banner"
    property var banner: ({ shown: false })
    readonly property bool shown: banner.shown === true
    signal activated()
    visible: shown
    enabled: shown && banner.enabled === true
    implicitHeight: shown ? row.implicitHeight + 12 : 0
    implicitWidth: shown ? row.implicitWidth + 24 : 0
    radius: 6
    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.10)
    Accessible.role: Accessible.Button
    Accessible.name: shown ? banner.text : ""
    Accessible.description: shown && !banner.undo ? "matching" : ""
    Row {
        id: row
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Text {
            objectName: "inbox.banner.text"
            anchors.verticalCenter: parent.verticalCenter
            text: root.shown ? root.banner.text : ""
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textPrimary
        }
        Text {
            objectName: "inbox.banner.action"
            anchors.verticalCenter: parent.verticalCenter
            text: root.shown ? root.banner.actionTitle : ""
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: root.enabled ? Theme.accent : Theme.textTertiary
            TapHandler { onTapped: root.activated() }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }
}
