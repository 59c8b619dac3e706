// One activity: the check circle (tasks and reminders) or the calendar symbol, the colour bar,
// the title with its indicators, the schedule line and the progress bars. The whole row is a
// button and a drop target (through its section's list zone); open rows are drag sources. User text is plain text.
// The activity list's rows (`listStyle`) are flat: the stored status's dot and the kind's icon
// lead, the source's logo and the effective status's badge trail, and the row changes nothing
// itself (no check circle).
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Activities

Item {
    id: row
    // What the row calls: its section or list.
    required property ActivityRowActions section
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
    property bool listStyle: false
    // What only a list row shows (its status dot, kind icon, source logo, badge and flag): a
    // list row (`ActivityListRow`) takes these from its model as well.
    property string activityType
    property string storedStatus
    property string effectiveStatus
    property string statusLabel
    property bool highPriority
    property var source
    property color kindColor
    // Opens the section's one row menu for this row.
    property var openMenu: function(zone, index) {}

    objectName: "activity.row." + activityId
    width: parent ? parent.width : 0

    // One list item for a screen reader: the title and the schedule line. Its activate opens
    // the activity as a click does; a task's or reminder's check circle is its toggle.
    Accessible.role: Accessible.ListItem
    Accessible.name: row.scheduleText.length > 0 ? row.title + ", " + row.scheduleText : row.title
    Accessible.checkable: row.shownLeading === "check"
    Accessible.checked: row.checked
    Accessible.selected: row.selected
    Accessible.onPressAction: row.section.tapRow(row.zoneKind, row.index)
    Accessible.onToggleAction: {
        if (row.shownLeading === "check")
            row.section.toggleCompletion(row.zoneKind, row.index);
    }

    MouseArea {
        id: press
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        // The drag target is set with the drag source (a row that is never pressed makes
        // neither).
        onPressed: {
            if (row.zoneKind === 2 && !row.dragSource) {
                row.dragSource = dragSourceComponent.createObject(row);
                press.drag.target = row.dragSource;
            }
        }
        onReleased: Qt.callLater(row.dropDragSource)
        onCanceled: Qt.callLater(row.dropDragSource)
        // Over the check circle: its help on hover, completion on click.
        readonly property bool overCheck: row.shownLeading === "check" && containsMouse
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
            else if (row.shownLeading === "check" && mouse.x >= 8 && mouse.x <= 34)
                row.section.toggleCompletion(row.zoneKind, row.index);
            else
                row.section.tapRow(row.zoneKind, row.index);
        }
    }

    // One colour per status, for the dot (stored) and the badge (effective).
    function statusColor(status) {
        switch (status) {
        case "enriching": return Theme.accent;
        case "working": return Theme.success;
        case "error": return Theme.danger;
        case "pending": return Theme.warning;
        default: return Theme.textSecondary;
        }
    }
    readonly property string shownLeading: listStyle ? "none" : leading
    // Placed by hand rather than by positioners: a long list creates many rows. A list row:
    // 16 padding, the dot (8), 12, the icon's 24 frame, 12, the bar (4), 12.
    readonly property real barX: listStyle ? 16 + 8 + 12 + 24 + 12 : 40
    readonly property real textX: barX + 4 + (listStyle ? 12 : 10)
    readonly property real padY: listStyle ? 12 : 8
    // The width of a list row's trailing logo and badge, which its list parts report while they
    // exist.
    property real listTrailingWidth: 0
    readonly property real trailingWidth: listStyle ? listTrailingWidth + 12 : 40
    // The two text lines, centred on a list row's 36-point bar when they are lower.
    readonly property real linesHeight: titleText.implicitHeight + 4 + scheduleLine.implicitHeight
    readonly property real linesY: padY + (listStyle ? Math.max(0, (36 - linesHeight) / 2) : 0)
    implicitHeight: Math.max(listStyle ? 36 : 0, linesHeight
                             + (decor.barCount > 0 ? 4 + decor.barCount * 6 - 3 : 0)) + 2 * padY

    // Leading symbol, colour bar, title symbols and bars, painted in one item.
    ActivityRowDecor {
        id: decor
        objectName: "activity.row.decor"
        anchors.fill: parent
        selected: row.selected
        flat: row.listStyle
        // A list row's hover tint (painted under the selection's, which wins).
        hovered: row.listStyle && press.containsMouse
        barX: row.barX
        flagged: row.listStyle && row.highPriority
        leading: row.shownLeading
        checked: row.checked
        barColor: row.rowColor
        titleItem: titleText
        scheduleItem: scheduleLine
        generating: row.generating
        statusSymbol: row.listStyle ? "" : row.statusSymbol
        overdue: row.overdue
        progress: row.progress
    }
    Text {
        id: titleText
        objectName: "activity.row.title"
        x: row.textX
        y: row.linesY
        width: Math.min(implicitWidth, row.width - row.textX - 12 - row.trailingWidth)
        text: row.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: row.listStyle ? Theme.footnote : Theme.subheadline
        font.weight: row.listStyle ? Font.Medium : Font.Normal
        color: Theme.textPrimary
    }
    Text {
        id: scheduleLine
        objectName: "activity.row.schedule"
        x: row.textX
        y: titleText.y + titleText.height + 4
        // As the title: a long schedule ("Tomorrow at …, due …") ends in an ellipsis inside the
        // row.
        width: Math.min(implicitWidth, row.width - row.textX - 12 - row.trailingWidth)
        elide: Text.ElideRight
        text: row.scheduleText
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: row.listStyle ? Theme.textTertiary : Theme.textSecondary
    }
    // A list row's leading dot and kind icon, and its trailing logo and badge: made only for
    // list rows (a sidebar section's rows never show them).
    property Item listParts: null
    Component {
        id: listPartsComponent
        Item {
            anchors.fill: parent
            Binding {
                target: row
                property: "listTrailingWidth"
                value: trailing.width
                restoreMode: Binding.RestoreValue
            }
            StatusDot {
                objectName: "activity.row.statusDot"
                x: 16
                y: (row.height - size) / 2
                size: 8
                color: row.statusColor(row.storedStatus)
            }
            SymbolIcon {
                objectName: "activity.row.kind"
                x: 16 + 8 + 12 + (24 - width) / 2
                y: (row.height - height) / 2
                width: Theme.callout
                height: Theme.callout
                name: ({ event: "calendar", task: "checkmark.circle", reminder: "bell" })[row.activityType] || "checkmark.circle"
                color: row.kindColor
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                SourceLogoView {
                    objectName: "activity.row.sourceLogo"
                    visible: row.source !== undefined && (row.source.name || "") !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    size: 20
                    name: visible ? row.source.name : ""
                    slug: visible ? (row.source.slug || "") : ""
                    logo: visible ? (row.source.logo || null) : null
                }
                Badge {
                    id: statusBadge
                    objectName: "activity.row.statusBadge"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.statusLabel
                    foreground: row.statusColor(row.effectiveStatus)
                    background: Qt.rgba(foreground.r, foreground.g, foreground.b, 0.15)
                    HoverHandler { id: badgeHover }
                    ToolTip.visible: badgeHover.hovered
                    ToolTip.text: "Status: " + row.statusLabel
                }
            }
        }
    }
    // What few rows show (a source logo, the spinner, the now marker, the message count) is made
    // only for those rows, without a loader per row.
    readonly property bool needsExtras: row.shownLeading === "logo" || row.generating || row.nowMarker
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
    function syncListParts() {
        if (row.listStyle && !row.listParts) {
            row.listParts = listPartsComponent.createObject(row);
        } else if (!row.listStyle && row.listParts) {
            row.listParts.destroy();
            row.listParts = null;
        }
    }
    onListStyleChanged: syncListParts()
    Component.onCompleted: {
        syncListParts();
        syncExtras();
    }
    Component {
        id: extrasComponent
        Item {
            anchors.fill: parent
            SourceLogoView {
                readonly property var source: visible ? row.section.sourceOf(row.zoneKind,
                                                                             row.index)
                                                      : ({})
                objectName: "activity.row.logo"
                visible: row.shownLeading === "logo"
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
                    text: qsTr("NOW")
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
            press.drag.target = null;
            row.dragSource.destroy();
            row.dragSource = null;
        }
    }
}
