// One agenda section of the Today column: the header with the count, and a card with one row
// per item; a row opens its activity or conversation.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

ColumnLayout {
    id: section
    required property string sectionKey
    required property string symbol
    required property string title
    // [{ id, title, detail, selected }]
    required property var rows
    signal open(string id)
    visible: section.rows.length > 0
    spacing: 8

    TodaySectionHeader {
        Layout.fillWidth: true
        symbol: section.symbol
        title: section.title
        count: section.rows.length
    }
    Rectangle {
        objectName: "today." + section.sectionKey + ".card"
        Layout.fillWidth: true
        implicitHeight: rowColumn.implicitHeight + 2
        radius: 10
        color: Theme.cardBackground
        border.width: 1
        border.color: Theme.border
        clip: true
        ColumnLayout {
            id: rowColumn
            // Inside the outline, so a highlighted row never covers it.
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 1
            spacing: 0
            Repeater {
                model: section.rows
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "today." + section.sectionKey + ".row." + index
                    Layout.fillWidth: true
                    implicitHeight: rowText.implicitHeight + 16
                    radius: 9
                    color: row.modelData.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g,
                                                            Theme.accent.b, 0.12)
                         : rowHover.hovered ? Theme.subtleFill : "transparent"
                    HoverHandler { id: rowHover }
                    RowLayout {
                        id: rowText
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 8
                        Text {
                            objectName: "today.row.title"
                            Layout.fillWidth: true
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.callout
                            color: Theme.textPrimary
                        }
                        Text {
                            objectName: "today.row.detail"
                            Layout.maximumWidth: 240
                            text: row.modelData.detail
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.footnote
                            color: Theme.textSecondary
                        }
                    }
                    Rectangle {
                        visible: row.index > 0
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 12
                        height: 1
                        color: Theme.border
                    }
                    TapHandler { onTapped: section.open(row.modelData.id) }
                }
            }
        }
    }
}
