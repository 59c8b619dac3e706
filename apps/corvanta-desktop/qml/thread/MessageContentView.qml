import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

// A message's body in its card. An email with display content: the remote-images banner while
// remote content is blocked and the HTML shown refers to some, the body in the locked-down web
// view, and the quoted-text toggle when the body has quoted history. Anything else: the
// message's text as plain text.
Column {
    id: view
    objectName: "message.content"
    required property var row
    property bool light: false
    property bool active: true
    property bool alwaysLoadRemoteImages: false
    signal alwaysRequested()
    signal linkClicked(string url)
    // View state of this message only, never stored; a row for another message starts afresh.
    property bool loadRemoteContent: false
    property bool showQuotedContent: false
    readonly property string messageId: row.messageId
    onMessageIdChanged: { loadRemoteContent = false; showQuotedContent = false }

    readonly property bool asEmail: row.isEmail && row.hasDisplayContent
    readonly property bool showsCollapsed: !showQuotedContent && row.collapsedHtml.length > 0
    readonly property string htmlShown: showsCollapsed ? row.collapsedHtml : row.fullHtml
    readonly property bool shownHasRemote: showsCollapsed ? row.collapsedHasRemote : row.fullHasRemote
    readonly property color textColour: light ? "#1c1c1e" : Theme.textPrimary
    readonly property color secondaryColour: light ? "#6e6e73" : Theme.textSecondary
    spacing: 0

    Rectangle {
        id: banner
        objectName: "message.remoteBanner"
        visible: view.asEmail && !view.loadRemoteContent && !view.alwaysLoadRemoteImages
                 && view.shownHasRemote
        width: Math.min(parent.width, 720)
        height: visible ? bannerRow.implicitHeight + 16 : 0
        radius: 6
        color: Qt.rgba(0.5, 0.5, 0.55, 0.06)
        Row {
            id: bannerRow
            x: 12; y: 8
            width: parent.width - 24
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - load.width - always.width - 24
                text: "Remote images blocked to protect your privacy."
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: view.secondaryColour
            }
            PressableButton {
                id: load
                objectName: "message.loadRemoteImages"
                text: "Load Images"
                hasBackground: false
                padding: 2
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                onClicked: view.loadRemoteContent = true
            }
            PressableButton {
                id: always
                objectName: "message.alwaysLoadRemoteImages"
                text: "Always"
                hasBackground: false
                padding: 2
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                ToolTip.visible: hovered
                ToolTip.text: "Always load remote images (turn off in Settings → Privacy)"
                onClicked: view.alwaysRequested()
            }
        }
    }
    Item { width: 1; height: 8; visible: banner.visible }

    Loader {
        objectName: "message.body"
        active: view.asEmail && view.active
        width: parent.width
        sourceComponent: Component {
            HTMLText {
                width: view.width
                html: view.htmlShown
                loadRemoteContent: view.loadRemoteContent || view.alwaysLoadRemoteImages
                hideQuotedContent: !view.showQuotedContent && view.row.hidesQuoteContainers
            }
        }
    }

    Item {
        visible: view.asEmail && (view.row.collapsedHtml.length > 0 || view.row.hidesQuoteContainers)
        width: parent.width
        height: visible ? toggle.height + 8 : 0
        PressableButton {
            id: toggle
            objectName: "message.toggleQuotedContent"
            y: 8
            text: view.showQuotedContent ? "Hide quoted text" : "Show quoted text"
            hasBackground: true
            fill: Qt.rgba(0.5, 0.5, 0.55, 0.08)
            foreground: view.secondaryColour
            cornerRadius: height / 2
            padding: 6
            leftPadding: 8
            rightPadding: 8
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            onClicked: view.showQuotedContent = !view.showQuotedContent
        }
    }

    // Any other message: its text as inline markdown.
    MarkdownText {
        visible: !view.row.isEmail
        width: Math.min(parent.width, 720)
        height: visible ? implicitHeight : 0
        html: visible ? view.row.markdownHtml : ""
        onLinkClicked: (url) => view.linkClicked(url)
    }

    Text {
        objectName: "message.plainBody"
        visible: view.row.isEmail && !view.asEmail
        width: Math.min(parent.width, 720)
        text: view.row.bodyText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.body
        color: view.textColour
    }
}
