// Under an account row: its provider labels or folders as a grid of tiles with unread counts,
// or a line saying they are loading, could not be loaded (with Retry) or have not synced.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Item {
    id: panel
    objectName: "home.labels"
    required property var model
    signal openLabel(string labelId)
    signal retry()
    // Given by the view from the panel width.
    property int columns: 1
    implicitHeight: model.state === "grid" ? gridColumn.implicitHeight : line.implicitHeight

    Column {
        id: gridColumn
        width: parent.width
        visible: panel.model.state === "grid"
        spacing: 6
        Text {
            objectName: "home.labels.heading"
            text: panel.model.heading || ""
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption2
            font.weight: Font.DemiBold
            color: Theme.textTertiary
        }
        Grid {
            id: grid
            objectName: "home.labels.grid"
            width: parent.width
            columns: panel.columns
            columnSpacing: 6
            rowSpacing: 6
            Repeater {
                model: panel.model.state === "grid" ? panel.model.labels : []
                AbstractButton {
                    id: labelTile
                    objectName: "home.labels.tile"
                    Accessible.name: modelData.name
                    required property var modelData
                    width: (grid.width - (grid.columns - 1) * 6) / grid.columns
                    implicitHeight: labelRow.implicitHeight + 12
                    hoverEnabled: true
                    onClicked: panel.openLabel(modelData.id)
                    background: Rectangle {
                        radius: 6
                        color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g,
                                       Theme.textSecondary.b, labelTile.hovered ? 0.12 : 0.06)
                    }
                    contentItem: Item {
                        Row {
                            id: labelRow
                            x: 8
                            width: parent.width - 16
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: panel.model.symbol
                                color: Theme.textSecondary
                                width: Theme.caption
                                height: Theme.caption
                            }
                            Text {
                                objectName: "home.labels.name"
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - Theme.caption - 12 - countText.width
                                text: labelTile.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textSecondary
                            }
                            Text {
                                id: countText
                                objectName: "home.labels.count"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: labelTile.modelData.count >= 1
                                width: visible ? implicitWidth : 0
                                text: String(labelTile.modelData.count)
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textTertiary
                            }
                        }
                    }
                }
            }
        }
    }
    Row {
        id: line
        objectName: "home.labels.line"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: panel.model.state !== "grid"
        spacing: panel.model.state === "error" ? 8 : 6
        BusyIndicator {
            anchors.verticalCenter: parent.verticalCenter
            visible: panel.model.state === "loading"
            running: visible
            implicitWidth: 14
            implicitHeight: 14
        }
        Text {
            objectName: "home.labels.message"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, panel.width - (retryButton.visible ? retryButton.width + 8 : 0))
            text: panel.model.message || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textTertiary
        }
        PressableButton {
            id: retryButton
            objectName: "home.labels.retry"
            anchors.verticalCenter: parent.verticalCenter
            visible: panel.model.state === "error"
            hasBackground: false
            padding: 0
            leftPadding: 0
            rightPadding: 0
            text: "Retry"
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            onClicked: panel.retry()
        }
    }
}
