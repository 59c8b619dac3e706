import QtQuick
import QtQuick.Controls.Basic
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
