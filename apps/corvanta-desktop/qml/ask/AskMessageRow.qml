// One message of the conversation: the bubble (the text verbatim, selectable), and under an
// answer its citation chips, its action chips and, on the last answer, the follow-up
// questions. Questions sit against the trailing edge, answers against the leading edge.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Ask

Item {
    id: row
    required property AskController controller
    required property string key
    required property string role
    required property string content
    required property var citations
    required property var actions
    required property var followUps
    readonly property bool mine: role === "user"
    implicitHeight: column.implicitHeight

    component Chip: AbstractButton {
        id: chip
        property string symbol: ""
        property string help: ""
        padding: 4
        leftPadding: 8
        rightPadding: 8
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        ToolTipArea { text: chip.help }
        onActiveFocusChanged: {
            if (!activeFocus) {
                return;
            }
            let strip = parent;
            while (strip && typeof strip.reveal !== "function") {
                strip = strip.parent;
            }
            if (strip) {
                strip.reveal(chip);
            }
        }
        contentItem: RowLayout {
            spacing: 4
            SymbolIcon {
                visible: chip.symbol.length > 0
                name: chip.symbol.length > 0 ? chip.symbol : "doc.text"
                color: Theme.textPrimary
                implicitWidth: Theme.caption
                implicitHeight: Theme.caption
            }
            Text {
                objectName: "ask.chipText"
                text: chip.text
                textFormat: Text.PlainText
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textPrimary
            }
        }
        background: Rectangle {
            radius: 6
            color: chip.down ? Theme.strongFill : Theme.cardBackground
            border.width: 1
            border.color: Theme.border
        }
    }

    // A row of chips that scrolls sideways where the panel is too narrow for all of them: by
    // dragging, by the wheel (either direction; at its ends the wheel goes on to the list) and
    // by the keyboard, which always shows the chip with the focus in full.
    component Strip: Flickable {
        id: strip
        default property alias chips: stripRow.data
        Layout.fillWidth: true
        implicitHeight: stripRow.implicitHeight
        contentWidth: stripRow.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        function scrollTo(x) {
            contentX = Math.max(0, Math.min(x, contentWidth - width));
        }
        function reveal(item) {
            const left = item.mapToItem(stripRow, 0, 0).x;
            if (left < contentX) {
                scrollTo(left);
            } else if (left + item.width > contentX + width) {
                scrollTo(left + item.width - width);
            }
        }

        Row {
            id: stripRow
            spacing: 8
        }
        MouseArea {
            anchors.fill: stripRow
            acceptedButtons: Qt.NoButton
            onWheel: (wheel) => {
                const pixels = wheel.pixelDelta.x !== 0 ? wheel.pixelDelta.x : wheel.pixelDelta.y;
                const angle = wheel.angleDelta.x !== 0 ? wheel.angleDelta.x : wheel.angleDelta.y;
                const before = strip.contentX;
                strip.scrollTo(before - (pixels !== 0 ? pixels : angle));
                wheel.accepted = strip.contentX !== before;
            }
        }
    }

    ColumnLayout {
        id: column
        x: 16
        width: row.width - 32
        spacing: 8

        Rectangle {
            objectName: "ask.bubble." + row.role
            Layout.alignment: row.mine ? Qt.AlignRight : Qt.AlignLeft
            Layout.maximumWidth: column.width
            implicitWidth: Math.min(column.width, natural.advanceWidth + 26)
            implicitHeight: bubbleText.implicitHeight + 16
            radius: 8
            color: row.mine ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
                            : Theme.appBackground
            TextMetrics {
                id: natural
                font: bubbleText.font
                text: row.content
            }
            TextEdit {
                id: bubbleText
                objectName: "ask.message." + row.role
                x: 12
                y: 8
                width: parent.width - 24
                readOnly: true
                selectByMouse: true
                text: row.content
                // The text is the accessible name: a screen reader, and the desktop's
                // accessibility tree, read the question or the answer as it is shown.
                Accessible.role: Accessible.StaticText
                Accessible.name: row.content
                Accessible.description: row.mine ? "Your question" : "Answer"
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textPrimary
            }
        }

        Strip {
            objectName: "ask.citations"
            visible: !row.mine && row.citations.length > 0
            Repeater {
                model: row.mine ? [] : row.citations
                delegate: Chip {
                    required property var modelData
                    required property int index
                    objectName: "ask.citation"
                    text: modelData.title
                    Accessible.name: modelData.title
                    Accessible.description: "Source of this answer"
                    symbol: modelData.symbol
                    help: modelData.help
                    onClicked: row.controller.openCitation(row.key, index)
                }
            }
        }

        Strip {
            objectName: "ask.actions"
            visible: !row.mine && row.actions.length > 0
            Repeater {
                model: row.mine ? [] : row.actions
                delegate: Chip {
                    required property var modelData
                    required property int index
                    objectName: "ask.action"
                    text: modelData.title
                    help: modelData.help
                    onClicked: row.controller.performAction(row.key, index)
                }
            }
        }

        // A Column, not a layout: the follow-ups are made anew as the answer changes, and a
        // Qt 6.4 layout asked for its size by a resize before it has let go of the old ones
        // reads a freed one.
        Column {
            objectName: "ask.followUps"
            visible: row.followUps.length > 0
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: row.followUps
                delegate: AbstractButton {
                    id: followUp
                    required property string modelData
                    objectName: "ask.followUp"
                    width: column.width
                    text: modelData
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    onClicked: row.controller.ask(modelData)
                    contentItem: Text {
                        text: followUp.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.accent
                    }
                    background: null
                }
            }
        }
    }
}
