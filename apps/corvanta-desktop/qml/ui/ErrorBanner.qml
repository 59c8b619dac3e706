// A thin strip that reports a failure: warning symbol, the message (at most two lines), and
// Retry and Dismiss when their handlers are given. The owner removes it.
import QtQuick
import Corvanta.Ui

Item {
    id: banner
    objectName: "state.error.banner"
    required property string message
    property var dismissAction: null
    property var retryAction: null
    implicitHeight: Math.max(row.implicitHeight, 16) + 16
    implicitWidth: 320

    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.12)
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.35)
    }
    Row {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8
        SymbolIcon {
            id: symbol
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle.fill"
            color: Theme.warning
            width: Theme.caption + 2
            height: Theme.caption + 2
        }
        Text {
            objectName: "state.error.banner.message"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, row.width - symbol.width - 8 - 8
                            - (retry.visible ? retry.width + row.spacing : 0)
                            - (dismiss.visible ? dismiss.width + row.spacing : 0) - row.spacing)
            text: banner.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.systemPrimary
        }
        Item { width: 8; height: 1 }
        PressableButton {
            id: retry
            objectName: "state.error.banner.retry"
            anchors.verticalCenter: parent.verticalCenter
            visible: typeof banner.retryAction === "function"
            hasBackground: false
            text: "Retry"
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            foreground: Theme.accent
            padding: 2
            leftPadding: 4
            rightPadding: 4
            onClicked: banner.retryAction()
        }
        Item {
            id: dismiss
            objectName: "state.error.banner.dismiss"
            anchors.verticalCenter: parent.verticalCenter
            visible: typeof banner.dismissAction === "function"
            width: 16
            height: 16
            Accessible.role: Accessible.Button
            Accessible.name: "Dismiss"
            ToolTipArea { text: "Dismiss" }
            SymbolIcon {
                anchors.fill: parent
                name: "xmark.circle.fill"
                color: Theme.systemSecondary
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: banner.dismissAction() }
        }
    }
}
