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
                spacing: 6
                Repeater {
                    // The controller's action row, in its order and words; the conflict menu
                    // has its own button below.
                    model: (tile.tileData.actions || []).filter(function (a) {
                        return a.handler !== "rescheduleConflict" })
                    delegate: TileButton {
                        required property var modelData
                        objectName: "assist.tile.action." + modelData.handler
                        text: modelData.busyLabel !== "" ? modelData.busyLabel : modelData.label
                        enabled: modelData.busyLabel === ""
                        ToolTip.visible: hovered && modelData.help !== ""
                        ToolTip.text: modelData.help
                        onClicked: tile.controller.trigger(tile.cardKey, modelData.handler)
                    }
                }
                TileButton {
                    id: moveButton
                    objectName: "assist.tile.action.rescheduleConflict"
                    visible: tile.offers("rescheduleConflict")
                             && (tile.tileData.conflictOptions || []).length > 0
                    text: "Reschedule…"
                    onClicked: moveMenu.open()
                    Menu {
                        id: moveMenu
                        Repeater {
                            model: tile.tileData.conflictOptions || []
                            delegate: MenuItem {
                                required property var modelData
                                contentItem: Text {
                                    text: modelData.text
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
                }
                TileButton {
                    objectName: "assist.tile.action.snooze"
                    visible: tile.offers("snooze")
                    text: "Later"
                    onClicked: laterMenu.open()
                    Menu {
                        id: laterMenu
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
                TileButton {
                    objectName: "assist.tile.action.dismiss"
                    visible: tile.offers("dismiss")
                    text: "Dismiss"
                    onClicked: tile.controller.trigger(tile.cardKey, "dismiss")
                }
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
