// One result of the search that attaches messages to an activity: the selection mark, the
// kind's symbol, title, preview, channel and age. A click anywhere toggles the pick; the
// owner keeps the picked set and gives the row `isSelected`.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: row
    required property var item
    property bool isSelected: false
    signal toggle()
    // A check box named after the message; its press toggles the pick, as a click does.
    Accessible.role: Accessible.CheckBox
    Accessible.name: row.item.title
    Accessible.checkable: true
    Accessible.checked: row.isSelected
    Accessible.focusable: true
    Accessible.onPressAction: row.toggle()
    Accessible.onToggleAction: row.toggle()
    width: parent ? parent.width : implicitWidth
    implicitHeight: content.implicitHeight + 16
    radius: 8
    color: isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.05)
                      : Theme.cardBackground
    border.width: 1
    border.color: isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
                             : Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.2)

    Row {
        id: content
        x: 12
        width: parent.width - 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        SymbolIcon {
            id: mark
            objectName: "search.mark"
            anchors.verticalCenter: parent.verticalCenter
            name: row.isSelected ? "checkmark.circle.fill" : "circle"
            color: row.isSelected ? Theme.accent : Theme.textSecondary
            width: Theme.title3
            height: Theme.title3
            // A short bounce on each change of the pick.
            SequentialAnimation on scale {
                id: bounce
                running: false
                NumberAnimation { to: 1.2; duration: Theme.quickMs }
                NumberAnimation { to: 1.0; duration: Theme.quickMs }
            }
        }
        SymbolIcon {
            objectName: "search.kind"
            anchors.verticalCenter: parent.verticalCenter
            name: row.item.kindIcon
            color: row.item.kindColor
            width: Theme.title3
            height: Theme.title3
        }
        Column {
            width: parent.width - 2 * Theme.title3 - 24
            spacing: 4
            Text {
                objectName: "search.title"
                width: parent.width
                text: row.item.title
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "search.preview"
                width: parent.width
                text: row.item.preview
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
            Item {
                width: parent.width
                height: age.implicitHeight
                Text {
                    objectName: "search.channel"
                    visible: row.item.channelName.length > 0
                    text: row.item.channelName
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption2
                    color: Theme.textSecondary
                }
                Text {
                    id: age
                    objectName: "search.age"
                    anchors.right: parent.right
                    text: row.item.timeText
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption2
                    color: Theme.textSecondary
                }
            }
        }
    }
    onIsSelectedChanged: bounce.restart()
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler { onSingleTapped: row.toggle() }
}
