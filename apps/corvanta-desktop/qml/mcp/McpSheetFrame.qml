// The frame of the MCP sheets: a title and a line under it, then the sheet's parts, 16 points
// apart, 24 points in from every edge. Return and Escape reach the sheet's two handlers. A
// sheet taller than its room scrolls its parts; the footer (the sheet's buttons) stays in view
// under them.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: frame
    required property string title
    required property string subtitle
    property real sheetWidth: 460
    // Return and Escape; null: the key does nothing.
    property var defaultAction: null
    property var cancelAction: null
    // Taller content scrolls inside the frame.
    property real maxHeight: Infinity
    default property alias content: body.data
    // Kept in view below the scrolling parts: the sheet's buttons.
    property alias footer: footerColumn.data
    readonly property bool hasFooter: footerColumn.children.length > 0
    width: sheetWidth
    implicitWidth: sheetWidth
    implicitHeight: flick.contentHeight + 1 + (hasFooter ? footerColumn.implicitHeight + 24 : 1)
    height: Math.min(implicitHeight, maxHeight)
    clip: true
    radius: 10
    color: Theme.screenBackground
    border.width: 1
    border.color: Theme.border
    focus: true
    Keys.onReturnPressed: if (frame.defaultAction) frame.defaultAction()
    Keys.onEnterPressed: if (frame.defaultAction) frame.defaultAction()
    Keys.onEscapePressed: if (frame.cancelAction) frame.cancelAction()

    Flickable {
        id: flick
        objectName: "sheet.scroll"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: frame.hasFooter ? footerColumn.top : parent.bottom
        anchors.margins: 1
        anchors.bottomMargin: frame.hasFooter ? 0 : 1
        contentHeight: column.implicitHeight + (frame.hasFooter ? 39 : 46)
        interactive: contentHeight > height
        clip: frame.hasFooter
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: flick.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
    ColumnLayout {
        id: column
        x: 23
        y: 23
        width: frame.width - 48
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                objectName: "sheet.title"
                Layout.fillWidth: true
                text: frame.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title2
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "sheet.subtitle"
                Layout.fillWidth: true
                text: frame.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.callout
                color: Theme.textSecondary
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 16
        }
    }
    }
    // A line between the scrolled parts and the footer while there is more to scroll.
    Rectangle {
        visible: frame.hasFooter && flick.interactive
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footerColumn.top
        anchors.bottomMargin: 8
        anchors.leftMargin: 1
        anchors.rightMargin: 1
        height: 1
        color: Theme.border
    }
    ColumnLayout {
        id: footerColumn
        objectName: "sheet.footer"
        visible: frame.hasFooter
        x: 24
        width: frame.width - 48
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        spacing: 16
    }
}
