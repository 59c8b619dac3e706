// The scrolling middle of the Ask panel: the empty state with its suggested questions and
// connection suggestions, one row per message (built lazily, keyed by the message id), and the
// answer still being written. A new message scrolls it into view, animated; each streamed
// piece keeps the streaming row at the bottom.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Ask

ListView {
    id: list
    objectName: "ask.messages"
    required property AskController controller
    readonly property ChatViewModel chat: controller.chat
    clip: true
    spacing: 12
    topMargin: 12
    bottomMargin: 12
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    model: controller.messages

    delegate: AskMessageRow {
        width: list.width
        controller: list.controller
    }

    function scrollToLastMessage() {
        if (count === 0)
            return
        const from = contentY
        positionViewAtIndex(count - 1, ListView.End)
        const to = contentY
        if (Theme.reduceMotion || from === to)
            return
        contentY = from
        scroll.to = to
        scroll.restart()
    }
    NumberAnimation {
        id: scroll
        target: list
        property: "contentY"
        duration: 200
        easing.type: Easing.InOutQuad
    }
    onCountChanged: Qt.callLater(scrollToLastMessage)
    Connections {
        target: list.chat
        function onStreamedAssistantChanged() {
            scroll.stop()
            list.positionViewAtEnd()
        }
    }

    // The empty state: shown instead of the rows while there is nothing to list.
    Flickable {
        id: emptyView
        parent: list
        anchors.fill: parent
        visible: list.controller.showsEmptyState
        clip: true
        contentWidth: width
        contentHeight: emptyState.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: emptyState
            objectName: "ask.emptyState"
            x: 16
            y: 12
            width: emptyView.width - 32
            spacing: 12
            Text {
                Layout.fillWidth: true
                text: "Ask across your messages, tasks, calendar, and contacts."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textPrimary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: ["What am I forgetting this week?", "What needs a reply?",
                        "What is due next?"]
                    delegate: AbstractButton {
                        id: suggestion
                        required property string modelData
                        objectName: "ask.suggestion"
                        Layout.fillWidth: true
                        text: modelData
                        padding: 8
                        leftPadding: 12
                        rightPadding: 12
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        onClicked: list.controller.ask(modelData)
                        contentItem: Text {
                            text: suggestion.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            color: Theme.accent
                        }
                        background: Rectangle { radius: 8; color: Theme.appBackground }
                    }
                }
            }
            // A Grid, not a layout: the suggestions are made anew whenever they are read again,
            // and a Qt 6.4 layout asked for its size by a resize before it has let go of the old
            // cards reads a freed one. The columns share the width evenly, the cards of a row
            // centred on its tallest.
            Grid {
                id: suggestionGrid
                objectName: "ask.connectionSuggestions"
                visible: list.controller.connectionSuggestions.length > 0
                Layout.fillWidth: true
                columns: Math.max(1, Math.floor((emptyState.width + 8) / (180 + 8)))
                columnSpacing: 8
                rowSpacing: 8
                verticalItemAlignment: Grid.AlignVCenter
                Repeater {
                    model: list.controller.connectionSuggestions
                    delegate: AbstractButton {
                        id: card
                        required property var modelData
                        objectName: "ask.connectionSuggestion"
                        width: (emptyState.width - suggestionGrid.columnSpacing
                                * (suggestionGrid.columns - 1)) / suggestionGrid.columns
                        padding: 8
                        Accessible.name: modelData.title
                        Accessible.description: "Opens Connections settings"
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        onClicked: list.controller.openConnections()
                        contentItem: ColumnLayout {
                            spacing: 6
                            RowLayout {
                                spacing: 6
                                SymbolIcon {
                                    name: card.modelData.symbol
                                    color: Theme.textPrimary
                                    implicitWidth: Theme.caption
                                    implicitHeight: Theme.caption
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: card.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption
                                    font.weight: Font.DemiBold
                                    color: Theme.textPrimary
                                }
                            }
                            Text {
                                Layout.fillWidth: true
                                text: card.modelData.detail
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textSecondary
                            }
                        }
                        background: Rectangle { radius: 8; color: Theme.appBackground }
                    }
                }
            }
        }
    }

    footer: Item {
        width: list.width
        implicitHeight: list.chat.isGenerating ? streaming.implicitHeight + 12 : 0
        Rectangle {
            id: streaming
            objectName: "ask.streaming"
            visible: list.chat.isGenerating
            x: 16
            y: 12
            width: Math.min(parent.width - 32, streamingRow.implicitWidth + 24)
            implicitHeight: streamingRow.implicitHeight + 16
            radius: 8
            color: Theme.appBackground
            RowLayout {
                id: streamingRow
                x: 12
                y: 8
                width: parent.width - 24
                spacing: 8
                BusyIndicator {
                    objectName: "ask.waiting"
                    visible: list.chat.streamedAssistant.length === 0
                    running: visible
                    implicitWidth: 16
                    implicitHeight: 16
                }
                TextEdit {
                    objectName: list.chat.streamedAssistant.length > 0 ? "ask.streamedText"
                                                                        : "ask.waitingText"
                    Layout.fillWidth: true
                    Layout.maximumWidth: list.width - 32 - 24 - 24
                    readOnly: true
                    selectByMouse: true
                    text: list.chat.streamedAssistant.length > 0 ? list.chat.streamedAssistant
                                                                 : "Looking through your local data…"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    color: list.chat.streamedAssistant.length > 0 ? Theme.textPrimary
                                                                  : Theme.textSecondary
                }
            }
        }
    }
}
