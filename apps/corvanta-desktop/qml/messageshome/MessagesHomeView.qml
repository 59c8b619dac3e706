// The messages home: the title block and a divider, then the tiles (all messages, senders and,
// while it holds something, the outbox) and the message accounts grouped by provider, each
// row with its labels panel; without accounts, the empty state with "Add Connection".
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Compose.Window
import Corvanta.MessagesHome

Rectangle {
    id: home
    objectName: "home.screen"
    required property MessagesHomeController controller
    color: Theme.appBackground

    component CardFrame: Rectangle {
        radius: 10
        color: Theme.cardBackground
        border.color: Theme.border
        border.width: 1
        clip: true
    }

    Column {
        id: header
        objectName: "home.header"
        width: parent.width
        leftPadding: 16
        rightPadding: 16
        topPadding: 12
        bottomPadding: 12
        spacing: 4
        Text {
            text: "Messages"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.largeTitle
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        Text {
            width: header.width - 32
            text: "Your connected accounts — open one to search and filter within it."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.textSecondary
        }
    }
    Rectangle { id: divider; y: header.height; width: parent.width; height: 1; color: Theme.border }

    Item {
        id: content
        y: divider.y + 1
        width: parent.width
        height: parent.height - y

        Column {
            id: empty
            objectName: "home.empty"
            visible: !home.controller.hasAccounts
            y: 16 + Math.max(0, (content.height - 16 - implicitHeight) / 2)
            width: parent.width
            spacing: 12
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "envelope.open"
                color: Theme.textSecondary
                width: Theme.display48
                height: Theme.display48
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No message accounts connected"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title3
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(340, parent.width - 32)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Connect an email or messaging account to see it here."
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
            PressableButton {
                objectName: "home.addConnection"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Add Connection"
                onClicked: home.controller.addConnection()
            }
        }

        // A plain column in a flickable: the few accounts are all built, and a new result
        // (counts, catalogs) keeps the scroll position.
        Flickable {
            id: list
            objectName: "home.list"
            anchors.fill: parent
            visible: home.controller.hasAccounts
            clip: true
            contentWidth: width
            contentHeight: stack.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            readonly property real rowWidth: width - 32 - 10
            Column {
                id: stack
                objectName: "home.stack"
                x: 16
                y: 12
                width: list.rowWidth
                spacing: 16
                Repeater {
                    model: home.controller.tiles
                    CardFrame {
                        id: tileCard
                        required property var modelData
                        objectName: "home.tile." + modelData.key
                        width: stack.width
                        height: tileLabel.implicitHeight
                        MessagesHomeTileLabel {
                            id: tileLabel
                            width: parent.width
                            symbol: tileCard.modelData.symbol
                            title: tileCard.modelData.title
                            subtitle: tileCard.modelData.subtitle
                            count: tileCard.modelData.count
                            onClicked: {
                                if (tileCard.modelData.key === "allMessages") home.controller.openAllMessages()
                                else if (modelData.key === "senders") home.controller.openSenders()
                                else home.controller.openOutbox()
                            }
                        }
                    }
                }
                Repeater {
                    model: home.controller.hasAccounts ? home.controller.sections : []
                    delegate: Column {
                        id: section
                        objectName: "home.section"
                        required property var modelData
                        width: stack.width
                        spacing: 8
                        Row {
                            spacing: 6
                            SourceLogoView {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: section.modelData.hasSource
                                size: 16
                                name: section.modelData.title
                                slug: section.modelData.sourceSlug
                                logo: section.modelData.logo
                            }
                            Text {
                                objectName: "home.section.title"
                                anchors.verticalCenter: parent.verticalCenter
                                text: section.modelData.title
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.body
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                        }
                        CardFrame {
                            width: parent.width
                            height: rows.implicitHeight
                            Column {
                                id: rows
                                width: parent.width
                                Repeater {
                                    model: section.modelData.accounts
                                    Column {
                                        id: accountRow
                                        objectName: "home.account"
                                        required property var modelData
                                        width: rows.width
                                        bottomPadding: 6
                                        MessagesHomeTileLabel {
                                            objectName: "home.account.button"
                                            width: parent.width
                                            title: accountRow.modelData.title
                                            subtitle: accountRow.modelData.subtitle
                                            count: accountRow.modelData.count
                                            onClicked: home.controller.openAccount(accountRow.modelData.channelId)
                                            MessageAccountMark {
                                                objectName: "home.account.mark"
                                                anchors.centerIn: parent
                                                size: 20
                                                channelName: accountRow.modelData.title
                                                sourceName: section.modelData.hasSource ? section.modelData.title : ""
                                                sourceSlug: section.modelData.sourceSlug
                                                tintColor: accountRow.modelData.tintColor ?? Theme.accent
                                            }
                                        }
                                        MessageLabelsPanel {
                                            x: 52
                                            width: parent.width - 52 - 12
                                            model: accountRow.modelData.panel
                                            columns: home.controller.labelColumns(width)
                                            onOpenLabel: (labelId) => home.controller.openLabel(accountRow.modelData.channelId, labelId)
                                            onRetry: home.controller.retryLabels(accountRow.modelData.channelId)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
