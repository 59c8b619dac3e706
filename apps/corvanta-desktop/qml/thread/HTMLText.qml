import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Corvanta.Thread
import Corvanta.Ui

// One mail body (display HTML) as the message content views place it: as high as its
// measured document, at most `preferredWidth` wide from the leading edge, with a small
// progress indicator until the body has loaded. A long body is shown one part at a time, with
// the buttons to the other parts below it.
Item {
    id: root

    property string html
    property bool loadRemoteContent: false
    property bool hideQuotedContent: false
    readonly property alias isLoaded: web.isLoaded
    readonly property alias webView: web

    implicitHeight: web.contentHeight + (parts.visible ? parts.height + 8 : 0)
    implicitWidth: web.preferredWidth

    HTMLWebView {
        id: web
        objectName: "htmlText.webView"
        x: 0
        width: Math.min(root.width, web.preferredWidth)
        height: web.contentHeight
        html: root.html
        loadRemoteContent: root.loadRemoteContent
        hideQuotedContent: root.hideQuotedContent
    }

    Row {
        id: parts
        objectName: "htmlText.parts"
        visible: web.partCount > 1 || web.contentClipped
        y: web.height + 8
        width: Math.min(root.width, 720)
        spacing: 8
        Text {
            objectName: "htmlText.partsNote"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - previous.width - next.width - 16
            text: web.partCount > 1
                  ? "This message is long: part " + (web.part + 1) + " of " + web.partCount
                    + " is shown." + (web.contentClipped ? " The end of this part is cut off." : "")
                  : "This message is too long to show in full; its end is cut off."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
        PressableButton {
            id: previous
            objectName: "htmlText.previousPart"
            visible: web.partCount > 1
            enabled: web.part > 0
            text: "Previous Part"
            hasBackground: false
            padding: 2
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            onClicked: web.part = web.part - 1
        }
        PressableButton {
            id: next
            objectName: "htmlText.nextPart"
            visible: web.partCount > 1
            enabled: web.part + 1 < web.partCount
            text: "Next Part"
            hasBackground: false
            padding: 2
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            onClicked: web.part = web.part + 1
        }
    }

    // Where the link under the pointer goes, beside the pointer.
    HoverHandler {
        id: hover
    }

    Rectangle {
        objectName: "htmlText.linkTarget"
        visible: web.hoveredLink !== ""
        z: 2
        width: Math.min(targetText.implicitWidth + 12, Math.max(root.width, 120))
        height: targetText.implicitHeight + 6
        x: Math.max(0, Math.min(hover.point.position.x + 12, root.width - width))
        y: Math.max(0, Math.min(hover.point.position.y + 20, root.height - height))
        radius: 4
        color: Theme.cardBackground
        border.width: 1
        border.color: Theme.border
        Text {
            id: targetText
            objectName: "htmlText.linkTargetText"
            x: 6
            y: 3
            width: parent.width - 12
            text: web.hoveredLink
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
    }

    // Asking before opening a link whose text shows the address of another site.
    Connections {
        target: web
        function onLinkConfirmationRequested(url, host) {
            confirmLink.host = host
            confirmLink.open()
        }
    }

    Dialog {
        id: confirmLink
        objectName: "htmlText.confirmLink"
        property string host
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        background: Rectangle {
            color: Theme.cardBackground
            radius: 10
            border.width: 1
            border.color: Theme.border
        }
        header: Text {
            padding: 12
            bottomPadding: 0
            text: "Open this link?"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        contentItem: Text {
            objectName: "htmlText.confirmLinkText"
            text: "This link goes to " + confirmLink.host
                  + ", which is not the address its text shows."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textPrimary
        }
        footer: Row {
            spacing: 8
            padding: 12
            layoutDirection: Qt.RightToLeft
            PressableButton {
                objectName: "htmlText.openLink"
                text: "Open"
                onClicked: {
                    confirmLink.close()
                    web.openConfirmedLink()
                }
            }
            PressableButton {
                objectName: "htmlText.cancelLink"
                text: "Cancel"
                hasBackground: false
                onClicked: confirmLink.close()
            }
        }
    }

    BusyIndicator {
        objectName: "htmlText.progress"
        visible: !web.isLoaded
        running: visible
        width: 20
        height: 20
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
