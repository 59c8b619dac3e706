// One sender: name, address and counts, a mark when a standing rule exists, and a menu of
// sweeps of the sender's or the domain's mail and of a rule.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Rectangle {
    id: row
    required property var sender
    signal sweep(string scope, string value, string verb)
    signal rule(string scope, string value)
    implicitHeight: texts.implicitHeight + 20
    radius: 8
    color: Theme.cardBackground
    Column {
        id: texts
        x: 12
        y: 10
        width: parent.width - 24 - actions.width - 8
        spacing: 2
        Row {
            width: parent.width
            spacing: 6
            Text {
                width: Math.min(implicitWidth, parent.width - (ruleMark.visible ? ruleMark.width + 6 : 0))
                text: row.sender.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
            Text {
                id: ruleMark
                objectName: "senders.row.rule"
                visible: row.sender.hasRule
                text: "Rule"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption2
                color: Theme.accent
            }
        }
        Text {
            width: parent.width
            text: row.sender.email + " · " + row.sender.total + " messages, " + row.sender.unread + " unread"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
    }
    PressableButton {
        id: actions
        objectName: "senders.row.actions"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        hasBackground: false
        text: "Sweep…"
        onClicked: menu.popup()
        Menu {
            id: menu
            MenuItem { text: "Archive from sender"; onTriggered: row.sweep("sender", row.sender.email, "archive") }
            MenuItem { text: "Mark read from sender"; onTriggered: row.sweep("sender", row.sender.email, "markRead") }
            MenuItem { text: "Delete from sender"; onTriggered: row.sweep("sender", row.sender.email, "trash") }
            MenuSeparator {}
            MenuItem { text: "Archive from @" + row.sender.domain; onTriggered: row.sweep("domain", row.sender.domain, "archive") }
            MenuItem { text: "Mark read from @" + row.sender.domain; onTriggered: row.sweep("domain", row.sender.domain, "markRead") }
            MenuItem { text: "Delete from @" + row.sender.domain; onTriggered: row.sweep("domain", row.sender.domain, "trash") }
            MenuSeparator {}
            MenuItem { text: "Always archive from sender"; enabled: !row.sender.hasRule; onTriggered: row.rule("sender", row.sender.email) }
        }
    }
}
