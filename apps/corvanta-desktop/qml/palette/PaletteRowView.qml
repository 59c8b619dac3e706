// One row of the command palette, drawn from the controller's row values: the leading symbol
// in its tint, the title and subtitle, a chord badge, a progress indicator while the row works,
// and the Return key cap while selected. Every text is plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: row
    required property var row
    required property PaletteColors colors
    signal activated(int index)

    objectName: row.row.objectName
    implicitHeight: layout.implicitHeight + 16
    color: row.row.highlight ? Qt.rgba(row.colors.accent.r, row.colors.accent.g, row.colors.accent.b, 0.15)
                             : "transparent"
    opacity: row.row.dimmed ? 0.55 : 1.0
    Accessible.role: Accessible.Button
    Accessible.name: row.row.title

    function tintColor(name) {
        switch (name) {
        case "accent": return row.colors.accent;
        case "purple": return "#AF52DE";
        case "blue": return "#007AFF";
        case "green": return "#34C759";
        case "orange": return "#FF9500";
        case "tertiary": return row.colors.tertiary;
        default: return row.colors.secondary;
        }
    }

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        Item {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 16
            SymbolIcon {
                objectName: "palette.row.symbol"
                anchors.centerIn: parent
                width: 16
                height: 16
                name: row.row.symbol
                color: row.tintColor(row.row.tint)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "palette.row.title"
                Layout.fillWidth: true
                text: row.row.title
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Medium
                color: row.row.dimmed ? row.colors.tertiary : row.colors.primary
                wrapMode: row.row.wraps ? Text.Wrap : Text.NoWrap
                elide: row.row.wraps ? Text.ElideNone : Text.ElideRight
                maximumLineCount: row.row.wraps ? 100 : 1
            }
            Text {
                objectName: "palette.row.subtitle"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.row.subtitle
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: row.colors.tertiary
                wrapMode: row.row.wraps ? Text.Wrap : Text.NoWrap
                elide: row.row.wraps ? Text.ElideNone : Text.ElideRight
                maximumLineCount: row.row.wraps ? 100 : 1
            }
        }
        PaletteKeyCap {
            objectName: "palette.row.badge"
            visible: row.row.badge.length > 0
            text: row.row.badge
            monospaced: true
            textColor: row.colors.tertiary
            fill: row.colors.keyCap
        }
        PaletteSpinner {
            objectName: "palette.row.busy"
            visible: row.row.busy
            tint: row.colors.secondary
            ToolTipArea { text: row.row.busyHelp || "" }
        }
        PaletteKeyCap {
            objectName: "palette.row.return"
            visible: row.row.showReturn
            text: "\u21A9"
            textColor: row.colors.tertiary
            fill: row.colors.keyCap
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: row.activated(row.row.index) }
}
