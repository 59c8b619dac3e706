// The insights screen: five workspace counts and the focus-timer history, read-only. `insights`
// is the InsightsModel; its Connections tile asks it to open the connections section.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Ai

Rectangle {
    id: view
    required property InsightsModel insights
    color: Theme.appBackground

    component Tile: Item {
        id: tile
        required property var tileData
        property bool chevron: false
        implicitHeight: tileCard.implicitHeight
        Card {
            id: tileCard
            anchors.fill: parent
            padding: 12
            cornerRadius: 10
            background: Theme.cardBackground
            borderColor: Theme.border
            implicitHeight: tileColumn.implicitHeight + 24
            ColumnLayout {
                id: tileColumn
                width: tileCard.width - 24
                spacing: 8
                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    SymbolIcon {
                        name: tile.tileData.symbol
                        color: Theme.accent
                        implicitWidth: Theme.caption
                        implicitHeight: Theme.caption
                    }
                    Text {
                        objectName: "insights.tile.title"
                        text: tile.tileData.title
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        font.weight: Font.Medium
                        color: Theme.textSecondary
                    }
                    Item { Layout.fillWidth: true }
                    SymbolIcon {
                        visible: tile.chevron
                        name: "chevron.right"
                        color: Theme.textTertiary
                        implicitWidth: Theme.caption
                        implicitHeight: Theme.caption
                    }
                }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 34
                    Text {
                        objectName: "insights.figure." + tile.tileData.key
                        visible: tile.tileData.loaded === undefined || tile.tileData.loaded
                        anchors.verticalCenter: parent.verticalCenter
                        text: String(tile.tileData.figure)
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: 28
                        font.weight: Font.Light
                        color: Theme.textPrimary
                    }
                    BusyIndicator {
                        objectName: "insights.loading." + tile.tileData.key
                        visible: tile.tileData.loaded !== undefined && !tile.tileData.loaded
                        running: visible
                        width: 20
                        height: 20
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.05)
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                SymbolIcon {
                    name: "chart.line.uptrend.xyaxis"
                    color: Theme.accent
                    implicitWidth: Theme.title2
                    implicitHeight: Theme.title2
                }
                ColumnLayout {
                    spacing: 2
                    Text {
                        text: "Insights"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.title
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Text {
                        text: "Your workspace at a glance"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        color: Theme.textSecondary
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.border }

        ScrollView {
            id: scroll
            objectName: "insights.scroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                id: content
                x: 16
                width: Math.min(800, scroll.availableWidth - 32)
                spacing: 16

                Item { implicitHeight: 0 }
                ColumnLayout {
                    objectName: "insights.overview"
                    Layout.fillWidth: true
                    spacing: 12
                    Text {
                        text: "Overview"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    // A Grid, not a layout: the tiles are made anew whenever the figures are
                    // read again, and a Qt 6.4 layout asked for its size by a resize before it
                    // has let go of the old tiles reads a freed one. The columns share the width
                    // evenly, the tiles of a row centred on its tallest.
                    Grid {
                        id: tileGrid
                        Layout.fillWidth: true
                        columns: Math.max(1, Math.floor((content.width + 12) / (160 + 12)))
                        columnSpacing: 12
                        rowSpacing: 12
                        verticalItemAlignment: Grid.AlignVCenter
                        Repeater {
                            model: view.insights.tiles
                            delegate: Tile {
                                required property var modelData
                                tileData: modelData
                                chevron: modelData.key === "connections"
                                width: (content.width - tileGrid.columnSpacing
                                        * (tileGrid.columns - 1)) / tileGrid.columns
                                ToolTipArea { text: parent.chevron ? "Manage connections" : "" }
                                MouseArea {
                                    objectName: "insights." + parent.tileData.key
                                    // Only the connections tile opens anything: it is the button.
                                    Accessible.role: Accessible.Button
                                    Accessible.name: "Manage connections"
                                    Accessible.ignored: !parent.chevron
                                    Accessible.focusable: parent.chevron
                                    Accessible.onPressAction: if (parent.chevron) view.insights.openConnections()
                                    anchors.fill: parent
                                    enabled: parent.chevron
                                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                                    onClicked: view.insights.openConnections()
                                }
                            }
                        }
                    }
                }

                ColumnLayout {
                    objectName: "insights.focus"
                    Layout.fillWidth: true
                    spacing: 12
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            text: "Focus"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            objectName: "insights.focus.count"
                            visible: view.insights.completedSessionCount > 0
                            text: view.insights.completedSessionCount === 1
                                  ? "1 session"
                                  : "%1 sessions".arg(view.insights.completedSessionCount)
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            color: Theme.textSecondary
                        }
                    }
                    RowLayout {
                        objectName: "insights.focus.loading"
                        visible: !view.insights.focusLoaded
                        Layout.fillWidth: true
                        Layout.margins: 12
                        spacing: 12
                        BusyIndicator { running: parent.visible; implicitWidth: 20; implicitHeight: 20 }
                        Text {
                            text: "Loading focus history…"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.footnote
                            color: Theme.textSecondary
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Card {
                        objectName: "insights.focus.empty"
                        visible: view.insights.focusLoaded && view.insights.completedSessionCount === 0
                        Layout.fillWidth: true
                        implicitHeight: emptyRow.implicitHeight + 24
                        padding: 12
                        cornerRadius: 10
                        background: Theme.cardBackground
                        borderColor: Theme.border
                        RowLayout {
                            id: emptyRow
                            width: parent.width
                            spacing: 12
                            SymbolIcon {
                                name: "timer"
                                color: Theme.textSecondary
                                implicitWidth: Theme.title3
                                implicitHeight: Theme.title3
                            }
                            ColumnLayout {
                                spacing: 2
                                Text {
                                    text: "No focus sessions yet"
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.footnote
                                    font.weight: Font.Medium
                                    color: Theme.textPrimary
                                }
                                Text {
                                    text: "Completed focus timer sessions will show up here."
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption
                                    color: Theme.textSecondary
                                }
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    RowLayout {
                        visible: view.insights.focusLoaded && view.insights.completedSessionCount > 0
                        Layout.fillWidth: true
                        spacing: 12
                        Tile {
                            objectName: "insights.focus.today"
                            Layout.fillWidth: true
                            tileData: ({ key: "today", title: "Today", symbol: "sun.max", figure: view.insights.todayText })
                        }
                        Tile {
                            objectName: "insights.focus.week"
                            Layout.fillWidth: true
                            tileData: ({ key: "week", title: "This Week", symbol: "calendar", figure: view.insights.weekText })
                        }
                    }
                    ColumnLayout {
                        visible: view.insights.focusLoaded && view.insights.completedSessionCount > 0
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            text: "By Day"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.footnote
                            font.weight: Font.DemiBold
                            color: Theme.textSecondary
                        }
                        Card {
                            objectName: "insights.days"
                            Layout.fillWidth: true
                            implicitHeight: dayColumn.implicitHeight
                            padding: 0
                            cornerRadius: 10
                            background: Theme.cardBackground
                            borderColor: Theme.border
                            // A Column, not a layout: the days are made anew whenever the
                            // figures are read again (see the tiles above).
                            Column {
                                id: dayColumn
                                width: parent.width
                                spacing: 0
                                Repeater {
                                    model: view.insights.days
                                    delegate: ColumnLayout {
                                        id: insightDay
                                        required property var modelData
                                        required property int index
                                        width: dayColumn.width
                                        spacing: 0
                                        Rectangle {
                                            visible: insightDay.index > 0
                                            Layout.fillWidth: true
                                            implicitHeight: 1
                                            color: Theme.border
                                        }
                                        RowLayout {
                                            Layout.fillWidth: true
                                            Layout.margins: 12
                                            spacing: 12
                                            ColumnLayout {
                                                spacing: 2
                                                Text {
                                                    objectName: "insights.day.label"
                                                    text: insightDay.modelData.label
                                                    textFormat: Text.PlainText
                                                    font.family: Theme.fontFamily
                                                    font.pixelSize: Theme.footnote
                                                    font.weight: Font.Medium
                                                    color: Theme.textPrimary
                                                }
                                                Text {
                                                    text: insightDay.modelData.sessions
                                                    textFormat: Text.PlainText
                                                    font.family: Theme.fontFamily
                                                    font.pixelSize: Theme.caption
                                                    color: Theme.textSecondary
                                                }
                                            }
                                            Item { Layout.fillWidth: true }
                                            Text {
                                                objectName: "insights.day.duration"
                                                text: insightDay.modelData.duration
                                                textFormat: Text.PlainText
                                                font.family: Theme.fontFamily
                                                font.pixelSize: Theme.subheadline
                                                font.weight: Font.Medium
                                                color: Theme.accent
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                Item { implicitHeight: 8 }
            }
        }
    }
}
