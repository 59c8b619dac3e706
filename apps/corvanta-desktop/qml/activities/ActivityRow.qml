// One activity: the check circle (tasks and reminders) or the calendar symbol, the colour bar,
// the title with its indicators, the schedule line and the progress bars. The whole row is a
// button and a drop target (through its section's list zone); open rows are drag sources. User text is plain text.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Activities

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

    MouseArea {
        id: press
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        drag.target: row.dragSource
        onPressed: {
            if (row.zoneKind === 2 && !row.dragSource)
                row.dragSource = dragSourceComponent.createObject(row);
        }
        onReleased: Qt.callLater(row.dropDragSource)
        onCanceled: Qt.callLater(row.dropDragSource)
        // Over the check circle: its help on hover, completion on click.
        readonly property bool overCheck: row.leading === "check" && containsMouse
                                          && mouseX >= 8 && mouseX <= 34
        hoverEnabled: true
        onOverCheckChanged: {
            if (overCheck)
                ToolTip.show(row.checked ? qsTr("Complete") : qsTr("Mark complete"));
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
                    + (decor.barCount > 0 ? 4 + decor.barCount * 6 - 3 : 0) + 8

    // Leading symbol, colour bar, title symbols and bars, painted in one item.
    ActivityRowDecor {
        id: decor
        objectName: "activity.row.decor"
        anchors.fill: parent
        selected: row.selected
        leading: row.leading
        checked: row.checked
        barColor: row.rowColor
        marksX: titleText.x + titleText.width + 6
        marksCentreY: titleText.y + titleText.height / 2
        generating: row.generating
        statusSymbol: row.statusSymbol
        overdue: row.overdue
        progress: row.progress
        barsX: row.textX
        barsY: scheduleLine.y + scheduleLine.height + 4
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
    // What few rows show (a source logo, the spinner, the now marker, the message count) is made
    // only for those rows, without a loader per row.
    readonly property bool needsExtras: row.leading === "logo" || row.generating || row.nowMarker
                                        || row.messageCountText !== "" || row.recurrenceText !== ""
    property Item extras: null
    function syncExtras() {
        if (row.needsExtras && !row.extras) {
            row.extras = extrasComponent.createObject(row);
        } else if (!row.needsExtras && row.extras) {
            row.extras.destroy();
            row.extras = null;
        }
    }
    onNeedsExtrasChanged: syncExtras()
    Component.onCompleted: syncExtras()
    Component {
        id: extrasComponent
        Item {
            anchors.fill: parent
            SourceLogoView {
                readonly property var source: visible ? row.section.sourceOf(row.zoneKind,
                                                                             row.index)
                                                      : ({})
                objectName: "activity.row.logo"
                visible: row.leading === "logo"
                x: 12
                y: (row.height - 18) / 2
                size: 18
                name: source.name || ""
                slug: source.slug || ""
                logo: source.logo || null
            }
            BusyIndicator {
                visible: row.generating
                running: row.generating
                x: decor.marksX
                y: decor.marksCentreY - 7
                width: 14
                height: 14
            }
            // The recurrence chip, after the title line's symbols.
            Rectangle {
                objectName: "activity.row.recurrence"
                visible: row.recurrenceText !== ""
                x: decor.marksX + decor.marksWidth
                y: decor.marksCentreY - height / 2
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
            Row {
                x: scheduleLine.x + scheduleLine.width + 6
                y: scheduleLine.y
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
    }
    // The drag source, made when an open row is pressed: the transfer record and its card.
    property Item dragSource: null
    Component {
        id: dragSourceComponent
        Item {
            width: 1
            height: 1
            Drag.active: press.drag.active
            Drag.dragType: Drag.Automatic
            Drag.supportedActions: Qt.MoveAction
            Drag.mimeData: ({ "com.corvanta.activity": row.section.dragText(row.index) })
            Drag.imageSource: "image://activitydrag/activity/" + encodeURIComponent(row.title)
        }
    }
    function dropDragSource() {
        if (row.dragSource && !press.pressed && !press.drag.active) {
            row.dragSource.destroy();
            row.dragSource = null;
        }
    }
}
