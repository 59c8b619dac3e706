// One assist card with a button per handler its controller gives it. The tile decides nothing:
// `controller.tile(cardKey)` names the handlers, the busy states, the cursor ring and the shake
// offset; every button calls back into the controller. A tap anywhere focuses the deck's cursor
// on the card, alongside the button it may hit.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Item {
    id: tile
    required property var controller
    required property string cardKey
    readonly property var tileData: { tile.controller.revision; return tile.controller.tile(tile.cardKey) }
    readonly property var handlers: tileData.handlers || []
    readonly property bool isDrafting: tileData.isDrafting === true
    readonly property bool isActivityActionPending: tileData.isActivityActionPending === true
    property bool isHovering: hover.hovered
    readonly property color tint: tile.tileData.tint || Theme.accent

    function offers(name) { return tile.handlers.indexOf(name) >= 0 }

    implicitWidth: 360
    implicitHeight: card.implicitHeight
    // The shake of an unavailable verb: each new offset swings the tile between -5 and 5 four
    // times (70 ms each), where it rests until the offset is cleared.
    readonly property real shakeOffset: tile.tileData.offset || 0
    transform: Translate { id: shift; x: 0 }
    readonly property real shakeX: shift.x
    onShakeOffsetChanged: {
        if (tile.shakeOffset === 0) {
            shake.stop()
            shift.x = 0
        } else if (Theme.reduceMotion) {
            shift.x = tile.shakeOffset
        } else {
            shake.restart()
        }
    }
    SequentialAnimation {
        id: shake
        loops: 2
        NumberAnimation {
            target: shift; property: "x"; from: -5; to: 5; duration: 70
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            target: shift; property: "x"; from: 5; to: -5; duration: 70
            easing.type: Easing.InOutQuad
        }
        onFinished: shift.x = tile.shakeOffset
    }

    HoverHandler { id: hover }
    TapHandler {
        gesturePolicy: TapHandler.DragThreshold
        onTapped: tile.controller.focusDeckCursor(tile.cardKey)
    }

    Rectangle {
        id: card
        objectName: "assist.tile.card"
        anchors.fill: parent
        implicitHeight: column.implicitHeight + 24
        radius: 10
        color: Theme.cardBackground
        border.color: tile.isHovering ? Theme.fieldBorder : Theme.border

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    objectName: "assist.tile.title"
                    Layout.fillWidth: true
                    Layout.preferredHeight: contentHeight
                    text: tile.tileData.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "assist.tile.busy"
                    visible: tile.isDrafting || tile.isActivityActionPending
                    text: tile.isDrafting ? "Drafting…" : "Working…"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: Theme.textSecondary
                }
                AbstractButton {
                    id: dismissButton
                    objectName: "assist.tile.action.dismiss"
                    Layout.alignment: Qt.AlignTop
                    visible: tile.offers("dismiss")
                    padding: 2
                    opacity: tile.isHovering ? 1 : 0.35
                    Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                    ToolTip.visible: hovered
                    ToolTip.text: "Dismiss this suggestion"
                    contentItem: SymbolIcon {
                        name: "xmark"
                        implicitWidth: Theme.caption * 0.8
                        implicitHeight: implicitWidth
                        color: Theme.textTertiary
                    }
                    onClicked: tile.controller.trigger(tile.cardKey, "dismiss")
                }
            }
            Text {
                objectName: "assist.tile.detail"
                Layout.fillWidth: true
                visible: text !== ""
                text: tile.tileData.detail || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.callout
                color: Theme.textSecondary
            }
            Text {
                objectName: "assist.tile.preview"
                Layout.fillWidth: true
                visible: text !== ""
                text: tile.tileData.preview || ""
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textTertiary
            }
            MeetingPrepCardDetails {
                objectName: "assist.tile.prep"
                Layout.fillWidth: true
                visible: tile.tileData.kind === "meeting_prep"
                attendees: tile.tileData.attendees || []
                tracked: tile.tileData.tracked || []
                openAttendee: tile.offers("openPrepAttendee")
                              ? function (index) { tile.controller.openPrepAttendee(tile.cardKey, index) }
                              : null
                openTracked: tile.offers("openPrepTracked")
                             ? function (id) { tile.controller.openPrepTracked(tile.cardKey, id) }
                             : null
            }
            Flow {
                objectName: "assist.tile.actions"
                Layout.fillWidth: true
                visible: actionRow.count > 0
                spacing: 6
                Repeater {
                    id: actionRow
                    // The controller's action row, in its order, words, symbols and looks; the
                    // conflict pill opens its menu of activities to move.
                    model: tile.tileData.actions || []
                    delegate: TileButton {
                        id: pill
                        required property var modelData
                        readonly property bool isBusy: modelData.busyLabel !== ""
                        objectName: "assist.tile.action." + modelData.handler
                        text: isBusy ? modelData.busyLabel : modelData.label
                        symbol: modelData.symbol
                        busy: isBusy
                        labelSpacing: modelData.handler === "complete" ? 6 : 4
                        prominent: !modelData.ghost
                        tint: tile.tint
                        enabled: !isBusy
                        ToolTip.visible: hovered && modelData.help !== ""
                        ToolTip.text: modelData.help
                        onClicked: {
                            if (modelData.handler === "rescheduleConflict") {
                                moveMenu.parent = pill
                                moveMenu.y = pill.height
                                moveMenu.open()
                            } else {
                                tile.controller.trigger(tile.cardKey, modelData.handler)
                            }
                        }
                    }
                }
            }
            // Under the row at the trailing edge: hide the card until later.
            AbstractButton {
                id: laterButton
                objectName: "assist.tile.action.snooze"
                Layout.alignment: Qt.AlignRight
                visible: tile.offers("snooze")
                padding: 0
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                readonly property color ink: tile.isHovering ? Theme.textSecondary : Theme.textTertiary
                ToolTip.visible: hovered
                ToolTip.text: "Hide this card until later — it comes back on its own"
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                contentItem: Row {
                    spacing: 3
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Later"
                        textFormat: Text.PlainText
                        font: laterButton.font
                        color: laterButton.ink
                        Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.down"
                        width: Theme.caption2 * 0.75
                        height: width
                        color: laterButton.ink
                    }
                }
                onClicked: laterMenu.open()
                Menu {
                    id: laterMenu
                    y: laterButton.height
                    MenuItem {
                        text: "Tomorrow morning"
                        onTriggered: tile.controller.snoozeLater(tile.cardKey, false)
                    }
                    MenuItem {
                        text: "Next week"
                        onTriggered: tile.controller.snoozeLater(tile.cardKey, true)
                    }
                }
            }
        }
    }

    Menu {
        id: moveMenu
        Repeater {
            model: tile.tileData.conflictOptions || []
            delegate: MenuItem {
                id: moveItem
                required property var modelData
                required property int index
                objectName: "assist.tile.conflict." + index
                text: modelData.text
                contentItem: Text {
                    text: moveItem.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textPrimary
                }
                onTriggered: tile.controller.rescheduleConflict(tile.cardKey, modelData.id)
            }
        }
    }

    // The deck cursor's ring; it takes no input.
    Rectangle {
        objectName: "assist.tile.ring"
        anchors.fill: parent
        visible: tile.tileData.focused === true
        color: "transparent"
        radius: 10
        border.color: Theme.accent
        border.width: 1.5
    }
}
