// The frame of the MCP sheets: a title and a line under it, then the sheet's parts, 16 points
// apart, 24 points in from every edge. Return and Escape reach the sheet's two handlers.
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
    width: sheetWidth
    implicitWidth: sheetWidth
    implicitHeight: column.implicitHeight + 48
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
        anchors.fill: parent
        anchors.margins: 1
        contentHeight: column.implicitHeight + 46
        interactive: contentHeight > height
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
}
