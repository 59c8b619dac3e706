// One sender: the symbol, name, address and a line of counts, replies and the last message's
// date; then the rule mark, "Can unsubscribe" and the actions menu (sweeps and rules for the
// address and, in a submenu, for its domain).
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Rectangle {
    id: row
    objectName: "senders.row"
    required property var sender
    // scope "sender" or "domain", the address or the domain, verb "archive", "markRead", "trash".
    signal sweep(string scope, string value, string verb)
    // scope and value as above, action "archive" or "mark_read".
    signal rule(string scope, string value, string action)
    implicitHeight: Math.max(texts.implicitHeight, actions.implicitHeight) + 24
    radius: 10
    color: Theme.cardBackground
    border.color: Theme.border
    border.width: 1

    SymbolIcon {
        id: avatar
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "person.crop.circle"
        color: Theme.textSecondary
        width: Theme.title2
        height: Theme.title2
    }
    Column {
        id: texts
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            objectName: "senders.row.name"
            width: parent.width
            text: row.sender.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            font.weight: Font.Medium
            color: Theme.textPrimary
        }
        Text {
            objectName: "senders.row.email"
            width: parent.width
            text: row.sender.email
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
        Row {
            width: parent.width
            spacing: 8
            clip: true
            Repeater {
                model: [row.sender.statsLine, row.sender.repliedText, row.sender.lastAtText]
                Text {
                    required property string modelData
                    text: modelData
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
            }
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Row {
            objectName: "senders.row.rule"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.sender.hasRule
            spacing: 4
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "bolt.badge.checkmark"
                color: Theme.textSecondary
                width: Theme.caption
                height: Theme.caption
            }
            Text {
                text: "Rule"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
        }
        Text {
            objectName: "senders.row.unsubscribe"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.sender.hasUnsubscribe
            text: "Can unsubscribe"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
        AbstractButton {
            id: actions
            objectName: "senders.row.actions"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 24
            implicitHeight: 24
            Accessible.name: "Actions"
            contentItem: SymbolIcon {
                name: "ellipsis"
                color: actions.hovered ? Theme.textPrimary : Theme.textSecondary
                width: 18
                height: 18
            }
            background: Item {}
            onClicked: menu.popup(actions, 0, actions.height)
        }
    }

    component Entry: MenuItem {
        id: entry
        property bool destructive: false
        arrow: SymbolIcon {
            x: entry.width - width - 8
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.subMenu !== null
            name: "chevron.right"
            color: Theme.textSecondary
            width: 12
            height: 12
        }
        contentItem: Text {
            leftPadding: 4
            rightPadding: entry.subMenu !== null ? 20 : 0
            text: entry.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: entry.destructive ? Theme.danger : Theme.textPrimary
        }
        background: Rectangle {
            color: entry.highlighted ? Theme.subtleFill : "transparent"
            radius: 4
        }
    }

    component MenuFrame: Rectangle {
        implicitWidth: 240
        radius: 8
        color: Theme.cardBackground
        border.color: Theme.border
    }

    Menu {
        id: menu
        objectName: "senders.row.menu"
        // The submenu's entry is drawn like the others.
        delegate: Entry {}
        background: MenuFrame {}
        Entry { text: "Archive all"; onTriggered: row.sweep("sender", row.sender.email, "archive") }
        Entry { text: "Mark all read"; onTriggered: row.sweep("sender", row.sender.email, "markRead") }
        Entry { text: "Delete all"; destructive: true; onTriggered: row.sweep("sender", row.sender.email, "trash") }
        MenuSeparator {}
        Entry { text: "Always archive"; onTriggered: row.rule("sender", row.sender.email, "archive") }
        Entry { text: "Always mark read"; onTriggered: row.rule("sender", row.sender.email, "mark_read") }
        Menu {
            id: domainMenu
            objectName: "senders.row.domainMenu"
            title: "All from @" + row.sender.domain
            background: MenuFrame {}
            Entry { text: "Archive all"; onTriggered: row.sweep("domain", row.sender.domain, "archive") }
            Entry { text: "Mark all read"; onTriggered: row.sweep("domain", row.sender.domain, "markRead") }
            Entry { text: "Delete all"; destructive: true; onTriggered: row.sweep("domain", row.sender.domain, "trash") }
            MenuSeparator {}
            Entry { text: "Always archive"; onTriggered: row.rule("domain", row.sender.domain, "archive") }
            Entry { text: "Always mark read"; onTriggered: row.rule("domain", row.sender.domain, "mark_read") }
        }
        // An address that gives no domain offers no domain entries.
        Component.onCompleted: if (row.sender.domain.length === 0) menu.removeMenu(domainMenu)
    }
}
