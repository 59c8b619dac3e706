// The frame of the MCP sheets: a title and a line under it, then the sheet's parts, 16 points
// apart, 24 points in from every edge. Return and Escape reach the sheet's two handlers.
import QtQuick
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
    default property alias content: body.data
    width: sheetWidth
    implicitWidth: sheetWidth
    implicitHeight: column.implicitHeight + 48
    height: implicitHeight
    radius: 10
    color: Theme.screenBackground
    border.width: 1
    border.color: Theme.border
    focus: true
    Keys.onReturnPressed: if (frame.defaultAction) frame.defaultAction()
    Keys.onEnterPressed: if (frame.defaultAction) frame.defaultAction()
    Keys.onEscapePressed: if (frame.cancelAction) frame.cancelAction()

    ColumnLayout {
        id: column
        x: 24
        y: 24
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
