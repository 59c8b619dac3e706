// The people and tracked activities of a meeting preparation card, one clickable line each.
// `openAttendee(index)` and `openTracked(activityId)` are the caller's; without them a click
// does nothing. The lines stack in a Column, not a layout: they are made anew whenever the card
// is read again, and a Qt 6.4 layout asked for its size by a resize before it has let go of the
// old lines reads a freed one. Each line is as wide as the whole.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Column {
    id: details
    property var attendees: []
    property var tracked: []
    property var openAttendee: null
    property var openTracked: null
    spacing: 6

    Repeater {
        model: details.attendees
        delegate: Item {
            id: attendeeLine
            required property var modelData
            required property int index
            objectName: "assist.prep.attendee." + index
            Accessible.role: Accessible.Button
            Accessible.name: modelData.name
            Accessible.focusable: true
            Accessible.onPressAction: if (details.openAttendee) details.openAttendee(attendeeLine.index)
            width: details.width
            implicitHeight: attendeeRow.implicitHeight
            RowLayout {
                id: attendeeRow
                anchors.fill: parent
                spacing: 6
                SymbolIcon {
                    name: "person.crop.circle"
                    color: Theme.textPrimary
                    implicitWidth: Theme.caption
                    implicitHeight: Theme.caption
                }
                Text {
                    objectName: "assist.prep.attendee.name"
                    Layout.fillWidth: true
                    text: attendeeLine.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textPrimary
                }
                Badge {
                    objectName: "assist.prep.attendee.badge"
                    readonly property bool owed: attendeeLine.modelData.iOweReply
                    visible: owed || attendeeLine.modelData.theyOweReply
                    text: owed ? "You owe a reply" : "Waiting on them"
                    // The system orange and purple.
                    foreground: owed ? "#FF9500" : "#AF52DE"
                    background: Qt.rgba(foreground.r, foreground.g, foreground.b, 0.14)
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (details.openAttendee)
                        details.openAttendee(attendeeLine.index)
                }
            }
        }
    }

    Repeater {
        model: details.tracked
        delegate: Item {
            id: trackedLine
            required property var modelData
            required property int index
            objectName: "assist.prep.tracked." + index
            Accessible.role: Accessible.Button
            Accessible.name: modelData.title
            Accessible.focusable: true
            Accessible.onPressAction: {
                if (details.openTracked && trackedLine.modelData.activityId !== "")
                    details.openTracked(trackedLine.modelData.activityId)
            }
            width: details.width
            implicitHeight: trackedRow.implicitHeight
            RowLayout {
                id: trackedRow
                anchors.fill: parent
                spacing: 6
                SymbolIcon {
                    name: "link"
                    color: Theme.accent
                    implicitWidth: Theme.caption
                    implicitHeight: Theme.caption
                }
                Text {
                    objectName: "assist.prep.tracked.title"
                    Layout.fillWidth: true
                    text: trackedLine.modelData.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.accent
                }
                Text {
                    objectName: "assist.prep.tracked.count"
                    visible: trackedLine.modelData.itemsTotal > 0
                    text: trackedLine.modelData.itemsDone + "/" + trackedLine.modelData.itemsTotal
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.accent
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (details.openTracked && trackedLine.modelData.activityId !== "")
                        details.openTracked(trackedLine.modelData.activityId)
                }
            }
        }
    }
}
