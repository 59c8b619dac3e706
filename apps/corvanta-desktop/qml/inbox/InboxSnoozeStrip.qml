// The one-line strip above the inbox list while conversations are snoozed: how many, and when
// the next one comes back. A click opens the snoozed list. Takes no space while nothing shows.
import QtQuick
import Corvanta.Ui

HoverableRow {
    id: strip
    objectName: "inbox.snoozeStrip"
    // The texts of the summary ({count, nextReturns, accessibleName}); empty texts hide it.
    property var texts: ({})
    readonly property bool shown: texts.count !== undefined && texts.count.length > 0
    signal activated()
    visible: shown
    width: shown ? row.implicitWidth + 24 : 0
    height: shown ? row.implicitHeight + 12 : 0
    cornerRadius: 6
    Accessible.role: Accessible.Button
    Accessible.name: shown ? texts.accessibleName : ""
    onClicked: strip.activated()
    Row {
        id: row
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "moon.zzz"
            color: Theme.textSecondary
            width: Theme.caption
            height: Theme.caption
        }
        Text {
            objectName: "inbox.snoozeStrip.count"
            anchors.verticalCenter: parent.verticalCenter
            text: strip.shown ? strip.texts.count : ""
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
        Text {
            objectName: "inbox.snoozeStrip.next"
            anchors.verticalCenter: parent.verticalCenter
            text: strip.shown ? strip.texts.nextReturns : ""
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textTertiary
        }
    }
}
