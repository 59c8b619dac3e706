// One message group, read-only: the header (title, item count, creation date) over the member
// messages as cards, each with its type's symbol, title, two lines of preview, the source's
// name and the time. Loads its members when shown.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Rectangle {
    id: view
    objectName: "groupView"
    required property var group
    readonly property color muted: Theme.dark ? Qt.rgba(128 / 255, 128 / 255, 128 / 255, 1)
                                              : Qt.rgba(0.5, 0.5, 0.55, 1)
    color: Qt.rgba(muted.r, muted.g, muted.b, 0.05)
    Component.onCompleted: group.appeared()

    function symbolColor(name) {
        return name === "blue" ? "#007AFF" : name === "green" ? "#34C759"
             : name === "orange" ? "#FF9500" : name === "purple" ? "#AF52DE" : "#FF3B30"
    }

    Column {
        anchors.fill: parent
        Rectangle {
            id: header
            objectName: "groupView.header"
            width: parent.width
            height: headerText.implicitHeight + 32
            color: Qt.rgba(view.muted.r, view.muted.g, view.muted.b, 0.1)
            Column {
                id: headerText
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32 - created.implicitWidth - 8
                spacing: 4
                Text {
                    objectName: "groupView.title"
                    width: parent.width
                    text: view.group.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.title2
                    font.weight: Font.DemiBold
                    color: Theme.labelPrimary
                }
                Text {
                    objectName: "groupView.count"
                    text: view.group.countText
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    color: Theme.labelSecondary
                }
            }
            Text {
                id: created
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: view.group.createdText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.labelSecondary
                opacity: 0.8
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        ListView {
            objectName: "groupView.cards"
            width: parent.width
            height: parent.height - header.height - 1
            clip: true
            topMargin: 16
            bottomMargin: 16
            spacing: 12
            model: view.group.cards
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            delegate: Rectangle {
                id: messageCard
                required property var modelData
                objectName: "groupView.card"
                x: 16
                width: ListView.view.width - 32
                height: cardRow.implicitHeight + 24
                radius: 8
                color: Theme.cardBackground
                border.color: Qt.rgba(Theme.labelPrimary.r, Theme.labelPrimary.g, Theme.labelPrimary.b, 0.05)
                Row {
                    id: cardRow
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 24
                    spacing: 12
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Theme.title3
                        height: Theme.title3
                        name: messageCard.modelData.symbol
                        color: view.symbolColor(modelData.symbolColor)
                    }
                    Column {
                        width: parent.width - Theme.title3 - 12
                        spacing: 4
                        Text {
                            width: parent.width
                            text: messageCard.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.body
                            font.weight: Font.DemiBold
                            color: Theme.labelPrimary
                        }
                        Text {
                            objectName: "groupView.preview"
                            width: parent.width
                            text: messageCard.modelData.preview
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.subheadline
                            color: Theme.labelSecondary
                        }
                        Item {
                            width: parent.width
                            height: time.implicitHeight
                            Text {
                                visible: messageCard.modelData.sourceName !== ""
                                text: messageCard.modelData.sourceName
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.labelSecondary
                                opacity: 0.8
                            }
                            Text {
                                id: time
                                anchors.right: parent.right
                                text: messageCard.modelData.timeText
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.labelSecondary
                                opacity: 0.8
                            }
                        }
                    }
                }
            }
        }
    }
}
