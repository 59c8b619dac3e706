import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Templates as T
import Corvanta.Ui
import Corvanta.Outbox
import Corvanta.Compose.Window

// The compose window: title and sending account, the To, Cc and Bcc rows with their
// suggestions, the subject, the plain-text body, the attachment chips and the footer with
// attach, Save Draft, Send and the schedule menu. Every field writes to the controller, which
// decides what may be sent and when the window closes.
Rectangle {
    id: view
    objectName: "compose.window"
    required property ComposeWindowController controller
    implicitWidth: 550
    implicitHeight: 450
    color: Theme.appBackground

    Component.onCompleted: controller.appear()
    Component.onDestruction: controller.disappear()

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
            implicitWidth: 260
            implicitHeight: 30
            radius: 6
            color: menuItem.highlighted ? Theme.subtleFill : "transparent"
        }
    }

    component Divider: Rectangle {
        property real indent: 0
        x: indent
        width: parent ? parent.width - indent : 0
        height: 1
        color: Theme.border
    }

    Column {
        id: top
        width: parent.width
        spacing: 0
        // Title, sending account and the threading warning; Cc/Bcc and close on the right.
        Item {
            width: parent.width
            height: header.implicitHeight + 24
            Column {
                id: header
                x: 12
                y: 12
                width: parent.width - 24 - buttons.width - 12
                spacing: 4
                Text {
                    objectName: "compose.title"
                    text: view.controller.title
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "compose.noAccount"
                    visible: view.controller.channelOptions.length === 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "No sending account connected — connect one to send."
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
                Column {
                    visible: view.controller.channelOptions.length > 0
                    width: parent.width
                    spacing: 3
                    Row {
                        spacing: 4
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
                            objectName: "compose.from"
                            anchors.verticalCenter: parent.verticalCenter
                            style: "field"
                            width: Math.min(300, accountLabel.advanceWidth + 62)
                            TextMetrics {
                                id: accountLabel
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.footnote
                                text: accountPicker.selectedOption !== null
                                      ? accountPicker.selectedOption.label
                                      : accountPicker.placeholder
                            }
                            placeholder: "Choose…"
                            options: view.controller.channelOptions
                            selection: view.controller.selectedChannelId
                            onActivated: (value) => view.controller.selectedChannelId = value
                        }
                    }
                    Row {
                        objectName: "compose.threadingWarning"
                        visible: view.controller.threadingWarning !== ""
                        width: parent.width
                        spacing: 4
                        SymbolIcon {
                            name: "exclamationmark.triangle.fill"
                            width: Theme.caption2
                            height: Theme.caption2
                            color: "#FF9500"
                        }
                        Text {
                            width: parent.width - Theme.caption2 - 4
                            wrapMode: Text.Wrap
                            text: view.controller.threadingWarning
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption2
                            color: "#FF9500"
                        }
                    }
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 12
                spacing: 8
                PressableButton {
                    objectName: "compose.ccBccToggle"
                    visible: view.controller.isEmailChannel
                    anchors.verticalCenter: parent.verticalCenter
                    hasBackground: false
                    padding: 2
                    text: view.controller.showCcBcc ? "Hide Cc/Bcc" : "Cc/Bcc"
                    font.pixelSize: Theme.caption
                    onClicked: view.controller.toggleCcBcc()
                }
                Rectangle {
                    objectName: "compose.close"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Discard draft"
                    Accessible.focusable: true
                    Accessible.onPressAction: view.controller.requestClose()
                    width: 26
                    height: 26
                    radius: 13
                    color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g,
                                   Theme.textSecondary.b, closeArea.containsMouse ? 0.18 : 0.1)
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "xmark"
                        width: 12
                        height: 12
                        color: Theme.textSecondary
                    }
                    ToolTipArea { text: "Discard draft" }
                    MouseArea {
                        id: closeArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: view.controller.requestClose()
                    }
                }
            }
        }
        Divider {}
        // The address block: only for a mail account. To over Cc over Bcc, so a list hanging
        // below a row covers the rows beneath it.
        Rectangle {
            width: parent.width
            height: addresses.implicitHeight
            visible: view.controller.isEmailChannel
            z: 10
            color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g, Theme.textSecondary.b,
                           0.03)
            Column {
                id: addresses
                width: parent.width
                spacing: 0
                RecipientAutocompleteField {
                    objectName: "compose.to"
                    z: 3
                    model: view.controller.toField
                }
                // Cc and Bcc open and close over 0.2 s (at once under reduced motion); the
                // block clips only while it moves, so a suggestion list can hang below it.
                Item {
                    id: ccBlock
                    z: 2
                    width: parent.width
                    height: view.controller.showCcBcc ? ccRows.implicitHeight : 0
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
                        RecipientAutocompleteField {
                            objectName: "compose.cc"
                            z: 2
                            model: view.controller.ccField
                        }
                        Divider { indent: 50 }
                        RecipientAutocompleteField {
                            objectName: "compose.bcc"
                            z: 1
                            model: view.controller.bccField
                        }
                    }
                }
                Divider { indent: 50 }
                Item {
                    width: parent.width
                    implicitHeight: Math.max(subject.implicitHeight, 20) + 16
                    Text {
                        x: 12
                        width: 50
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignRight
                        text: "Subject:"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        color: Theme.textSecondary
                    }
                    TextField {
                        id: subject
                        objectName: "compose.subject"
                        Accessible.name: "Subject"
                        x: 70
                        width: parent.width - 82
                        anchors.verticalCenter: parent.verticalCenter
                        background: null
                        padding: 0
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.subheadline
                        color: Theme.textPrimary
                        text: view.controller.subject
                        onTextEdited: view.controller.subject = text
                    }
                }
            }
        }
        Divider { visible: view.controller.isEmailChannel }
    }

    // The body takes what the header, the chips and the footer leave.
    ScrollView {
        id: bodyScroll
        anchors.top: top.bottom
        anchors.bottom: bottom.top
        width: parent.width
        TextArea {
            id: body
            objectName: "compose.body"
            Accessible.name: "Message"
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            padding: 12
            background: null
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.textPrimary
            text: view.controller.bodyText
            onTextChanged: if (text !== view.controller.bodyText) view.controller.bodyText = text
        }
    }

    Column {
        id: bottom
        anchors.bottom: parent.bottom
        width: parent.width
        spacing: 0
        Divider { visible: view.controller.attachments.length > 0 }
        // The attachment chips, one per file in the order added.
        Flickable {
            objectName: "compose.attachments"
            visible: view.controller.attachments.length > 0
            width: parent.width
            height: visible ? chips.height + 16 : 0
            contentWidth: chips.width + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Row {
                id: chips
                x: 12
                y: 8
                spacing: 8
                Repeater {
                    model: view.controller.attachments
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        required property int index
                        objectName: "compose.attachment." + index
                        width: chipRow.implicitWidth + 16
                        height: chipRow.implicitHeight + 12
                        radius: 6
                        color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g,
                                       Theme.textSecondary.b, 0.08)
                        Row {
                            id: chipRow
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            SymbolIcon {
                                objectName: "compose.attachment.symbol"
                                anchors.verticalCenter: parent.verticalCenter
                                name: chip.modelData.symbol
                                width: Theme.caption + 2
                                height: Theme.caption + 2
                                color: Theme.accent
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 1
                                Text {
                                    width: Math.min(implicitWidth, 220)
                                    elide: Text.ElideMiddle
                                    maximumLineCount: 1
                                    text: chip.modelData.filename
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption
                                    font.weight: Font.Medium
                                    color: Theme.textPrimary
                                }
                                Text {
                                    text: chip.modelData.size
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption2
                                    color: Theme.textSecondary
                                }
                            }
                            SymbolIcon {
                                objectName: "compose.attachment.remove"
                                Accessible.role: Accessible.Button
                                Accessible.name: "Remove attachment"
                                Accessible.focusable: true
                                Accessible.onPressAction: view.controller.removeAttachment(chip.modelData.id)
                                anchors.verticalCenter: parent.verticalCenter
                                name: "xmark.circle.fill"
                                width: Theme.caption + 2
                                height: Theme.caption + 2
                                color: Theme.textSecondary
                                ToolTipArea { text: "Remove attachment" }
                                MouseArea {
                                    anchors.fill: parent
                                    anchors.margins: -3
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: view.controller.removeAttachment(chip.modelData.id)
                                }
                            }
                        }
                    }
                }
            }
        }
        Divider {}
        // The footer: attach, Save Draft, Send and the schedule menu.
        Item {
            width: parent.width
            height: 52
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                PressableButton {
                    id: attach
                    objectName: "compose.attach"
                    Accessible.name: "Attach file"
                    hasBackground: false
                    foreground: Theme.textSecondary
                    text: view.controller.attachments.length > 0
                          ? String(view.controller.attachments.length) : ""
                    font.pixelSize: Theme.caption
                    leftPadding: Theme.subheadline + 8
                    SymbolIcon {
                        x: 4
                        anchors.verticalCenter: parent.verticalCenter
                        name: "paperclip"
                        width: Theme.subheadline
                        height: Theme.subheadline
                        color: Theme.textSecondary
                    }
                    ToolTip.visible: hovered
                    ToolTip.text: "Attach file"
                    onClicked: filePicker.open()
                }
            }
            // Why the last send or save did not go through (the app's toast is under the sheet).
            Text {
                objectName: "compose.errorNotice"
                visible: text.length > 0
                anchors.left: parent.left
                anchors.leftMargin: attach.x + attach.width + 28
                anchors.right: footerButtons.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: view.controller.errorNotice
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 2
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.danger
            }
            Row {
                id: footerButtons
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                PressableButton {
                    objectName: "compose.saveDraft"
                    visible: !view.controller.editingScheduledSend
                    anchors.verticalCenter: parent.verticalCenter
                    hasBackground: false
                    foreground: Theme.textSecondary
                    text: "Save Draft"
                    font.pixelSize: Theme.footnote
                    font.weight: Font.Medium
                    onClicked: view.controller.saveDraft()
                }
                Row {
                    spacing: 6
                    PressableButton {
                        objectName: "compose.send"
                        enabled: view.controller.canSend
                        dimsWhenDisabled: false
                        fill: view.controller.canSend ? Theme.accent : Theme.textSecondary
                        leftPadding: 16 + Theme.caption + 6
                        rightPadding: 16
                        text: view.controller.editingScheduledSend ? "Update" : "Send"
                        font.pixelSize: Theme.footnote
                        font.weight: Font.DemiBold
                        SymbolIcon {
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            name: "paperplane.fill"
                            width: Theme.caption
                            height: Theme.caption
                            color: "white"
                        }
                        ToolTip.visible: hovered
                        ToolTip.text: "Send (Ctrl+Return)"
                        onClicked: view.controller.sendNow()
                    }
                    PressableButton {
                        id: scheduleButton
                        objectName: "compose.schedule"
                        Accessible.name: "Schedule send"
                        enabled: view.controller.canSend
                        dimsWhenDisabled: false
                        fill: view.controller.canSend ? Theme.accent : Theme.textSecondary
                        leftPadding: 12
                        rightPadding: 12
                        implicitWidth: Theme.caption + 24
                        text: ""
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: "clock"
                            width: Theme.caption
                            height: Theme.caption
                            color: "white"
                        }
                        ToolTip.visible: hovered
                        ToolTip.text: "Schedule send"
                        onClicked: scheduleMenu.popup(scheduleButton, 0, scheduleButton.height + 4)
                    }
                }
            }
        }
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: view.controller.canSend
        onActivated: view.controller.sendNow()
    }

    // The presets, read anew each time the menu opens, then the custom date.
    Menu {
        id: scheduleMenu
        objectName: "compose.scheduleMenu"
        padding: 4
        background: Rectangle {
            implicitWidth: 268
            color: Theme.cardBackground
            border.width: 1
            border.color: Theme.border
            radius: 8
        }
        onAboutToShow: presets.model = view.controller.scheduleOptions()
        Instantiator {
            id: presets
            model: []
            delegate: ThemedMenuItem {
                required property var modelData
                objectName: "compose.schedulePreset." + modelData.label
                text: modelData.text
                onTriggered: view.controller.sendAt(modelData.date)
            }
            onObjectAdded: (index, object) => scheduleMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => scheduleMenu.removeItem(object)
        }
        MenuSeparator {
            contentItem: Rectangle { implicitHeight: 1; color: Theme.border }
        }
        ThemedMenuItem {
            objectName: "compose.schedulePick"
            text: "Pick date & time…"
            onTriggered: view.controller.pickDateAndTime()
        }
    }

    // The custom date sheet; Escape cancels, Return schedules while the date is later than now.
    Popup {
        id: scheduleSheet
        objectName: "compose.scheduleSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        width: 340
        closePolicy: Popup.NoAutoClose
        visible: view.controller.showSchedulePicker
        background: Rectangle {
            color: Theme.cardBackground
            radius: 10
            border.width: 1
            border.color: Theme.border
        }
        contentItem: SchedulePickerPanel {
            picker: view.controller.schedulePicker
        }
    }

    FileDialog {
        id: filePicker
        title: "Select files to attach"
        fileMode: FileDialog.OpenFiles
        onAccepted: view.controller.attachFiles(selectedFiles)
    }

    // Asking before what was typed is thrown away.
    Dialog {
        id: discardAlert
        objectName: "compose.discardAlert"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        visible: view.controller.showDiscardAlert
        onClosed: view.controller.showDiscardAlert = false
        background: Rectangle {
            color: Theme.cardBackground
            radius: 10
            border.width: 1
            border.color: Theme.border
        }
        header: Text {
            objectName: "compose.discardAlert.title"
            padding: 12
            bottomPadding: 0
            text: view.controller.discardAlertTitle
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        contentItem: Text {
            wrapMode: Text.Wrap
            text: view.controller.editingScheduledSend
                  ? "The scheduled message will remain unchanged and send at its original time."
                  : "Are you sure you want to discard this message?"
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
                objectName: "compose.discard"
                text: view.controller.editingScheduledSend ? "Stop Editing" : "Discard"
                fill: Theme.danger
                onClicked: view.controller.confirmDiscard()
            }
            PressableButton {
                objectName: "compose.discardCancel"
                text: "Cancel"
                hasBackground: false
                onClicked: view.controller.showDiscardAlert = false
            }
        }
    }
}
