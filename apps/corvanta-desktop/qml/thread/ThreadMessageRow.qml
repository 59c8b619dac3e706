import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

// One message of the conversation: a header line (avatar, sender, time, chevron, and the
// preview while collapsed) that toggles the row, and while expanded the card with the body.
// An email's card is white and light whatever the appearance.
Column {
    id: rowItem
    objectName: "message.row"
    required property var row
    property bool alwaysLoadRemoteImages: false
    signal toggle()
    signal alwaysRequested()
    signal linkClicked(string url)
    spacing: 0

    Rectangle {
        objectName: "message.header"
        // A message is a button to a screen reader: who and when; it reads the preview while
        // the message is collapsed.
        Accessible.role: Accessible.Button
        Accessible.name: rowItem.row.senderName + ", " + rowItem.row.timeText
        Accessible.description: rowItem.row.expanded ? "Expanded" : "Collapsed: " + rowItem.row.preview
        Accessible.onPressAction: rowItem.toggle()
        width: parent.width
        height: headerRow.implicitHeight + 24
        color: rowItem.row.expanded
               ? Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.03)
               : "transparent"
        Row {
            id: headerRow
            x: 16; y: 12
            width: parent.width - 32
            spacing: 12
            Rectangle {
                width: 36; height: 36; radius: 18
                color: rowItem.row.avatarColor
                Text {
                    anchors.centerIn: parent
                    text: rowItem.row.initial
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    color: "white"
                }
            }
            Column {
                width: parent.width - 48
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                Item {
                    width: parent.width
                    height: name.implicitHeight
                    Text {
                        id: name
                        objectName: "message.sender"
                        width: Math.min(implicitWidth, parent.width - time.width - chevron.width - 16)
                        text: rowItem.row.senderName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        font.weight: Font.Medium
                        color: Theme.textPrimary
                        ToolTipArea { text: rowItem.row.senderTooltip }
                    }
                    Text {
                        id: time
                        anchors.right: chevron.left
                        anchors.rightMargin: 8
                        text: rowItem.row.timeText
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textTertiary
                    }
                    SymbolIcon {
                        id: chevron
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.down"
                        rotation: rowItem.row.expanded ? 180 : 0
                        // The turn animates, except under reduced motion.
                        Behavior on rotation {
                            enabled: !Theme.reduceMotion
                            NumberAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad }
                        }
                        width: Theme.caption2
                        height: Theme.caption2
                        color: Theme.textTertiary
                    }
                }
                Text {
                    objectName: "message.preview"
                    visible: !rowItem.row.expanded
                    width: parent.width
                    text: rowItem.row.preview
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textTertiary
                }
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: rowItem.toggle()
        }
    }

    // The card: at most 900 wide, centred, 16 from the sides, 12 below.
    Item {
        visible: rowItem.row.expanded
        width: parent.width
        height: visible ? card.height + 12 : 0
        Rectangle {
            id: card
            objectName: "message.card"
            width: Math.min(parent.width - 32, 900)
            x: (parent.width - width) / 2
            height: cardContent.implicitHeight + 32
            radius: 10
            color: rowItem.row.isEmail ? "white" : Theme.cardBackground
            border.color: Theme.border
            border.width: 1
            clip: true
            Column {
                id: cardContent
                x: 16; y: 16
                width: parent.width - 32
                spacing: 12
                MessageContentView {
                    id: content
                    width: parent.width
                    row: rowItem.row
                    // An email body is always drawn dark on white.
                    light: rowItem.row.isEmail
                    active: rowItem.row.expanded
                    alwaysLoadRemoteImages: rowItem.alwaysLoadRemoteImages
                    onAlwaysRequested: rowItem.alwaysRequested()
                    onLinkClicked: (url) => rowItem.linkClicked(url)
                }
                // The body's images are being fetched.
                Item {
                    objectName: "message.loadingImages"
                    visible: rowItem.row.resolvingBodyImages
                    width: parent.width
                    height: visible ? loadingRow.implicitHeight : 0
                    Row {
                        id: loadingRow
                        x: Math.max(0, (parent.width - Math.min(parent.width, 720)) / 2)
                        spacing: 8
                        BusyIndicator {
                            anchors.verticalCenter: parent.verticalCenter
                            running: parent.parent.visible
                            width: 16; height: 16
                            padding: 0
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Loading attached images…"
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            color: rowItem.row.isEmail ? "#6e6e73" : Theme.textSecondary
                        }
                    }
                }
                Rectangle {
                    visible: rowItem.row.attachmentList !== null
                    width: parent.width
                    height: 1
                    color: rowItem.row.isEmail ? "#dadae0" : Theme.border
                }
                Loader {
                    active: rowItem.row.attachmentList !== null
                    visible: active
                    width: parent.width
                    sourceComponent: Component {
                        MessageAttachmentList {
                            width: cardContent.width
                            attachments: rowItem.row.attachmentList
                            light: rowItem.row.isEmail
                        }
                    }
                }
            }
        }
    }
}
