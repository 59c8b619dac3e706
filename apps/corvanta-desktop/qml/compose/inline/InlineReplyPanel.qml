import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Corvanta.Ui
import Corvanta.Outbox as Outbox
import Corvanta.Compose.Inline

// The reply, reply-all or forward panel under a conversation. Every field writes to the
// controller, which decides what may be sent; the body reports each change back so that a
// streamed draft stops at the user's first edit.
Rectangle {
    id: panel
    objectName: "inlineReply.panel"
    required property InlineReplyController controller
    implicitHeight: column.implicitHeight
    color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g, Theme.textSecondary.b, 0.04)

    Component.onCompleted: controller.appear()
    Component.onDestruction: controller.disappear()

    Connections {
        target: panel.controller
        function onFocusBodyRequested() { body.forceActiveFocus() }
    }

    component Divider: Rectangle {
        property real indent: 0
        x: indent
        width: parent ? parent.width - indent : 0
        height: 1
        color: Theme.border
    }

    component FieldRow: Item {
        id: row
        property string label
        property alias text: field.text
        property alias field: field
        signal edited(string text)
        width: parent ? parent.width : 0
        implicitHeight: Math.max(field.implicitHeight, 20) + 16
        Text {
            x: 12
            width: 50
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            text: row.label
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
        TextField {
            id: field
            x: 70
            width: row.width - 82
            anchors.verticalCenter: parent.verticalCenter
            background: null
            padding: 0
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.textPrimary
            // Read as the label beside it ("To", "Subject").
            Accessible.name: row.label.replace(/:$/, "")
            onTextEdited: row.edited(text)
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 0
        Divider {}
        // The header: mode, sending account, Cc/Bcc, close; the threading warning under it.
        Column {
            width: parent.width
            spacing: 3
            topPadding: 8
            bottomPadding: 8
            Item {
                x: 12
                width: parent.width - 24
                height: Math.max(accountPicker.implicitHeight, 24)
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: panel.controller.modeSymbol
                        width: Theme.footnote; height: Theme.footnote
                        color: Theme.accent
                    }
                    Text {
                        objectName: "inlineReply.title"
                        anchors.verticalCenter: parent.verticalCenter
                        text: panel.controller.modeTitle
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "From:"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textSecondary
                    }
                    AppDropdown {
                        id: accountPicker
                        objectName: "inlineReply.account"
                        anchors.verticalCenter: parent.verticalCenter
                        style: "field"
                        // Sized to the shown label (the dropdown takes its width from outside).
                        width: Math.min(280, accountLabel.advanceWidth + 62)
                        TextMetrics {
                            id: accountLabel
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.footnote
                            text: accountPicker.selectedOption !== null
                                  ? accountPicker.selectedOption.label : accountPicker.placeholder
                        }
                        placeholder: "Choose…"
                        options: panel.controller.channelOptions
                        selection: panel.controller.selectedChannelId
                        onActivated: (value) => panel.controller.selectedChannelId = value
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    PressableButton {
                        objectName: "inlineReply.ccToggle"
                        visible: panel.controller.isEmailChannel
                        anchors.verticalCenter: parent.verticalCenter
                        hasBackground: false
                        padding: 2
                        text: panel.controller.showCcBcc ? "Hide Cc/Bcc" : "Cc/Bcc"
                        font.pixelSize: Theme.caption
                        onClicked: panel.controller.toggleCcBcc()
                    }
                    Rectangle {
                        id: closeButton
                        objectName: "inlineReply.close"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Theme.caption + 8; height: width
                        radius: width / 2
                        color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g,
                                       Theme.textSecondary.b, 0.10)
                        Accessible.role: Accessible.Button
                        Accessible.name: "Discard reply"
                        ToolTipArea { text: "Discard reply" }
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: "xmark"
                            width: Theme.caption - 2; height: width
                            color: Theme.textSecondary
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: panel.controller.requestClose()
                        }
                    }
                }
            }
            Row {
                objectName: "inlineReply.warning"
                visible: panel.controller.threadingWarning !== ""
                x: 28
                width: parent.width - 40
                spacing: 4
                SymbolIcon {
                    name: "exclamationmark.triangle.fill"
                    width: Theme.caption2; height: Theme.caption2
                    color: "#ff9500"
                }
                Text {
                    width: parent.width - Theme.caption2 - 4
                    text: panel.controller.threadingWarning
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption2
                    color: "#ff9500"
                }
            }
        }
        // The fields: To (Cc, Bcc) and the subject only on a mail account.
        Column {
            width: parent.width
            spacing: 0
            Divider { visible: panel.controller.isEmailChannel }
            FieldRow {
                objectName: "inlineReply.to"
                visible: panel.controller.isEmailChannel
                label: "To:"
                text: panel.controller.recipients
                onEdited: (t) => panel.controller.recipients = t
            }
            // Cc and Bcc open and close over 0.2 s (at once under reduced motion), clipped
            // while they move.
            Item {
                width: parent.width
                height: panel.controller.isEmailChannel && panel.controller.showCcBcc
                        ? ccRows.implicitHeight : 0
                visible: height > 0
                clip: ccMotion.running
                Behavior on height {
                    enabled: !Theme.reduceMotion
                    NumberAnimation {
                        id: ccMotion
                        duration: 200
                        easing.type: Easing.InOutQuad
                    }
                }
                Column {
                    id: ccRows
                    width: parent.width
                    Divider { indent: 50 }
                    FieldRow {
                        objectName: "inlineReply.cc"
                        label: "Cc:"
                        text: panel.controller.ccRecipients
                        onEdited: (t) => panel.controller.ccRecipients = t
                    }
                    Divider { indent: 50 }
                    FieldRow {
                        objectName: "inlineReply.bcc"
                        label: "Bcc:"
                        text: panel.controller.bccRecipients
                        onEdited: (t) => panel.controller.bccRecipients = t
                    }
                }
            }
            Divider { visible: panel.controller.isEmailChannel }
            FieldRow {
                objectName: "inlineReply.subject"
                visible: panel.controller.isEmailChannel
                label: "Subject:"
                text: panel.controller.subject
                onEdited: (t) => panel.controller.subject = t
            }
            Divider {}
        }
        // The body, 120 to 220 high.
        Rectangle {
            width: parent.width
            height: Math.min(220, Math.max(120, body.implicitHeight + 24))
            color: Theme.cardBackground
            ScrollView {
                id: bodyScroll
                anchors.fill: parent
                anchors.margins: 12
                contentWidth: availableWidth
                TextArea {
                    id: body
                    width: bodyScroll.availableWidth
                    objectName: "inlineReply.body"
                    text: panel.controller.bodyText
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    background: null
                    padding: 0
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    color: Theme.textPrimary
                    Accessible.name: "Message"
                    // Every change goes back, also the echo of the controller's own text,
                    // which the controller tells apart from an edit.
                    onTextChanged: panel.controller.bodyEdited(text)
                }
            }
        }
        // The footer: where the draft stands, Cancel, Send and the schedule menu.
        Item {
            width: parent.width
            height: sendButton.implicitHeight + 16
            Text {
                objectName: "inlineReply.draftState"
                visible: text.length > 0
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width / 2
                text: panel.controller.draftState
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                PressableButton {
                    objectName: "inlineReply.cancel"
                    anchors.verticalCenter: parent.verticalCenter
                    hasBackground: false
                    foreground: Theme.textSecondary
                    text: "Cancel"
                    font.pixelSize: Theme.footnote
                    font.weight: Font.Medium
                    onClicked: panel.controller.requestClose()
                }
                Row {
                    spacing: 6
                    anchors.verticalCenter: parent.verticalCenter
                    PressableButton {
                        id: sendButton
                        objectName: "inlineReply.send"
                        enabled: panel.controller.canSend
                        dimsWhenDisabled: false
                        fill: panel.controller.canSend ? Theme.accent : Theme.textSecondary
                        text: "Send"
                        contentItem: Row {
                            spacing: 6
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "paperplane.fill"
                                width: Theme.caption; height: Theme.caption
                                color: "white"
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: sendButton.text
                                textFormat: Text.PlainText
                                font: sendButton.font
                                color: "white"
                            }
                        }
                        leftPadding: 16; rightPadding: 16; topPadding: 8; bottomPadding: 8
                        font.pixelSize: Theme.footnote
                        font.weight: Font.DemiBold
                        ToolTipArea { text: "Send (" + Ui.shortcutText("⌘↩") + ")" }
                        onClicked: panel.controller.send()
                    }
                    PressableButton {
                        id: scheduleButton
                        objectName: "inlineReply.schedule"
                        Accessible.name: "Schedule send"
                        enabled: panel.controller.canSend
                        dimsWhenDisabled: false
                        fill: panel.controller.canSend ? Theme.accent : Theme.textSecondary
                        contentItem: SymbolIcon {
                            name: "clock"
                            implicitWidth: Theme.caption; implicitHeight: Theme.caption
                            color: "white"
                        }
                        leftPadding: 12; rightPadding: 12; topPadding: 8; bottomPadding: 8
                        height: sendButton.height
                        onClicked: scheduleMenu.popup(scheduleButton, scheduleButton.width - scheduleMenu.implicitWidth,
                                                     scheduleButton.height + 4)
                        Outbox.ScheduleSendMenu {
                            id: scheduleMenu
                            objectName: "inlineReply.scheduleMenu"
                            picker: panel.controller.schedulePicker
                        }
                    }
                }
            }
        }
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: panel.controller.canSend
        onActivated: panel.controller.send()
    }

    // Asking before a written reply is thrown away.
    Dialog {
        id: discardAlert
        objectName: "inlineReply.discardAlert"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        visible: panel.controller.showDiscardAlert
        onClosed: panel.controller.showDiscardAlert = false
        background: Rectangle {
            color: Theme.cardBackground
            radius: 10
            border.width: 1
            border.color: Theme.border
        }
        header: Text {
            padding: 12
            bottomPadding: 0
            text: "Discard Draft?"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        contentItem: Text {
            text: "Are you sure you want to discard this message?"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textPrimary
        }
        footer: Row {
            spacing: 8
            padding: 12
            layoutDirection: Qt.RightToLeft
            PressableButton {
                objectName: "inlineReply.discard"
                text: "Discard"
                fill: Theme.danger
                onClicked: panel.controller.discard()
            }
            PressableButton {
                text: "Cancel"
                hasBackground: false
                onClicked: panel.controller.showDiscardAlert = false
            }
        }
    }

    // The custom schedule sheet: the shared schedule panel; Return schedules, Escape cancels.
    Dialog {
        id: scheduleSheet
        objectName: "inlineReply.scheduleSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 340
        padding: 0
        modal: true
        visible: panel.controller.schedulePicker.showSchedulePicker
        closePolicy: Popup.CloseOnPressOutside
        onClosed: if (panel.controller.schedulePicker.showSchedulePicker)
                      panel.controller.schedulePicker.cancel()
        onOpened: schedulePanel.forceActiveFocus()
        background: Rectangle {
            color: Theme.cardBackground
            radius: 10
            border.width: 1
            border.color: Theme.border
        }
        contentItem: Outbox.SchedulePickerPanel {
            id: schedulePanel
            picker: panel.controller.schedulePicker
        }
    }
}
