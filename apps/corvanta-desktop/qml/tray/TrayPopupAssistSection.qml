// The popup's "Needs attention" block: the sparkle header with the deck's full count, one row
// per card of the first three (symbol in the kind's tint, title, short kind name and how long
// ago; a click opens Today), "Mark done" on the cards that can be completed (a spinner while it
// runs), "Later" until tomorrow morning, and a line leading to the rest. Card texts are plain,
// on one line, elided.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Tray

ColumnLayout {
    id: section
    required property TrayPopupAssist assist
    objectName: "tray.assist"
    spacing: 8

    function fade(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        SymbolIcon {
            name: "sparkles"
            color: Theme.textTertiary
            implicitWidth: Theme.caption
            implicitHeight: Theme.caption
        }
        Text {
            text: "NEEDS ATTENTION"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: Theme.textTertiary
        }
        Item { Layout.fillWidth: true }
        TabularDigitsText {
            objectName: "tray.assist.count"
            text: String(section.assist.count)
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textTertiary
        }
    }

    Column {
        id: rowsColumn
        Layout.fillWidth: true
        spacing: 8
        visible: rowsRepeater.count > 0
        Repeater {
            id: rowsRepeater
            objectName: "tray.assist.rows"
            model: section.assist.rows
            delegate: RowLayout {
                id: cardRow
                required property var modelData
                objectName: "tray.assist.row"
                width: rowsColumn.width
                spacing: 8

                Item {
                    objectName: "tray.assist.row.open"
                    Layout.fillWidth: true
                    implicitHeight: Math.max(32, cardLabel.implicitHeight + 8)
                    Accessible.role: Accessible.Button
                    Accessible.name: cardRow.modelData.accessibleName
                    Accessible.focusable: true
                    Accessible.onPressAction: section.assist.openToday()
                    RowLayout {
                        id: cardLabel
                        anchors.fill: parent
                        anchors.topMargin: 4
                        anchors.bottomMargin: 4
                        spacing: 8
                        SymbolIcon {
                            Layout.preferredWidth: 16
                            implicitHeight: Theme.caption
                            name: cardRow.modelData.symbol
                            color: cardRow.modelData.tint.length > 0 ? cardRow.modelData.tint
                                                                     : Theme.accent
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            Text {
                                Layout.fillWidth: true
                                text: cardRow.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.footnote
                                font.weight: Font.Medium
                                color: Theme.textPrimary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: cardRow.modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textSecondary
                            }
                        }
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: section.assist.openToday() }
                }

                Rectangle {
                    objectName: "tray.assist.row.done"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Mark done"
                    Accessible.focusable: true
                    Accessible.onPressAction: if (!cardRow.modelData.pending) section.assist.complete(cardRow.modelData.key)
                    visible: cardRow.modelData.canComplete
                    implicitWidth: 24
                    implicitHeight: 24
                    radius: 12
                    color: section.fade(Theme.cardBackground, 0.6)
                    opacity: cardRow.modelData.pending ? 0.7 : 1
                    SymbolIcon {
                        anchors.centerIn: parent
                        visible: !cardRow.modelData.pending
                        name: "checkmark"
                        color: "#34C759"
                        implicitWidth: Theme.caption
                        implicitHeight: Theme.caption
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: cardRow.modelData.pending
                        running: visible
                        implicitWidth: 14
                        implicitHeight: 14
                    }
                    ToolTipArea { text: "Mark done" }
                    TapHandler {
                        enabled: !cardRow.modelData.pending
                        onTapped: section.assist.complete(cardRow.modelData.key)
                    }
                }

                Rectangle {
                    objectName: "tray.assist.row.later"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Later \u2014 tomorrow at 8 AM"
                    Accessible.focusable: true
                    Accessible.onPressAction: section.assist.later(cardRow.modelData.key)
                    implicitWidth: 24
                    implicitHeight: 24
                    radius: 12
                    color: section.fade(Theme.cardBackground, 0.6)
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "clock"
                        color: Theme.accent
                        implicitWidth: Theme.caption
                        implicitHeight: Theme.caption
                    }
                    ToolTipArea { text: "Later \u2014 tomorrow at 8 AM" }
                    TapHandler { onTapped: section.assist.later(cardRow.modelData.key) }
                }
            }
        }
    }

    PressableButton {
        objectName: "tray.assist.more"
        visible: section.assist.more > 0
        hasBackground: false
        padding: 0
        leftPadding: 0
        rightPadding: 0
        text: section.assist.more + " more need attention"
        font.pixelSize: Theme.caption
        font.weight: Font.Medium
        onClicked: section.assist.openToday()
    }
}
