// The triage cheat sheet over the list: one row per triage action the user has a chord for,
// its title and the chord as currently bound, in two columns; the close button and Escape
// dismiss it.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: sheet
    objectName: "inbox.cheatSheet"
    signal dismissed()
    // {title, chord} per row, in catalogue order.
    property var rows: []
    width: 560
    height: column.implicitHeight + 32
    radius: 10
    color: Theme.cardBackground
    border.color: Theme.border
    focus: true
    Keys.onEscapePressed: sheet.dismissed()
    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12
        Item {
            width: column.width
            height: heading.implicitHeight
            Text {
                id: heading
                text: "Triage shortcuts"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title3
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            SymbolIcon {
                objectName: "inbox.cheatSheet.close"
                Accessible.role: Accessible.Button
                Accessible.name: "Close"
                Accessible.focusable: true
                Accessible.onPressAction: sheet.dismissed()
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "xmark"
                color: Theme.textSecondary
                TapHandler { onTapped: sheet.dismissed() }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
        Grid {
            objectName: "inbox.cheatSheet.grid"
            columns: 2
            columnSpacing: 16
            rowSpacing: 8
            Repeater {
                model: sheet.rows
                Item {
                    id: shortcutRow
                    required property var modelData
                    objectName: "inbox.cheatSheet.row"
                    width: (column.width - 16) / 2
                    height: chip.height
                    Text {
                        anchors.left: parent.left
                        anchors.right: chip.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        text: shortcutRow.modelData.title
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        color: Theme.textSecondary
                    }
                    Rectangle {
                        id: chip
                        anchors.right: parent.right
                        width: chord.implicitWidth + 12
                        height: chord.implicitHeight + 4
                        radius: 8
                        color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g, Theme.textSecondary.b, 0.12)
                        Text {
                            id: chord
                            objectName: "inbox.cheatSheet.chord"
                            anchors.centerIn: parent
                            text: shortcutRow.modelData.chord
                            textFormat: Text.PlainText
                            font.family: "monospace"
                            font.pixelSize: Theme.caption
                            color: Theme.textPrimary
                        }
                    }
                }
            }
        }
    }
}
