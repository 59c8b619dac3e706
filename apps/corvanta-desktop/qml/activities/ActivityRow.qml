// One activity: the check circle (tasks and reminders) or the calendar symbol, the colour bar,
// the title with its indicators, the schedule line and the progress bars. The whole row is a
// button and a drop target (through its section's list zone); open rows are drag sources. User text is plain text.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Item {
    id: row
    required property var section
    // 2: an open row (draggable, takes dropped activities); 3: a further row.
    required property int zoneKind
    required property int index
    required property string activityId
    required property string title
    required property string leading
    required property bool checked
    required property string checkSymbol
    required property string checkHelp
    required property bool generating
    required property string statusSymbol
    required property bool overdue
    required property string scheduleText
    required property bool nowMarker
    required property string messageCountText
    required property string recurrenceText
    required property var progress
    required property color rowColor
    required property bool selected
    // Opens the section's one row menu for this row.
    property var openMenu: function(zone, index) {}

    objectName: "activity.row." + activityId
    width: parent ? parent.width : 0

    Rectangle {
        id: body
        anchors.fill: parent
        radius: 8
        color: row.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                            : Theme.cardBackground
        border.width: row.selected ? 2 : 1
        border.color: row.selected ? Theme.accent
                                   : Qt.rgba(Theme.systemSecondary.r, Theme.systemSecondary.g,
                                             Theme.systemSecondary.b, 0.2)
    }

    MouseArea {
        id: press
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        drag.target: dragLoader.item
        // Over the check circle: its help on hover, completion on click.
        readonly property bool overCheck: row.leading === "check" && containsMouse
                                          && mouseX >= 8 && mouseX <= 34
        hoverEnabled: true
        onOverCheckChanged: {
            if (overCheck)
                ToolTip.show(qsTr(row.checkHelp));
            else
                ToolTip.hide();
        }
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                row.openMenu(row.zoneKind, row.index);
            else if (row.leading === "check" && mouse.x >= 8 && mouse.x <= 34)
                row.section.toggleCompletion(row.zoneKind, row.index);
            else
                row.section.tapRow(row.zoneKind, row.index);
        }
    }

    // Placed by hand rather than by positioners: a long list creates many rows.
    readonly property real textX: 12 + 18 + 10 + 4 + 10
    implicitHeight: 8 + titleText.height + 4 + scheduleLine.height
                    + (bars.active ? 4 + bars.height : 0) + 8

    SymbolIcon {
        objectName: "activity.row.check"
        readonly property bool isCheck: row.leading === "check"
        x: 12 + (18 - width) / 2
        y: (row.height - height) / 2
        name: isCheck ? row.checkSymbol : "calendar"
        color: !isCheck ? "#007AFF" : row.checked ? Theme.success : Theme.systemSecondary
        width: isCheck ? Theme.callout : Theme.subheadline
        height: width
    }
    Rectangle {
        x: 12 + 18 + 10
        y: 8
        width: 4
        height: row.height - 16
        radius: 4
        color: row.rowColor
    }
    Text {
        id: titleText
        objectName: "activity.row.title"
        x: row.textX
        y: 8
        width: Math.min(implicitWidth, row.width - row.textX - 12 - 40)
        text: row.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        color: Theme.textPrimary
    }
    Loader {
        active: row.generating || row.statusSymbol !== "" || row.overdue || row.recurrenceText !== ""
        visible: active
        x: titleText.x + titleText.width + 6
        y: titleText.y + (titleText.height - height) / 2
        sourceComponent: Row {
            spacing: 6
            BusyIndicator {
                visible: row.generating
                running: row.generating
                width: 14
                height: 14
            }
            SymbolIcon {
                objectName: "activity.row.status"
                visible: !row.generating && row.statusSymbol !== ""
                name: row.statusSymbol !== "" ? row.statusSymbol : "circle.fill"
                color: row.statusSymbol === "clock.fill" ? Theme.warning : Theme.success
                width: Theme.caption
                height: Theme.caption
            }
            SymbolIcon {
                objectName: "activity.row.overdue"
                visible: row.overdue
                name: "exclamationmark.circle.fill"
                color: Theme.warning
                width: Theme.caption
                height: Theme.caption
            }
            // The recurrence chip.
            Rectangle {
                objectName: "activity.row.recurrence"
                visible: row.recurrenceText !== ""
                width: chipRow.implicitWidth + 8
                height: chipRow.implicitHeight + 2
                radius: 4
                color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.12)
                Accessible.name: "Recurs " + row.recurrenceText
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 2
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow.triangle.2.circlepath"
                        color: Theme.textTertiary
                        width: Theme.caption2
                        height: Theme.caption2
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.recurrenceText
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption2
                        font.weight: Font.Medium
                        color: Theme.textTertiary
                    }
                }
            }
        }
    }
    Text {
        id: scheduleLine
        objectName: "activity.row.schedule"
        x: row.textX
        y: titleText.y + titleText.height + 4
        text: row.scheduleText
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
    }
    Loader {
        active: row.nowMarker || row.messageCountText !== ""
        visible: active
        x: scheduleLine.x + scheduleLine.width + 6
        y: scheduleLine.y
        sourceComponent: Row {
            spacing: 6
            Text {
                objectName: "activity.row.now"
                visible: row.nowMarker
                text: qsTr("\u2022 NOW")
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                font.bold: true
                color: Theme.success
            }
            Text {
                visible: row.messageCountText !== ""
                text: row.messageCountText
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
        }
    }
    Loader {
        id: bars
        active: row.progress.length > 0
        visible: active
        x: row.textX
        y: scheduleLine.y + scheduleLine.height + 4
        width: row.width - row.textX - 12
        sourceComponent: Column {
            spacing: 3
            Repeater {
                model: row.progress
                Rectangle {
                    required property var modelData
                    width: bars.width
                    height: 3
                    radius: 1.5
                    color: Qt.rgba(Theme.systemSecondary.r, Theme.systemSecondary.g,
                                   Theme.systemSecondary.b, 0.15)
                    Rectangle {
                        width: Math.max(0, modelData.progress * parent.width)
                        height: parent.height
                        radius: 1.5
                        color: modelData.color
                    }
                }
            }
        }
    }

    // The drag source, made when the row is pressed: the transfer record and its card.
    Loader {
        id: dragLoader
        active: row.zoneKind === 2 && (press.pressed || press.drag.active)
        sourceComponent: Item {
            width: 1
            height: 1
            Drag.active: press.drag.active
            Drag.dragType: Drag.Automatic
            Drag.supportedActions: Qt.MoveAction
            Drag.mimeData: ({ "com.corvanta.activity": row.section.dragText(row.index) })
            Drag.imageSource: "image://activitydrag/activity/" + encodeURIComponent(row.title)
        }
    }

}
