// The account choice under the action bar: a chip naming the chosen accounts (or "All
// accounts") whose menu adds or removes one account at a time.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Item {
    id: root
    objectName: "inbox.accountFilter"
    required property var controller
    readonly property var entries: controller.accountEntries
    readonly property var chosen: entries.filter(e => e.selected).map(e => e.name)
    implicitWidth: chip.implicitWidth
    implicitHeight: chip.implicitHeight
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: chipText.text

    Rectangle {
        id: chip
        implicitWidth: chipRow.implicitWidth + 20
        implicitHeight: chipRow.implicitHeight + 8
        radius: 6
        color: Theme.subtleFill
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            Text {
                id: chipText
                objectName: "inbox.accountFilter.title"
                anchors.verticalCenter: parent.verticalCenter
                text: root.chosen.length === 0 ? "All accounts" : root.chosen.join(", ")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                width: Math.min(implicitWidth, 320)
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textPrimary
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.down"
                color: Theme.textSecondary
                width: 9
                height: 9
            }
        }
        TapHandler { onTapped: menu.popup(chip, 0, chip.height + 4) }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
    Menu {
        id: menu
        objectName: "inbox.accountFilter.menu"
        InboxMenuItem {
            text: "All accounts"
            checkable: true
            checked: root.chosen.length === 0
            onTriggered: root.controller.clearAccounts()
        }
        MenuSeparator {}
        Repeater {
            model: root.entries
            InboxMenuItem {
                required property var modelData
                required property int index
                text: modelData.name
                checkable: true
                checked: modelData.selected
                onTriggered: root.controller.toggleAccount(index)
            }
        }
    }
}
