// One message group: a header card (title, creation time, the number of ids it lists) and
// its messages, newest first; a click opens the message's conversation.
import QtQuick
import Corvanta.Ui
import Corvanta.Workspace

Item {
    id: view
    objectName: "group.detail"
    required property MessageGroupDetailController detail

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 20
        Rectangle {
            objectName: "group.header"
            width: parent.width
            height: header.implicitHeight + 24
            radius: 8
            color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.1)
            Column {
                id: header
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Row {
                    width: parent.width
                    spacing: 8
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "folder"
                        color: Theme.textPrimary
                        width: Theme.title
                        height: Theme.title
                    }
                    Text {
                        objectName: "group.title"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - Theme.title - 16 - created.implicitWidth
                        text: view.detail ? view.detail.title : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.title
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Text {
                        id: created
                        anchors.verticalCenter: parent.verticalCenter
                        text: view.detail ? view.detail.createdText : ""
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textSecondary
                    }
                }
                Text {
                    objectName: "group.count"
                    text: view.detail ? view.detail.countText : ""
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textSecondary
                }
            }
        }
        ListView {
            objectName: "group.members"
            width: parent.width
            height: parent.height - y
            clip: true
            spacing: 12
            model: view.detail ? view.detail.members : []
            delegate: PressableButton {
                id: row
                required property var modelData
                objectName: "group.member"
                Accessible.name: modelData.title
                width: ListView.view.width
                hasBackground: true
                fill: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.05)
                padding: 10
                onClicked: view.detail.openMessage(modelData.id)
                contentItem: Row {
                    spacing: 10
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.modelData.kindIcon
                        color: row.modelData.kindColor
                        width: Theme.title3
                        height: Theme.title3
                    }
                    Column {
                        width: row.availableWidth - Theme.title3 - 30 - Theme.caption
                        spacing: 4
                        Text {
                            objectName: "group.member.title"
                            width: parent.width
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        Text {
                            width: parent.width
                            text: row.modelData.preview
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            color: Theme.textSecondary
                        }
                        Item {
                            width: parent.width
                            height: meta.implicitHeight
                            Row {
                                id: meta
                                spacing: 6
                                Text {
                                    visible: row.modelData.sourceName.length > 0
                                    text: row.modelData.sourceName
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption2
                                    color: Theme.textSecondary
                                }
                                Rectangle {
                                    objectName: "group.member.priority"
                                    visible: row.modelData.priority.length > 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 6
                                    height: 6
                                    radius: 3
                                    color: row.modelData.priority === "high" ? "#FF3B30" : "#007AFF"
                                }
                            }
                            Text {
                                anchors.right: parent.right
                                text: row.modelData.timeText
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption2
                                color: Theme.textSecondary
                            }
                        }
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.right"
                        color: Theme.textSecondary
                        width: Theme.caption
                        height: Theme.caption
                    }
                }
            }
        }
    }
}
