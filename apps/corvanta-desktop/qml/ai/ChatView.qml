// The chat over local data: the conversation (questions, answers and the sources they cite),
// the answer streaming in, and the question box. Answers and source titles are the user's or
// remote text and are shown as plain text. `screen` is the ChatScreen.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Ai

Rectangle {
    id: view
    required property ChatScreen screen
    color: Theme.appBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            SymbolIcon {
                name: "sparkles"
                color: Theme.accent
                implicitWidth: Theme.title3
                implicitHeight: Theme.title3
            }
            Text {
                text: "Chat"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title3
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "chat.model"
                text: view.screen.modelName
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.border }

        ListView {
            id: list
            objectName: "chat.messages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            topMargin: 12
            bottomMargin: 12
            model: view.screen.messages
            footer: Item {
                width: list.width
                implicitHeight: streaming.visible ? streaming.implicitHeight + 10 : 0
                Text {
                    id: streaming
                    objectName: "chat.streaming"
                    visible: view.screen.chat.isGenerating
                    x: 16
                    y: 10
                    width: list.width - 32
                    text: view.screen.chat.streamedAssistant.length > 0
                          ? view.screen.chat.streamedAssistant : "Thinking…"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textSecondary
                }
            }
            delegate: Item {
                id: row
                required property var modelData
                readonly property bool mine: modelData.role === "user"
                width: list.width
                implicitHeight: bubble.implicitHeight

                TextMetrics {
                    id: natural
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    text: row.modelData.content
                }
                Rectangle {
                    id: bubble
                    x: row.mine ? row.width - width - 16 : 16
                    width: Math.min(row.width * 0.8, Math.max(natural.advanceWidth, 40) + 24)
                    implicitHeight: bubbleColumn.implicitHeight + 20
                    radius: 10
                    color: row.mine ? Theme.accent : Theme.cardBackground
                    border.width: row.mine ? 0 : 1
                    border.color: Theme.border

                    Column {
                        id: bubbleColumn
                        x: 12
                        y: 10
                        width: bubble.width - 24
                        spacing: 6
                        Text {
                            objectName: "chat.message." + row.modelData.role
                            width: parent.width
                            text: row.modelData.content
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.body
                            color: row.mine ? "white" : Theme.textPrimary
                        }
                        Repeater {
                            model: row.modelData.sources
                            delegate: Text {
                                required property var modelData
                                objectName: "chat.source"
                                width: bubbleColumn.width
                                text: "[" + modelData.marker + "] " + modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textSecondary
                            }
                        }
                    }
                }
            }
        }

        Text {
            objectName: "chat.error"
            visible: text.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: view.screen.chat.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.danger
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.border }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            TextArea {
                id: question
                objectName: "chat.input"
                Accessible.name: "Ask about your mail, calendar and tasks"
                Layout.fillWidth: true
                placeholderText: "Ask about your mail, calendar and tasks"
                placeholderTextColor: Theme.textTertiary
                text: view.screen.chat.input
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.textPrimary
                onTextChanged: if (view.screen.chat.input !== text) view.screen.chat.input = text
                Keys.onReturnPressed: (event) => {
                    if (event.modifiers & Qt.ShiftModifier) {
                        event.accepted = false
                    } else if (!view.screen.chat.isGenerating) {
                        view.screen.send()
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: Theme.fieldBackground
                    border.width: 1
                    border.color: Theme.fieldBorder
                }
            }
            PressableButton {
                objectName: "chat.send"
                text: view.screen.chat.isGenerating ? "Stop" : "Send"
                enabled: view.screen.chat.isGenerating || view.screen.chat.input.trim().length > 0
                onClicked: view.screen.chat.isGenerating ? view.screen.stop() : view.screen.send()
            }
        }
    }
}
