import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

// The attachments under a message's card: a row per file (icon, name, size), the preview on a
// click, "Quick Look" and "Open in Default App" from its menu. A row whose file is being
// fetched shows progress and takes no clicks; the last failure shows in red under the list.
Column {
    id: list
    objectName: "message.attachments"
    required property var attachments
    // A mail's card is always light.
    property bool light: false
    readonly property color primary: light ? "#1a1a1a" : Theme.textPrimary
    readonly property color tertiary: light ? "#80808c" : Theme.textTertiary
    spacing: 8

    Row {
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "paperclip"
            width: Theme.footnote; height: Theme.footnote
            color: list.primary
        }
        Text {
            text: "Attachments"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: list.primary
        }
    }

    Repeater {
        model: list.attachments
        delegate: Item {
            id: entry
            objectName: "message.attachment"
            required property string attachmentId
            required property string fileName
            required property string sizeText
            required property string iconName
            required property bool downloading
            required property string toolTip
            width: list.width
            height: texts.implicitHeight + 16
            opacity: downloading ? 0.7 : 1

            Rectangle {
                anchors.fill: parent
                radius: 6
                color: Qt.rgba(0, 0, 0, 0.035)
            }
            SymbolIcon {
                id: icon
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                name: entry.iconName
                width: 22; height: 18
                color: Theme.accent
            }
            Column {
                id: texts
                x: icon.x + icon.width + 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - 12 - 28
                spacing: 2
                Text {
                    objectName: "message.attachmentName"
                    width: parent.width
                    text: entry.fileName
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: list.primary
                }
                Text {
                    visible: entry.sizeText.length > 0
                    text: entry.sizeText
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: list.tertiary
                }
            }
            BusyIndicator {
                objectName: "message.attachmentProgress"
                visible: entry.downloading
                running: visible
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 18; height: 18
                padding: 0
            }
            SymbolIcon {
                visible: !entry.downloading
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "eye"
                width: 16; height: 16
                color: list.tertiary
            }
            MouseArea {
                id: area
                objectName: "message.attachmentButton"
                Accessible.role: Accessible.Button
                Accessible.name: entry.fileName
                Accessible.description: entry.toolTip
                Accessible.focusable: true
                Accessible.onPressAction: if (!entry.downloading) list.attachments.quickLook(entry.attachmentId)
                anchors.fill: parent
                enabled: !entry.downloading
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: Qt.PointingHandCursor
                onClicked: (mouse) => {
                    if (mouse.button === Qt.RightButton)
                        menu.popup()
                    else
                        list.attachments.quickLook(entry.attachmentId)
                }
                ToolTipArea { text: entry.toolTip }
            }
            Menu {
                id: menu
                MenuItem {
                    text: "Quick Look"
                    onTriggered: list.attachments.quickLook(entry.attachmentId)
                }
                MenuItem {
                    text: "Open in Default App"
                    onTriggered: list.attachments.openInDefaultApp(entry.attachmentId)
                }
            }
        }
    }

    Text {
        objectName: "message.attachmentError"
        visible: list.attachments.errorMessage.length > 0
        width: list.width
        text: list.attachments.errorMessage
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: "#d70015"
    }
}
