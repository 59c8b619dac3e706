// The account choice under the action bar: a 220-point chip naming the one chosen account with
// its tint, "All accounts", or "Saved account filter" for a saved view's set that no entry
// stands for; choosing an entry replaces the whole set.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Inbox

Item {
    id: root
    objectName: "inbox.accountFilter"
    required property InboxController controller
    readonly property var entries: controller.accountEntries
    // The platform colours of the six account tints.
    function tintColor(name) {
        switch (name) {
        case "blue": return "#0a84ff";
        case "teal": return "#30b0c7";
        case "green": return "#30b050";
        case "orange": return "#ff9500";
        case "pink": return "#ff2d55";
        case "purple": return "#af52de";
        default: return "transparent";
        }
    }
    implicitWidth: 220
    implicitHeight: chip.implicitHeight
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Message account filter"
    Accessible.description: chipText.text
    ToolTipArea { text: "Filter messages by account" }

    Rectangle {
        id: chip
        width: 220
        implicitHeight: chipRow.implicitHeight + 8
        radius: 6
        color: Theme.subtleFill
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            Rectangle {
                objectName: "inbox.accountFilter.tint"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.controller.accountChoiceTint.length > 0
                width: 8
                height: 8
                radius: 4
                color: root.tintColor(root.controller.accountChoiceTint)
            }
            Text {
                id: chipText
                objectName: "inbox.accountFilter.title"
                anchors.verticalCenter: parent.verticalCenter
                text: root.controller.accountChoiceTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                width: Math.min(implicitWidth, 180)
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
    AppMenu {
        id: menu
        objectName: "inbox.accountFilter.menu"
        InboxMenuItem {
            text: "All accounts"
            checkable: true
            checked: root.controller.accountChoiceTitle === "All accounts" && root.controller.accountChoiceTint.length === 0
            onTriggered: root.controller.clearAccounts()
        }
        AppMenuSeparator {}
        Repeater {
            model: root.entries
            InboxMenuItem {
                required property var modelData
                required property int index
                text: modelData.name
                checkable: true
                checked: modelData.selected
                onTriggered: root.controller.chooseAccount(index)
                Rectangle {
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: root.tintColor(modelData.tint)
                }
            }
        }
    }
}
