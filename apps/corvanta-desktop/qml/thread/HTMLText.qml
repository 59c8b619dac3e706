import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Thread

// One mail body (display HTML) as the message content views place it: as high as its
// measured document, at most `preferredWidth` wide from the leading edge, with a small
// progress indicator until the body has loaded.
Item {
    id: root

    property string html
    property bool loadRemoteContent: false
    property bool hideQuotedContent: false
    readonly property alias isLoaded: web.isLoaded
    readonly property alias webView: web

    implicitHeight: web.contentHeight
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
