// One agenda section of the Today column: the header with the count, and a card with one row
// per item; a row opens its activity or conversation. Activity lists are drawn by the activity
// lists' own row over `activityRows` (a tap opens, the check circle completes or reopens).
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Activities

ColumnLayout {
    id: agenda
    required property string sectionKey
    required property string symbol
    required property string title
    // [{ id, title, detail, selected }]
    required property var rows
    // The list's `TodayActivityRows`; null for conversations.
    property var activityRows: null
    signal open(string id)
    visible: agenda.rows.length > 0
    spacing: 8

    TodaySectionHeader {
        Layout.fillWidth: true
        symbol: agenda.symbol
        title: agenda.title
        count: agenda.rows.length
    }
    Rectangle {
        objectName: "today." + agenda.sectionKey + ".card"
        Layout.fillWidth: true
        implicitHeight: (agenda.activityRows ? activityColumn.implicitHeight
                                              : rowColumn.implicitHeight) + 2
        radius: 10
        color: Theme.cardBackground
        border.width: 1
        border.color: Theme.border
        clip: true
        Column {
            id: activityColumn
            visible: agenda.activityRows !== null
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 1
            Repeater {
                model: agenda.activityRows ? agenda.activityRows.rows : null
                delegate: ActivityRow {
                    objectName: "today." + agenda.sectionKey + ".row." + index
                    section: agenda.activityRows
                    // A further row: no drags out of the Today column.
                    zoneKind: 3
                }
            }
        }
        ColumnLayout {
            id: rowColumn
            visible: agenda.activityRows === null
            // Inside the outline, so a highlighted row never covers it.
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 1
            spacing: 0
            Repeater {
                model: agenda.activityRows === null ? agenda.rows : []
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "today." + agenda.sectionKey + ".row." + index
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
                    TapHandler { onTapped: agenda.open(row.modelData.id) }
                }
            }
        }
    }
}
