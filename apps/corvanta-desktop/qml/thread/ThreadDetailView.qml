import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Thread

// One conversation: the header with its actions, then the messages oldest first as rows (the
// newest always expanded), each expanded row's card showing its body. Rows are not recycled:
// a recycled row would load its body again.
Rectangle {
    id: root
    objectName: "thread.detailView"
    required property ThreadDetailController controller
    color: Theme.cardBackground

    // Opening a conversation, or another one in its place, starts at its first (oldest)
    // message, at the top of the list; an update of the same one leaves the list where it is.
    // Called on the next turn, once the rows of the conversation exist.
    function scrollToFirstMessage() {
        const id = root.controller ? root.controller.firstMessageId : ""
        if (id.length === 0)
            return
        stack.forceLayout()
        for (let i = 0; i < messageRows.count; ++i) {
            const row = messageRows.itemAt(i)
            if (row && row.messageId === id) {
                scroller.cancelFlick()
                scroller.contentY = Math.max(0, Math.min(row.y, scroller.contentHeight - scroller.height))
                return
            }
        }
    }
    Component.onCompleted: Qt.callLater(root.scrollToFirstMessage)
    Connections {
        target: root.controller
        function onConversationOpened() { Qt.callLater(root.scrollToFirstMessage) }
    }

    Column {
        anchors.fill: parent
        spacing: 0
        Rectangle {
            id: headerBlock
            width: parent.width
            height: header.implicitHeight + 32
            color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.05)
            ThreadDetailHeader {
                id: header
                x: 16; y: 16
                width: parent.width - 32
                controller: root.controller
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Flickable {
            id: scroller
            objectName: "thread.messages"
            width: parent.width
            height: parent.height - headerBlock.height - 1 - outboxStrip.height - replyHost.height
            contentHeight: stack.height + 20
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            Column {
                id: stack
                width: scroller.width
                Repeater {
                    id: messageRows
                    model: root.controller.rows
                    delegate: Column {
                        id: messageDelegate
                        width: stack.width
                        // The screen's controller under a name this row's own bindings reach
                        // typed (the file's ids are not checked from inside a delegate).
                        readonly property ThreadDetailController controller: root.controller
                        required property string messageId
                        required property string senderName
                        required property string senderTooltip
                        required property string initial
                        required property string avatarColor
                        required property string timeText
                        required property string preview
                        required property bool expanded
                        required property bool isLast
                        required property bool isEmail
                        required property bool hasDisplayContent
                        required property string fullHtml
                        required property string collapsedHtml
                        required property bool hidesQuoteContainers
                        required property bool fullHasRemote
                        required property bool collapsedHasRemote
                        required property string bodyText
                        required property bool resolvingBodyImages
                        required property var attachmentList
                        required property string markdownHtml
                        ThreadMessageRow {
                            width: parent.width
                            row: parent
                            alwaysLoadRemoteImages: messageDelegate.controller.alwaysLoadRemoteImages
                            onToggle: messageDelegate.controller.toggleExpanded(messageDelegate.messageId)
                            onAlwaysRequested: messageDelegate.controller.alwaysLoadRemoteImages = true
                            onLinkClicked: (url) => messageDelegate.controller.openLink(url)
                        }
                        Rectangle {
                            visible: !parent.isLast
                            x: 60
                            width: parent.width - 60
                            height: 1
                            color: Theme.border
                        }
                    }
                }
                // The activities linked to the conversation; nothing, not even a gap, without.
                Item {
                    width: stack.width
                    height: related.visible ? related.implicitHeight + 12 : 0
                    ThreadRelatedActivities {
                        id: related
                        y: 12
                        width: parent.width
                        visible: root.controller.relatedActivities.length > 0
                        controller: root.controller
                    }
                }
            }
        }
        // The conversation's first queued or failed send, with the way to the Outbox.
        Rectangle {
            id: outboxStrip
            objectName: "thread.outboxStrip"
            visible: root.controller.hasOutboxEntry
            width: parent.width
            height: visible ? 36 : 0
            color: root.controller.outboxEntryFailed
                   ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.08)
                   : Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
            Row {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.controller.outboxEntryFailed ? "paperplane.badge.exclamationmark" : "clock"
                    width: Theme.caption; height: Theme.caption
                    color: Theme.textPrimary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.controller.outboxStatusText
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
                PressableButton {
                    objectName: "thread.openOutbox"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Open Outbox"
                    hasBackground: false
                    padding: 2
                    font.pixelSize: Theme.caption
                    onClicked: root.controller.openOutbox()
                }
            }
        }
        // The inline reply panel of the open reply mode: a fresh panel for each controller the
        // conversation hands out, moving up from the bottom edge with a fade as it comes.
        Loader {
            id: replyHost
            objectName: "thread.inlineReply"
            width: parent.width
            height: item ? (item as Item).implicitHeight : 0
            clip: true
            readonly property url panelUrl: "qrc:/qt/qml/Corvanta/Compose/Inline/InlineReplyPanel.qml"
            function follow() {
                if (root.controller.inlineReply)
                    setSource(panelUrl, { controller: root.controller.inlineReply })
                else
                    source = ""
            }
            Component.onCompleted: follow()
            Connections {
                target: root.controller
                function onInlineReplyChanged() { replyHost.follow() }
            }
            onLoaded: {
                if (Theme.reduceMotion)
                    return
                item.opacity = 0
                item.y = 24
                arrival.start()
            }
            ParallelAnimation {
                id: arrival
                NumberAnimation { target: replyHost.item; property: "opacity"; to: 1; duration: Theme.standardMs; easing.type: Easing.InOutQuad }
                NumberAnimation { target: replyHost.item; property: "y"; to: 0; duration: Theme.standardMs; easing.type: Easing.InOutQuad }
            }
        }
    }

    // The attachment preview window, shown while the preview is.
    Loader {
        active: root.controller.attachmentPreview !== null
        sourceComponent: Component {
            AttachmentPreviewWindow { preview: root.controller.attachmentPreview }
        }
    }
}
