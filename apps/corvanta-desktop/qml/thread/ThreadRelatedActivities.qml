import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Thread

// The activities linked to the conversation under its last message: a header with the count
// and a box with one row each, which opens the activity.
Column {
    id: section
    objectName: "thread.relatedActivities"
    required property ThreadDetailController controller
    readonly property var entries: controller.relatedActivities
    spacing: 8
    Row {
        x: 12
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "link"
            width: Theme.caption; height: Theme.caption
            color: Theme.textTertiary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Related Activities".toUpperCase()
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: Theme.textTertiary
        }
        Text {
            objectName: "thread.relatedActivities.count"
            anchors.verticalCenter: parent.verticalCenter
            text: String(section.entries.length)
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textTertiary
        }
    }
    Rectangle {
        x: 12
        width: section.width - 24
        height: box.implicitHeight
        radius: 6
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.04)
        border.width: 1
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
        clip: true
        Column {
            id: box
            width: parent.width
            Repeater {
                model: section.entries
                delegate: Column {
                    id: entry
                    required property var modelData
                    required property int index
                    width: box.width
                    Item {
                        objectName: entry.modelData.identifier
                        Accessible.role: Accessible.Button
                        Accessible.name: entry.modelData.title
                        Accessible.description: entry.modelData.subtitle
                        Accessible.focusable: true
                        Accessible.onPressAction: section.controller.openRelatedActivity(entry.modelData.id)
                        width: parent.width
                        height: rowContent.implicitHeight + 24
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: section.controller.openRelatedActivity(entry.modelData.id) }
                        Row {
                            id: rowContent
                            x: 12; y: 12
                            width: parent.width - 24
                            spacing: 8
                            Item {
                                width: 24; height: 24
                                anchors.verticalCenter: parent.verticalCenter
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    name: entry.modelData.icon
                                    width: Theme.subheadline; height: Theme.subheadline
                                    color: entry.modelData.color
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: rowContent.width - 24 - chevron.width - 16
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: entry.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.Medium
                                    color: Theme.textPrimary
                                }
                                Text {
                                    width: parent.width
                                    text: entry.modelData.subtitle
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption
                                    color: Theme.textTertiary
                                }
                            }
                            SymbolIcon {
                                id: chevron
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevron.right"
                                width: Theme.caption; height: Theme.caption
                                color: Theme.textTertiary
                            }
                        }
                    }
                    Rectangle {
                        visible: entry.index < section.entries.length - 1
                        width: parent.width
                        height: 1
                        color: Theme.border
                    }
                }
            }
        }
    }
}
