// The assist deck in the Today column: "Needs attention" with the count of cards and, after a
// card was cleared, its label and Undo; below, one tile per card, or the green "All clear"
// card once every card was handled. Shown only while the deck has cards, an undo or a count.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.AssistTiles
import Corvanta.Today

ColumnLayout {
    id: section
    objectName: "today.deck"
    required property TodayController controller
    // The tiles' controller; no tiles without it.
    property var tiles: null
    readonly property color green: Theme.success
    // The deck cursor moved onto this tile.
    signal tileFocused(Item tile)
    visible: section.controller.showsDeckSection
    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        TodaySectionHeader {
            objectName: "today.deck.header"
            Layout.fillWidth: true
            symbol: "exclamationmark.bubble"
            title: "Needs attention"
            count: section.controller.deckCardCount > 0 ? section.controller.deckCardCount : -1
        }
        Rectangle {
            objectName: "today.deck.undo"
            visible: section.controller.hasUndo
            implicitWidth: undoRow.implicitWidth + 16
            implicitHeight: undoRow.implicitHeight + 4
            radius: height / 2
            color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g, Theme.textSecondary.b, 0.1)
            RowLayout {
                id: undoRow
                anchors.centerIn: parent
                spacing: 6
                Text {
                    objectName: "today.deck.undo.label"
                    text: section.controller.undoLabel
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    font.weight: Font.Medium
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "today.deck.undo.button"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Undo"
                    Accessible.focusable: true
                    Accessible.onPressAction: section.controller.undo()
                    text: "Undo"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    font.weight: Font.Medium
                    color: Theme.accent
                    // Every tap undoes, also the second of a quick pair.
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: section.controller.undo() }
                }
            }
        }
    }

    Rectangle {
        objectName: "today.deck.handled"
        visible: section.controller.showsHandledCard
        Layout.fillWidth: true
        implicitHeight: handledRow.implicitHeight + 24
        radius: 10
        color: Qt.rgba(section.green.r, section.green.g, section.green.b, 0.07)
        border.width: 1
        border.color: Qt.rgba(section.green.r, section.green.g, section.green.b, 0.25)
        RowLayout {
            id: handledRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            SymbolIcon {
                name: "checkmark.seal.fill"
                color: section.green
                implicitWidth: 22
                implicitHeight: 22
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    text: "All clear"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "today.deck.handled.text"
                    Layout.fillWidth: true
                    text: section.controller.handledText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
            }
        }
    }

    // A Grid, not a layout: the tiles are made anew whenever the deck is read again, and a
    // Qt 6.4 layout asked for its size by a resize before it has let go of the old tiles reads
    // a freed one. Adaptive columns of 460 to 680 points, 12 apart, sharing the width evenly;
    // the grid is never wider than its columns at 680, each tile at the top of its row.
    Grid {
        id: deckGrid
        objectName: "today.deck.grid"
        visible: !section.controller.showsHandledCard && section.tiles !== null
        Layout.fillWidth: true
        Layout.maximumWidth: 680 * columns + columnSpacing * (columns - 1)
        columns: Math.max(1, Math.floor((width + 12) / 472))
        columnSpacing: 12
        rowSpacing: 12
        Repeater {
            model: section.tiles ? section.tiles.cardKeys : []
            delegate: AssistCardTile {
                required property string modelData
                objectName: "today.tile." + modelData
                width: (deckGrid.width - deckGrid.columnSpacing * (deckGrid.columns - 1))
                       / deckGrid.columns
                controller: section.tiles
                cardKey: modelData
                readonly property bool cursorHere: tileData.focused === true
                onCursorHereChanged: if (cursorHere) section.tileFocused(this)
            }
        }
    }
}
