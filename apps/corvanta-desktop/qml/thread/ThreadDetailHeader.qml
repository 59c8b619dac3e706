import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Thread

// The conversation's header: its subject with the message count and the close button, who
// wrote and where it arrived, and the action row.
Column {
    id: header
    objectName: "thread.header"
    required property ThreadDetailController controller
    // A tip with the action's chord as the user bound it; re-read whenever a chord changes.
    function hint(title, actionId) {
        header.controller.shortcutsRevision
        return header.controller.labelWithShortcut(title, actionId)
    }
    spacing: 12

    component ThemedMenuItem: MenuItem {
        id: menuItem
        contentItem: Text {
            leftPadding: 4
            text: menuItem.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textPrimary
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitWidth: 180
            implicitHeight: 30
            radius: 6
            color: menuItem.highlighted ? Theme.subtleFill : "transparent"
        }
    }

    // Row 1: subject, count badge, close.
    Item {
        width: parent.width
        height: Math.max(subject.implicitHeight, close.height)
        Text {
            id: subject
            objectName: "thread.header.subject"
            // The conversation's title: what a screen reader announces first.
            Accessible.role: Accessible.Heading
            Accessible.name: text
            width: parent.width - badge.width - close.width - 24
            text: header.controller.subject
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title2
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Rectangle {
            id: badge
            objectName: "thread.header.count"
            x: close.x - width - 12
            width: countLabel.implicitWidth + 16
            height: countLabel.implicitHeight + 8
            radius: 4
            color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.1)
            Text {
                id: countLabel
                anchors.centerIn: parent
                text: header.controller.countText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textTertiary
            }
        }
        PressableButton {
            id: close
            objectName: "thread.close"
            x: parent.width - width
            hasBackground: false
            padding: 0
            Accessible.name: "Close thread"
            contentItem: Item {
                implicitWidth: Theme.callout + 12
                implicitHeight: Theme.callout + 12
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.1)
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "xmark"
                    width: Theme.callout - 4; height: Theme.callout - 4
                    color: Theme.textTertiary
                }
            }
            onClicked: header.controller.closeThread()
        }
    }

    // Row 2: From and To.
    Item {
        width: parent.width
        height: Math.max(fromGroup.implicitHeight, toGroup.visible ? toGroup.implicitHeight : 0)
        Row {
            id: fromGroup
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                id: fromLabel
                text: "From:"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.textTertiary
            }
            Text {
                objectName: "thread.header.senders"
                text: header.controller.senderSummary
                textFormat: Text.PlainText
                elide: Text.ElideRight
                width: Math.min(implicitWidth, header.width - fromLabel.implicitWidth - 4
                                - (toGroup.visible ? toGroup.implicitWidth + 12 : 0))
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
        }
        Row {
            id: toGroup
            objectName: "thread.header.to"
            x: fromGroup.width + 12
            anchors.verticalCenter: parent.verticalCenter
            visible: header.controller.hasSource
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "To:"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.textTertiary
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: header.controller.kindSymbol
                width: Theme.footnote; height: Theme.footnote
                color: header.controller.kindColor
            }
            SourceLogoView {
                anchors.verticalCenter: parent.verticalCenter
                size: 18
                name: header.controller.sourceName
                slug: header.controller.sourceSlug
                logo: header.controller.sourceLogo === undefined ? null : header.controller.sourceLogo
            }
            Text {
                objectName: "thread.header.sourceName"
                anchors.verticalCenter: parent.verticalCenter
                text: header.controller.sourceName
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
        }
    }

    // Row 3: the actions.
    Item {
        width: parent.width
        height: actions.height
        Flow {
            id: actions
            objectName: "thread.toolbar"
            width: parent.width - deleteButton.width - 8
            spacing: 8
            ThreadIconButton {
                objectName: "thread.favorite"
                symbol: header.controller.isFavorite ? "star.fill" : "star"
                replacesSymbol: true
                bouncesOnChange: true
                tint: header.controller.isFavorite ? "#ffcc00" : Theme.textTertiary
                tip: header.controller.isFavorite ? "Remove from favorites" : "Add to favorites"
                onClicked: header.controller.toggleFavorite()
            }
            ThreadIconButton {
                objectName: "thread.read"
                symbol: header.controller.allRead ? "envelope.open" : "envelope.badge"
                replacesSymbol: true
                tip: header.hint(header.controller.allRead ? "Mark as unread" : "Mark as read", "mark_as_read")
                Accessible.name: header.controller.allRead ? "Mark as unread" : "Mark as read"
                onClicked: header.controller.toggleRead()
            }
            Rectangle { width: 1; height: 16; y: 6; color: Theme.border }
            Repeater {
                model: header.controller.replyAvailable ? [
                    { key: "reply", symbol: "arrowshape.turn.up.left", tip: header.hint("Reply", "reply_to_message"), label: "Reply", id: "thread.reply" },
                    { key: "replyAll", symbol: "arrowshape.turn.up.left.2", tip: "Reply All", label: "Reply All", id: "thread.replyAll" },
                    { key: "forward", symbol: "arrowshape.turn.up.right", tip: "Forward", label: "Forward", id: "thread.forward" }
                ] : []
                delegate: ThreadIconButton {
                    required property var modelData
                    objectName: modelData.id
                    symbol: modelData.symbol
                    tip: modelData.tip
                    Accessible.name: modelData.label
                    readonly property bool active: header.controller.replyModeIdentity.startsWith(modelData.key + ":")
                    tint: active ? Theme.accent : Theme.textTertiary
                    onClicked: header.controller.toggleInlineReply(modelData.key)
                }
            }
            Rectangle {
                visible: header.controller.replyAvailable
                width: 1; height: 16; y: 6; color: Theme.border
            }
            ThreadActionButton {
                objectName: "thread.done"
                title: header.controller.isDone ? "Unmark Done" : "Mark Done"
                symbol: header.controller.isDone ? "arrow.uturn.backward" : "checkmark.circle"
                tip: header.hint(header.controller.isDone ? "Unmark Done" : "Mark Done", "archive_message")
                onClicked: header.controller.toggleDone()
            }
            ThreadActionButton {
                objectName: "thread.unsnooze"
                visible: header.controller.isSnoozed
                title: "Unsnooze"
                symbol: "alarm"
                tip: "Unsnooze"
                onClicked: header.controller.unsnoozeThread()
            }
            ThreadActionButton {
                id: snoozeButton
                objectName: "thread.snooze"
                visible: !header.controller.isSnoozed
                title: "Snooze"
                symbol: "moon.zzz"
                tip: header.hint("Snooze", "snooze")
                onClicked: snoozeMenu.open()
                Menu {
                    id: snoozeMenu
                    objectName: "thread.snoozeMenu"
                    y: snoozeButton.height
                    padding: 4
                    background: Rectangle {
                        implicitWidth: 188
                        radius: 8
                        color: Theme.cardBackground
                        border.color: Theme.border
                    }
                    Repeater {
                        model: ["Later today", "Tomorrow", "This weekend", "Next week"]
                        delegate: ThemedMenuItem {
                            required property string modelData
                            required property int index
                            text: modelData
                            onTriggered: header.controller.snoozeWithPreset(index)
                        }
                    }
                    ThemedMenuItem {
                        text: "Pick a date…"
                        onTriggered: dateSheet.open()
                    }
                }
                Popup {
                    id: dateSheet
                    objectName: "thread.snoozeDateSheet"
                    y: snoozeButton.height
                    modal: true
                    padding: 12
                    background: Rectangle {
                        color: Theme.cardBackground
                        border.color: Theme.border
                        radius: 10
                    }
                    contentItem: Column {
                        spacing: 10
                        DateTimePicker {
                            id: picker
                            minimumDate: new Date()
                        }
                        Row {
                            spacing: 8
                            PressableButton {
                                text: "Cancel"
                                hasBackground: false
                                onClicked: dateSheet.close()
                            }
                            PressableButton {
                                objectName: "thread.snoozeDateSheet.confirm"
                                text: "Snooze"
                                onClicked: {
                                    dateSheet.close()
                                    header.controller.snoozeThread(picker.date.getTime() / 1000)
                                }
                            }
                        }
                    }
                }
            }
            ThreadActionButton {
                objectName: "thread.addToWorkspace"
                kind: "primary"
                title: "Track as Activity"
                symbol: "text.badge.checkmark"
                tip: header.hint("Track this thread as an activity with AI description and checklist", "convert_to_activity")
                onClicked: header.controller.trackThreadAsActivity()
            }
            Repeater {
                model: header.controller.standardActions
                delegate: ThreadActionButton {
                    required property var modelData
                    objectName: "thread.standardAction." + modelData.id
                    title: modelData.label
                    symbol: modelData.icon
                    iconSVG: modelData.logoSvg
                    tip: modelData.label
                    onClicked: header.controller.openStandardAction(modelData.id)
                }
            }
        }
        ThreadActionButton {
            id: deleteButton
            objectName: "thread.delete"
            x: parent.width - width
            kind: "destructive"
            title: "Delete"
            symbol: "trash"
            tip: "Delete thread"
            onClicked: header.controller.deleteThread()
        }
    }
}
