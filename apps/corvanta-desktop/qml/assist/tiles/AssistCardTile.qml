// One assist card with a button per handler its controller gives it. The tile decides nothing:
// `controller.tile(cardKey)` names the handlers, the busy states, the cursor ring and the shake
// offset; every button calls back into the controller. A tap anywhere focuses the deck's cursor
// on the card, alongside the button it may hit.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Shapes
import Corvanta.Ui
import Corvanta.AssistTiles

Item {
    id: tile
    required property AssistTileController controller
    required property string cardKey
    readonly property var tileData: { tile.controller.revision; return tile.controller.tile(tile.cardKey) }
    readonly property var handlers: tileData.handlers || []
    readonly property bool isDrafting: tileData.isDrafting === true
    readonly property bool isActivityActionPending: tileData.isActivityActionPending === true
    property bool isHovering: hover.hovered
    readonly property color tint: tile.tileData.tint || Theme.accent

    function offers(name) { return tile.handlers.indexOf(name) >= 0 }

    // A screen reader finds the card as a button named by its title; its press puts the deck's
    // cursor on the card, as a click does.
    Accessible.role: Accessible.Button
    Accessible.name: tile.tileData.title || ""
    Accessible.focusable: true
    Accessible.onPressAction: tile.controller.focusDeckCursor(tile.cardKey)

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

    // The hover look, eased together: border, shadow, the why mark and the dismiss cross.
    readonly property color borderColor: tile.isHovering ? tile.tinted(0.45) : Theme.border
    function tinted(alpha) { return Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, alpha) }

    // The rounded rectangle of the card (radius 10), grown by `spread` on every side and moved
    // down by `dy`; painted beyond its shape's own box where it grows.
    component CardPath: ShapePath {
        id: cardPath
        required property Item box
        property real spread: 0
        property real dy: 0
        readonly property real r: 10 + spread
        readonly property real left: -spread
        readonly property real top: dy - spread
        readonly property real right: box.width + spread
        readonly property real bottom: box.height + dy + spread
        strokeWidth: -1
        startX: left + r; startY: top
        PathLine { x: cardPath.right - cardPath.r; y: cardPath.top }
        PathArc { x: cardPath.right; y: cardPath.top + cardPath.r; radiusX: cardPath.r; radiusY: cardPath.r }
        PathLine { x: cardPath.right; y: cardPath.bottom - cardPath.r }
        PathArc { x: cardPath.right - cardPath.r; y: cardPath.bottom; radiusX: cardPath.r; radiusY: cardPath.r }
        PathLine { x: cardPath.left + cardPath.r; y: cardPath.bottom }
        PathArc { x: cardPath.left; y: cardPath.bottom - cardPath.r; radiusX: cardPath.r; radiusY: cardPath.r }
        PathLine { x: cardPath.left; y: cardPath.top + cardPath.r }
        PathArc { x: cardPath.left + cardPath.r; y: cardPath.top; radiusX: cardPath.r; radiusY: cardPath.r }
    }

    // A soft black shadow under the card: a few widening rounded layers stand in for a blur of
    // `radius`, dropped by `offset`.
    Shape {
        id: shadow
        objectName: "assist.tile.shadow"
        anchors.fill: parent
        property real strength: tile.isHovering ? 0.14 : 0.05
        property real radius: tile.isHovering ? 9 : 3
        property real offset: tile.isHovering ? 3 : 1
        readonly property color shade: Qt.rgba(0, 0, 0, shadow.strength / 2.5)
        Behavior on strength { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        Behavior on radius { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        Behavior on offset { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        CardPath { box: shadow; dy: shadow.offset; spread: shadow.radius / 4; fillColor: shadow.shade }
        CardPath { box: shadow; dy: shadow.offset; spread: shadow.radius / 2; fillColor: shadow.shade }
        CardPath { box: shadow; dy: shadow.offset; spread: shadow.radius * 3 / 4; fillColor: shadow.shade }
        CardPath { box: shadow; dy: shadow.offset; spread: shadow.radius; fillColor: shadow.shade }
    }

    Rectangle {
        id: card
        objectName: "assist.tile.card"
        anchors.fill: parent
        implicitHeight: Math.max(236, column.implicitHeight + 32)
        radius: 10
        color: Theme.cardBackground
        border.width: 0

        // The kind's tint washing in from the top-leading corner, clear by (0.55, 0.65).
        Shape {
            id: wash
            objectName: "assist.tile.wash"
            anchors.fill: parent
            CardPath {
                box: wash
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: wash.width * 0.55; y2: wash.height * 0.65
                    GradientStop { position: 0; color: tile.tinted(0.09) }
                    GradientStop { position: 1; color: tile.tinted(0) }
                }
            }
        }
        Rectangle {
            objectName: "assist.tile.border"
            anchors.fill: parent
            radius: card.radius
            color: "transparent"
            border.width: 1
            border.color: tile.borderColor
            Behavior on border.color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    objectName: "assist.tile.kindIcon"
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 28
                    implicitHeight: 28
                    radius: 8
                    color: tile.tinted(0.14)
                    SymbolIcon {
                        objectName: "assist.tile.kindSymbol"
                        anchors.centerIn: parent
                        name: tile.tileData.symbol || "circle"
                        width: Theme.footnote
                        height: width
                        color: tile.tint
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 3
                    Row {
                        objectName: "assist.tile.kindLine"
                        Layout.fillWidth: true
                        spacing: 4
                        clip: true
                        Text {
                            id: kindCaption
                            objectName: "assist.tile.kind"
                            anchors.verticalCenter: parent.verticalCenter
                            text: tile.tileData.kindLabel || ""
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption2
                            font.weight: Font.DemiBold
                            font.capitalization: Font.AllUppercase
                            font.letterSpacing: 0.4
                            color: tile.tint
                        }
                        Text {
                            objectName: "assist.tile.when"
                            anchors.verticalCenter: parent.verticalCenter
                            text: "· " + (tile.tileData.when || "")
                            textFormat: Text.PlainText
                            font: kindCaption.font
                            color: Theme.textTertiary
                        }
                    }
                    Text {
                        objectName: "assist.tile.title"
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        text: tile.tileData.title || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.DemiBold
                        color: Theme.systemPrimary
                    }
                    Text {
                        objectName: "assist.tile.detail"
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        text: tile.tileData.detail || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 5
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.systemSecondary
                    }
                }
                Text {
                    objectName: "assist.tile.busy"
                    Layout.alignment: Qt.AlignTop
                    visible: tile.isDrafting || tile.isActivityActionPending
                    text: tile.isDrafting ? "Drafting…" : "Working…"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: Theme.textSecondary
                }
                // Why the card was suggested: told only by this mark's tip.
                SymbolIcon {
                    objectName: "assist.tile.why"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    implicitWidth: Theme.caption
                    implicitHeight: implicitWidth
                    name: "info.circle"
                    color: Theme.textTertiary
                    opacity: tile.isHovering ? 0.9 : 0.35
                    Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                    ToolTipArea {
                        objectName: "assist.tile.whyTip"
                        text: tile.tileData.why || ""
                    }
                }
                AbstractButton {
                    id: dismissButton
                    objectName: "assist.tile.action.dismiss"
                    Accessible.name: "Dismiss this suggestion"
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
            // The preview, quoted behind a thin bar in the tint.
            Item {
                objectName: "assist.tile.quote"
                Layout.fillWidth: true
                visible: preview.text !== ""
                implicitHeight: preview.implicitHeight
                Rectangle {
                    objectName: "assist.tile.quoteBar"
                    x: 6
                    width: 2
                    height: preview.height
                    radius: 1
                    color: tile.tinted(0.4)
                }
                Text {
                    id: preview
                    objectName: "assist.tile.preview"
                    x: 16
                    width: parent.width - x
                    text: tile.tileData.preview || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 6
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: Theme.textSecondary
                }
            }
            Row {
                objectName: "assist.tile.progress"
                Layout.fillWidth: true
                Layout.topMargin: 1
                visible: progressText.text !== ""
                spacing: 4
                clip: true
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "link"
                    width: Theme.caption2
                    height: width
                    color: Theme.accent
                }
                TabularDigitsText {
                    id: progressText
                    objectName: "assist.tile.progressText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: tile.tileData.progress || ""
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.accent
                }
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
            // Pushes the actions to the bottom of a tile taller than its content.
            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 6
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
                Accessible.name: "Later"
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
