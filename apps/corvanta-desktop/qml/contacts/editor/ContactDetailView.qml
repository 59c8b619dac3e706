// The contact detail editor: header (avatar, name fields, favourite), actions, the field
// sections, the linked channels, the notes and the cross-linked messages and events. Every
// value is the controller's working copy; the controller commits on Return, on each focus
// move and on each date change. All contact text is shown as plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.ContactEditor

ScrollView {
    id: view
    property ContactEditor editor
    signal addNoteRequested()
    signal deleteRequested()
    clip: true
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    component ActionButton: PressableButton {
        id: actionButton
        property string symbol: ""
        property color tint: Theme.accent
        property string help: ""
        font.pixelSize: Theme.subheadline
        font.weight: Font.Medium
        padding: 10
        leftPadding: 16
        rightPadding: 16
        ToolTipArea { text: parent.help }
        contentItem: Row {
            spacing: 6
            opacity: parent.enabled ? 1 : 0.5
            SymbolIcon {
                visible: actionButton.symbol.length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: Theme.subheadline
                height: width
                name: actionButton.symbol
                color: actionButton.foreground
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: actionButton.text
                textFormat: Text.PlainText
                font: actionButton.font
                color: actionButton.foreground
            }
        }
    }

    component CrossLinkHeader: RowLayout {
        property string symbol
        property string title
        property int count
        spacing: 6
        SymbolIcon {
            Layout.preferredWidth: Theme.subheadline
            Layout.preferredHeight: Theme.subheadline
            name: parent.symbol
            color: Theme.textTertiary
        }
        Text {
            text: parent.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            color: Theme.textPrimary
        }
        Text {
            text: String(parent.count)
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textTertiary
        }
    }

    Item {
        implicitWidth: view.availableWidth
        implicitHeight: column.implicitHeight + 48
    ColumnLayout {
        id: column
        width: view.availableWidth - 48
        x: 24
        y: 24
        spacing: 24

        // ---- header
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                objectName: "contact.detail.avatar"
                Layout.alignment: Qt.AlignHCenter
                width: 80
                height: 80
                radius: 40
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
                Text {
                    anchors.centerIn: parent
                    text: view.editor.initials
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.largeTitle
                    font.weight: Font.DemiBold
                    color: Theme.accent
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ContactTextRow { editor: view.editor; field: "firstName"; label: "First name"; isName: true; Layout.fillWidth: true }
                ContactTextRow { editor: view.editor; field: "lastName"; label: "Last name"; isName: true; Layout.fillWidth: true }
                PressableButton {
                    id: favourite
                    objectName: "contact.detail.favorite"
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    padding: 0
                    leftPadding: 0
                    rightPadding: 0
                    cornerRadius: 16
                    fill: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.18)
                    text: view.editor.isFavorite ? "\u2605" : "\u2606"
                    foreground: view.editor.isFavorite ? "#FFCC00" : Theme.textSecondary
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    ToolTipArea { text: view.editor.isFavorite ? "Remove from favorites" : "Add to favorites" }
                    onClicked: view.editor.toggleFavorite()
                }
            }
        }

        // ---- actions
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ActionButton {
                objectName: "contact.detail.sendEmail"
                text: "Send email"
                symbol: "envelope.fill"
                enabled: view.editor.primaryEmail.length > 0
                help: enabled ? "Compose a message to this contact" : "Add an email address to send a message"
                onClicked: view.editor.sendEmail()
            }
            ActionButton {
                objectName: "contact.detail.newActivity"
                text: "New activity"
                symbol: "plus"
                fill: Theme.subtleFill
                foreground: Theme.textPrimary
                help: "Create a task linked to this contact"
                onClicked: view.editor.createFollowUpTask()
            }
            Item { Layout.fillWidth: true }
            ActionButton {
                objectName: "contacts.detail.delete"
                text: "Delete"
                symbol: "trash"
                fill: Theme.danger
                help: "Permanently delete this contact"
                onClicked: view.deleteRequested()
            }
        }

        // ---- field sections
        ContactSection {
            Layout.fillWidth: true
            title: "Name"
            ContactTextRow { editor: view.editor; field: "title"; label: "Title"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "middleName"; label: "Middle name"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "nickname"; label: "Nickname"; Layout.fillWidth: true }
        }
        ContactSection {
            Layout.fillWidth: true
            title: "Work"
            ContactTextRow { editor: view.editor; field: "company"; label: "Company"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "department"; label: "Department"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "jobTitle"; label: "Job title"; Layout.fillWidth: true }
        }
        ContactSection {
            Layout.fillWidth: true
            title: "Contact Information"
            ContactTextRow { editor: view.editor; field: "email"; label: "Email"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "emailSecondary"; label: "Secondary email"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "phoneMobile"; label: "Mobile"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "phoneWork"; label: "Work phone"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "phoneHome"; label: "Home phone"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "phone"; label: "Phone"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "fax"; label: "Fax"; Layout.fillWidth: true }
            RowLayout {
                objectName: "contact.detail.validationHint"
                visible: view.editor.showsValidationHint
                Layout.fillWidth: true
                spacing: 6
                SymbolIcon {
                    Layout.preferredWidth: Theme.caption
                    Layout.preferredHeight: Theme.caption
                    name: "exclamationmark.triangle"
                    color: Theme.danger
                }
                Text {
                    Layout.fillWidth: true
                    text: "Some email or phone values look invalid and won't be saved until fixed."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.danger
                }
            }
        }
        ContactSection {
            Layout.fillWidth: true
            title: "Address"
            ContactTextRow { editor: view.editor; field: "addressStreet"; label: "Street"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "addressCity"; label: "City"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "addressState"; label: "State"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "addressZip"; label: "ZIP"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "addressCountry"; label: "Country"; Layout.fillWidth: true }
        }
        ContactSection {
            Layout.fillWidth: true
            title: "Web & Social"
            ContactTextRow { editor: view.editor; field: "website"; label: "Website"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "linkedIn"; label: "LinkedIn"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "twitter"; label: "Twitter"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "facebook"; label: "Facebook"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "instagram"; label: "Instagram"; Layout.fillWidth: true }
        }
        ContactSection {
            Layout.fillWidth: true
            title: "Dates"
            ContactDateRow { editor: view.editor; field: "birthday"; label: "Birthday"; Layout.fillWidth: true }
            ContactDateRow { editor: view.editor; field: "anniversary"; label: "Anniversary"; Layout.fillWidth: true }
            ContactDateRow { editor: view.editor; field: "nextFollowUp"; label: "Next follow-up"; Layout.fillWidth: true }
        }
        ContactSection {
            Layout.fillWidth: true
            title: "Organize"
            ContactTextRow { editor: view.editor; field: "relationship"; label: "Relationship"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "contactFrequency"; label: "Contact frequency"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "referredBy"; label: "Referred by"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "tags"; label: "Tags"; Layout.fillWidth: true }
            ContactTextRow { editor: view.editor; field: "groups"; label: "Groups"; Layout.fillWidth: true }
        }
        ContactSection {
            Layout.fillWidth: true
            title: "Notes"
            TextArea {
                id: notesEditor
                objectName: "contact.detail.notesEditor"
                Accessible.name: "Notes"
                Layout.fillWidth: true
                Layout.minimumHeight: 100
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: { view.editor.revision; return view.editor.fieldText("notes") }
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textPrimary
                selectionColor: Theme.accent
                padding: 6
                background: Rectangle {
                    radius: 6
                    color: Theme.cardBackground
                    border.width: notesEditor.activeFocus ? 1.5 : 1
                    border.color: notesEditor.activeFocus ? Theme.accent : Theme.fieldBorder
                }
                onTextChanged: if (activeFocus) view.editor.setFieldText("notes", text)
                onActiveFocusChanged: {
                    if (activeFocus)
                        view.editor.focusedField = "notes"
                    else if (view.editor.focusedField === "notes")
                        view.editor.focusedField = ""
                }
            }
        }

        // ---- linked channels
        // The links, notes and linked messages and events stack in Columns, not in layouts of
        // their own: they are made anew whenever the contact is read again, and a Qt 6.4 layout
        // asked for its size by a resize before it has let go of the old rows reads a freed one.
        ColumnLayout {
            objectName: "contact.detail.syncedFrom"
            visible: view.editor.links.length > 0
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "Synced From"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.textPrimary
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: linkRows.implicitHeight + 24
                radius: 8
                color: Theme.cardBackground
                Column {
                    id: linkRows
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    Repeater {
                        model: view.editor.links
                        delegate: RowLayout {
                            id: linkRow
                            required property var modelData
                            width: linkRows.width
                            SymbolIcon {
                                Layout.preferredWidth: Theme.caption
                                Layout.preferredHeight: Theme.caption
                                name: "link"
                                color: Theme.accent
                            }
                            TextEdit {
                                Layout.fillWidth: true
                                text: linkRow.modelData.externalId
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textPrimary
                            }
                            Rectangle {
                                visible: linkRow.modelData.isPrimary
                                implicitWidth: primaryText.implicitWidth + 16
                                implicitHeight: primaryText.implicitHeight + 4
                                radius: 4
                                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2)
                                Text {
                                    id: primaryText
                                    anchors.centerIn: parent
                                    text: "Primary"
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption2
                                    color: Theme.accent
                                }
                            }
                        }
                    }
                }
            }
        }

        // ---- notes
        ColumnLayout {
            id: notesSection
            objectName: "contact.detail.notes"
            Layout.fillWidth: true
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: "Activity Notes"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textPrimary
                }
                Item { Layout.fillWidth: true }
                PressableButton {
                    objectName: "contact.detail.addNote"
                    text: "+  Add note"
                    hasBackground: false
                    onClicked: view.addNoteRequested()
                }
            }
            Rectangle {
                visible: view.editor.notes.length === 0
                Layout.fillWidth: true
                implicitHeight: noNotes.implicitHeight + 24
                radius: 8
                color: Theme.cardBackground
                Text {
                    id: noNotes
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: "No notes yet."
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    color: Theme.textSecondary
                }
            }
            Column {
                Layout.fillWidth: true
                visible: noteRepeater.count > 0
                spacing: 8
                Repeater {
                    id: noteRepeater
                    model: view.editor.notes
                    delegate: Rectangle {
                        id: noteCard
                        required property var modelData
                        objectName: "contact.note." + modelData.id
                        width: notesSection.width
                        implicitHeight: noteColumn.implicitHeight + 24
                        radius: 8
                        color: Theme.cardBackground
                        ColumnLayout {
                            id: noteColumn
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 4
                            Text {
                                visible: noteCard.modelData.hasTitle
                                Layout.fillWidth: true
                                text: noteCard.modelData.title
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.callout
                                font.weight: Font.Medium
                                color: Theme.textPrimary
                            }
                            Text {
                                objectName: "contact.note.content"
                                Layout.fillWidth: true
                                text: noteCard.modelData.content
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.subheadline
                                color: Theme.textPrimary
                            }
                            Text {
                                text: noteCard.modelData.date
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textSecondary
                            }
                        }
                    }
                }
            }
        }

        // ---- cross-linked messages
        ColumnLayout {
            objectName: "contact.detail.messages"
            visible: view.editor.crossLinkMessages.length > 0
            Layout.fillWidth: true
            spacing: 12
            CrossLinkHeader { symbol: "envelope"; title: "Messages"; count: view.editor.crossLinkMessages.length }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: messageRows.implicitHeight
                radius: 8
                color: Theme.cardBackground
                clip: true
                Column {
                    id: messageRows
                    width: parent.width
                    spacing: 0
                    Repeater {
                        model: view.editor.crossLinkMessages
                        delegate: ColumnLayout {
                            id: messageEntry
                            required property var modelData
                            required property int index
                            width: messageRows.width
                            spacing: 0
                            ItemDelegate {
                                Accessible.onPressAction: if (enabled) clicked()
                                objectName: "contact.message." + messageEntry.modelData.id
                                Accessible.name: messageEntry.modelData.title
                                Layout.fillWidth: true
                                padding: 0
                                background: Item {}
                                onClicked: view.editor.openMessage(modelData.id)
                                contentItem: RowLayout {
                                    spacing: 8
                                    SymbolIcon {
                                        Layout.leftMargin: 12
                                        Layout.topMargin: 8
                                        Layout.alignment: Qt.AlignTop
                                        Layout.preferredWidth: Theme.subheadline
                                        Layout.preferredHeight: Theme.subheadline
                                        name: messageEntry.modelData.isRead ? "envelope" : "envelope.fill"
                                        color: messageEntry.modelData.isRead ? Theme.textTertiary : Theme.accent
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        Layout.topMargin: 8
                                        Layout.bottomMargin: 8
                                        spacing: 2
                                        Text {
                                            objectName: "contact.message.title"
                                            Layout.fillWidth: true
                                            text: messageEntry.modelData.title
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.subheadline
                                            font.weight: messageEntry.modelData.isRead ? Font.Normal : Font.DemiBold
                                            color: Theme.textPrimary
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: messageEntry.modelData.preview
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.caption
                                            color: Theme.textTertiary
                                        }
                                    }
                                    Text {
                                        Layout.rightMargin: 12
                                        Layout.alignment: Qt.AlignTop
                                        Layout.topMargin: 8
                                        text: messageEntry.modelData.when
                                        textFormat: Text.PlainText
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.caption
                                        color: Theme.textTertiary
                                    }
                                }
                            }
                            Rectangle {
                                visible: messageEntry.index < view.editor.crossLinkMessages.length - 1
                                Layout.fillWidth: true
                                Layout.leftMargin: 40
                                implicitHeight: 1
                                color: Theme.fieldBorder
                            }
                        }
                    }
                }
            }
        }

        // ---- cross-linked events
        ColumnLayout {
            objectName: "contact.detail.events"
            visible: view.editor.crossLinkActivities.length > 0
            Layout.fillWidth: true
            spacing: 12
            CrossLinkHeader { symbol: "calendar"; title: "Events"; count: view.editor.crossLinkActivities.length }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: eventRows.implicitHeight
                radius: 8
                color: Theme.cardBackground
                clip: true
                Column {
                    id: eventRows
                    width: parent.width
                    spacing: 0
                    Repeater {
                        model: view.editor.crossLinkActivities
                        delegate: ColumnLayout {
                            id: activityEntry
                            required property var modelData
                            required property int index
                            width: eventRows.width
                            spacing: 0
                            ItemDelegate {
                                Accessible.onPressAction: if (enabled) clicked()
                                objectName: "contact.event." + activityEntry.modelData.id
                                Accessible.name: activityEntry.modelData.title
                                Layout.fillWidth: true
                                padding: 0
                                background: Item {}
                                onClicked: view.editor.openActivity(modelData.id)
                                contentItem: RowLayout {
                                    spacing: 8
                                    SymbolIcon {
                                        Layout.leftMargin: 12
                                        Layout.preferredWidth: Theme.subheadline
                                        Layout.preferredHeight: Theme.subheadline
                                        name: activityEntry.modelData.type === "event" ? "calendar"
                                            : modelData.type === "task" ? "checkmark.circle" : "bell"
                                        color: activityEntry.modelData.color
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        Layout.topMargin: 8
                                        Layout.bottomMargin: 8
                                        spacing: 2
                                        Text {
                                            Layout.fillWidth: true
                                            text: activityEntry.modelData.title
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.subheadline
                                            font.weight: Font.Medium
                                            color: Theme.textPrimary
                                        }
                                        Text {
                                            text: activityEntry.modelData.when
                                            textFormat: Text.PlainText
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.caption
                                            color: Theme.textTertiary
                                        }
                                    }
                                    SymbolIcon {
                                        Layout.rightMargin: 12
                                        Layout.preferredWidth: Theme.caption
                                        Layout.preferredHeight: Theme.caption
                                        name: "chevron.right"
                                        color: Theme.textTertiary
                                    }
                                }
                            }
                            Rectangle {
                                visible: activityEntry.index < view.editor.crossLinkActivities.length - 1
                                Layout.fillWidth: true
                                Layout.leftMargin: 40
                                implicitHeight: 1
                                color: Theme.fieldBorder
                            }
                        }
                    }
                }
            }
        }
        Item { implicitHeight: 24 }
    }
    }
}
