// The panel's column: header, conversation bar, message list, error banner, input bar and
// footer, with the rename and delete alerts. Titles, errors and texts are plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanta.Ui
import Corvanta.Ask

Rectangle {
    id: body
    objectName: "assistant.chat.sidebar"
    required property AskController controller
    readonly property ChatViewModel chat: controller.chat
    color: Theme.cardBackground

    Component.onCompleted: if (visible) body.controller.appeared()
    onVisibleChanged: visible ? body.controller.appeared() : body.controller.disappeared()
    Component.onDestruction: if (body.controller) body.controller.disappeared()

    Connections {
        target: body.controller
        function onFocusInputRequested() { question.forceActiveFocus() }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.border
    }

    component IconButton: AbstractButton {
        id: iconButton
        property string symbol: ""
        property color ink: Theme.textSecondary
        property int size: 16
        property string help: ""
        Accessible.name: help
        implicitWidth: size + 8
        implicitHeight: size + 8
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                name: iconButton.symbol
                color: iconButton.ink
                width: iconButton.size
                height: iconButton.size
                opacity: iconButton.enabled ? 1 : 0.4
            }
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        ToolTipArea { text: iconButton.help }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // 1. Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 8
            SymbolIcon {
                name: "sparkles"
                color: Theme.accent
                implicitWidth: Theme.body
                implicitHeight: Theme.body
            }
            Text {
                text: "Ask Corvanta"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "ask.newConversation"
                symbol: "square.and.pencil"
                help: "New conversation"
                onClicked: body.controller.startNewConversation()
            }
        }
        Divider {}

        // 3. Conversation bar.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8
            AbstractButton {
                id: menuButton
                objectName: "ask.conversationMenu"
                Accessible.name: body.controller.hasActiveSession ? body.controller.activeTitle
                                                                   : "New conversation"
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                implicitWidth: menuLabel.implicitWidth
                implicitHeight: menuLabel.implicitHeight
                onClicked: conversationMenu.popup(menuButton, 0, menuButton.height)
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                contentItem: RowLayout {
                    id: menuLabel
                    spacing: 6
                    SymbolIcon {
                        name: "bubble.left.and.bubble.right"
                        color: Theme.accent
                        implicitWidth: Theme.caption
                        implicitHeight: Theme.caption
                    }
                    Text {
                        objectName: "ask.conversationTitle"
                        Layout.fillWidth: true
                        text: body.controller.hasActiveSession ? body.controller.activeTitle
                                                               : "New conversation"
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.accent
                    }
                }
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "ask.options"
                visible: body.controller.hasActiveSession
                symbol: "ellipsis"
                Accessible.name: "Conversation options"
                onClicked: optionsMenu.popup(this, 0, height)
            }
        }
        Divider {}

        // 5. Messages.
        AskMessageList {
            Layout.fillWidth: true
            Layout.fillHeight: true
            controller: body.controller
        }

        // 6. Error banner.
        Rectangle {
            objectName: "ask.errorBanner"
            visible: body.controller.hasError
            Layout.fillWidth: true
            implicitHeight: bannerRow.implicitHeight + 24
            color: Qt.rgba(1, 0.584, 0, 0.08)
            RowLayout {
                id: bannerRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                SymbolIcon {
                    name: "exclamationmark.triangle"
                    color: "orange"
                    implicitWidth: Theme.caption
                    implicitHeight: Theme.caption
                }
                Text {
                    objectName: "ask.errorText"
                    Layout.fillWidth: true
                    text: body.controller.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: "orange"
                }
                PressableButton {
                    objectName: "ask.retry"
                    visible: body.controller.canRetry
                    text: "Retry"
                    hasBackground: false
                    foreground: "orange"
                    font.pixelSize: Theme.caption
                    padding: 4
                    onClicked: body.controller.retry()
                }
            }
        }
        Divider {}

        // 8. Input bar.
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            implicitHeight: inputRow.implicitHeight + 24
            radius: 8
            color: Theme.appBackground
            border.width: 1
            border.color: Theme.border
            clip: true
            RowLayout {
                id: inputRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                // The field grows from one line to four; longer text scrolls inside it.
                Flickable {
                    id: questionScroll
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Layout.alignment: Qt.AlignBottom
                    Layout.preferredHeight: Math.min(question.implicitHeight,
                                                     fourLines.height * 4)
                    contentWidth: width
                    contentHeight: question.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    TextArea {
                        id: question
                        objectName: "ask.input"
                        width: questionScroll.width
                        placeholderText: "Ask about your data…"
                        placeholderTextColor: Theme.textTertiary
                        text: body.chat.input
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        padding: 0
                        background: null
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.subheadline
                        color: Theme.textPrimary
                        Accessible.name: "Ask Corvanta about your local data"
                        onTextChanged: if (body.chat.input !== text) body.chat.input = text
                        Keys.onReturnPressed: (event) => {
                            if (event.modifiers & Qt.ShiftModifier)
                                event.accepted = false
                            else
                                body.controller.send()
                        }
                        Keys.onEnterPressed: body.controller.send()
                    }
                }
                FontMetrics {
                    id: fourLines
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    readonly property real height: lineSpacing
                }
                IconButton {
                    objectName: body.chat.isGenerating ? "ask.stop" : "ask.send"
                    Layout.alignment: Qt.AlignBottom
                    symbol: body.chat.isGenerating ? "stop.circle.fill" : "arrow.up.circle.fill"
                    size: body.chat.isGenerating ? Theme.subheadline : Theme.title3
                    ink: Theme.accent
                    help: body.chat.isGenerating ? "Stop generating" : "Send"
                    enabled: body.chat.isGenerating || body.controller.canSend
                    onClicked: body.chat.isGenerating ? body.controller.stop()
                                                      : body.controller.send()
                }
            }
        }

        // 9. Footer.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8
            SymbolIcon {
                name: "lock.fill"
                color: Theme.textSecondary
                implicitWidth: Theme.caption
                implicitHeight: Theme.caption
            }
            Text {
                objectName: "ask.modelStatus"
                Layout.fillWidth: true
                text: "On this computer · " + body.controller.modelName
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
            PressableButton {
                objectName: "ask.upgrade"
                visible: body.controller.hasStrongerModel
                text: "Upgrade"
                hasBackground: false
                font.pixelSize: Theme.caption
                padding: 2
                onClicked: body.controller.openSettings()
                ToolTipArea { text: "Use " + body.controller.strongerModelName }
            }
        }
    }

    AppMenu {
        id: conversationMenu
        objectName: "ask.conversationMenu.items"
        AppMenuItem {
            objectName: "ask.menu.new"
            text: "New conversation"
            symbol: "plus"
            onTriggered: body.controller.newConversation()
        }
        AppMenuSeparator { visible: body.controller.sessions.length > 0 }
        Instantiator {
            model: body.controller.sessions
            delegate: AppMenuItem {
                required property var modelData
                objectName: "ask.menu.session"
                text: modelData.title
                onTriggered: body.controller.selectSession(modelData.id)
            }
            onObjectAdded: (index, object) => conversationMenu.insertItem(index + 2, object)
            onObjectRemoved: (index, object) => conversationMenu.removeItem(object)
        }
    }

    AppMenu {
        id: optionsMenu
        AppMenuItem {
            objectName: "ask.menu.rename"
            text: "Rename"
            symbol: "pencil"
            onTriggered: body.controller.beginRename()
        }
        AppMenuItem {
            objectName: "ask.menu.delete"
            text: "Delete"
            symbol: "trash"
            destructive: true
            onTriggered: body.controller.beginDelete()
        }
    }

    component Alert: Dialog {
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 340
        modal: true
        background: Rectangle {
            color: Theme.cardBackground
            radius: 10
            border.width: 1
            border.color: Theme.border
        }
    }

    Alert {
        objectName: "ask.renameAlert"
        visible: body.controller.showRename
        onClosed: body.controller.showRename = false
        contentItem: Column {
            spacing: 12
            Text {
                text: "Rename conversation"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            TextField {
                objectName: "ask.renameField"
                width: parent.width
                placeholderText: "Conversation title"
                text: body.controller.renameTitle
                onTextChanged: body.controller.renameTitle = text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textPrimary
            }
            Row {
                spacing: 8
                anchors.right: parent.right
                PressableButton {
                    text: "Cancel"
                    hasBackground: false
                    onClicked: body.controller.showRename = false
                }
                PressableButton {
                    objectName: "ask.renameConfirm"
                    text: "Rename"
                    onClicked: body.controller.confirmRename()
                }
            }
        }
    }

    Alert {
        objectName: "ask.deleteAlert"
        visible: body.controller.showDeleteConfirmation
        onClosed: body.controller.showDeleteConfirmation = false
        contentItem: Column {
            spacing: 12
            Text {
                text: "Delete this conversation?"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                width: parent.width
                text: "This removes the local conversation history from this computer."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
            Row {
                spacing: 8
                anchors.right: parent.right
                PressableButton {
                    text: "Cancel"
                    hasBackground: false
                    onClicked: body.controller.showDeleteConfirmation = false
                }
                PressableButton {
                    objectName: "ask.deleteConfirm"
                    text: "Delete"
                    fill: Theme.danger
                    onClicked: body.controller.confirmDelete()
                }
            }
        }
    }
}
