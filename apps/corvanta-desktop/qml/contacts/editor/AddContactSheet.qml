// The new-contact sheet's content over an AddContactSheetModel (`model`): where the contact
// goes, the form's sections, the messages under invalid email and phone values, Cancel and Add.
// Add is enabled only while the model can save; it hands the contact over and the sheet closes
// through `close` (a function the presenter gives). Every presentation starts empty.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.ContactEditor

Item {
    id: sheet
    property AddContactSheetModel model: AddContactSheetModel
    property var close: null
    implicitWidth: 460
    implicitHeight: 560
    Component.onCompleted: if (model) model.reset()

    function dismiss() {
        if (typeof close === "function")
            close()
    }

    Connections {
        target: sheet.model
        function onClosed() { sheet.dismiss() }
    }

    Rectangle { anchors.fill: parent; color: Theme.screenBackground }

    component FormSection: ColumnLayout {
        id: formSection
        property string title: ""
        default property alias rows: box.data
        Layout.fillWidth: true
        spacing: 6
        Text {
            visible: formSection.title.length > 0
            text: formSection.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: box.implicitHeight + 24
            radius: 8
            color: Theme.cardBackground
            ColumnLayout {
                id: box
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
            }
        }
    }

    component FormField: ColumnLayout {
        id: entry
        property string key: ""
        property string label: ""
        readonly property string error: { sheet.model.revision; return sheet.model.validationErrors[key] || "" }
        Layout.fillWidth: true
        spacing: 4
        AdaptiveTextField {
            objectName: "contact.add." + entry.key
            Layout.fillWidth: true
            placeholderText: entry.label
            font.pixelSize: Theme.subheadline
            text: { sheet.model.revision; return sheet.model.text(entry.key) }
            onTextEdited: sheet.model.setText(entry.key, text)
        }
        Text {
            objectName: "contact.add.error." + entry.key
            visible: entry.error.length > 0
            text: entry.error
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.danger
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            PressableButton {
                objectName: "contact.add.cancel"
                text: "Cancel"
                fill: Theme.subtleFill
                foreground: Theme.textPrimary
                onClicked: sheet.dismiss()
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "New Contact"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            PressableButton {
                objectName: "contact.add.save"
                text: "Add"
                enabled: { sheet.model.revision; return sheet.model.canSave }
                onClicked: sheet.model.save()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.fieldBorder }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            Item {
                implicitWidth: scroll.availableWidth
                implicitHeight: scrollColumn.implicitHeight + 32
            ColumnLayout {
                id: scrollColumn
                width: scroll.availableWidth - 32
                x: 16
                y: 16
                spacing: 16

                FormSection {
                    objectName: "contact.add.localNote"
                    visible: sheet.model.destinationMode === "local"
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        SymbolIcon {
                            Layout.preferredWidth: Theme.callout
                            Layout.preferredHeight: Theme.callout
                            name: "tray"
                            color: Theme.textSecondary
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "Saved to Corvanta. Connect a contacts account to sync new contacts."
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.callout
                            color: Theme.textSecondary
                        }
                    }
                }
                FormSection {
                    title: "Save to"
                    visible: sheet.model.destinationMode === "picker"
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            text: "Account"
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.subheadline
                            color: Theme.textPrimary
                        }
                        AppDropdown {
                            objectName: "contact.add.destination"
                            Layout.fillWidth: true
                            options: sheet.model.destinationOptions.map(o => ({ value: o.id, label: o.label }))
                            selection: sheet.model.selectedDestination
                            onActivated: value => sheet.model.pickDestination(value)
                        }
                    }
                }
                FormSection {
                    title: "Name"
                    FormField { key: "firstName"; label: "First name" }
                    FormField { key: "lastName"; label: "Last name" }
                    FormField { key: "middleName"; label: "Middle name" }
                    FormField { key: "nickname"; label: "Nickname" }
                    FormField { key: "namePrefix"; label: "Title (Dr., Ms., \u2026)" }
                }
                FormSection {
                    title: "Work"
                    FormField { key: "company"; label: "Company" }
                    FormField { key: "department"; label: "Department" }
                    FormField { key: "jobTitle"; label: "Job title" }
                }
                FormSection {
                    title: "Email & Phone"
                    FormField { key: "email"; label: "Email" }
                    FormField { key: "emailSecondary"; label: "Secondary email" }
                    FormField { key: "phoneMobile"; label: "Mobile" }
                    FormField { key: "phoneWork"; label: "Work phone" }
                    FormField { key: "phoneHome"; label: "Home phone" }
                    FormField { key: "phone"; label: "Phone" }
                    FormField { key: "fax"; label: "Fax" }
                }
                FormSection {
                    title: "Address"
                    FormField { key: "addressStreet"; label: "Street" }
                    FormField { key: "addressCity"; label: "City" }
                    FormField { key: "addressState"; label: "State" }
                    FormField { key: "addressZip"; label: "ZIP" }
                    FormField { key: "addressCountry"; label: "Country" }
                }
                FormSection {
                    title: "Web & Social"
                    FormField { key: "website"; label: "Website" }
                    FormField { key: "linkedIn"; label: "LinkedIn" }
                    FormField { key: "twitter"; label: "Twitter" }
                    FormField { key: "facebook"; label: "Facebook" }
                    FormField { key: "instagram"; label: "Instagram" }
                }
                FormSection {
                    title: "Dates"
                    OptionalDateRow {
                        Layout.fillWidth: true
                        namePrefix: "contact.add.birthday"
                        label: "Birthday"
                        value: {
                            if (!sheet.model)
                                return NaN;
                            sheet.model.revision;
                            return sheet.model.dateSeconds("birthday");
                        }
                        onEdited: (v) => sheet.model.setDateSeconds("birthday", v)
                    }
                    OptionalDateRow {
                        Layout.fillWidth: true
                        namePrefix: "contact.add.anniversary"
                        label: "Anniversary"
                        value: {
                            if (!sheet.model)
                                return NaN;
                            sheet.model.revision;
                            return sheet.model.dateSeconds("anniversary");
                        }
                        onEdited: (v) => sheet.model.setDateSeconds("anniversary", v)
                    }
                }
                FormSection {
                    title: "Organize"
                    FormField { key: "relationship"; label: "Relationship" }
                    FormField { key: "tags"; label: "Tags (comma separated)" }
                    FormField { key: "groups"; label: "Groups (comma separated)" }
                }
                FormSection {
                    title: "Notes"
                    TextArea {
                        objectName: "contact.add.notes"
                        Accessible.name: "Notes"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 3 * (font.pixelSize * 1.3) + 16
                        Layout.maximumHeight: 8 * (font.pixelSize * 1.3) + 16
                        placeholderText: "Notes"
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.subheadline
                        color: Theme.textPrimary
                        placeholderTextColor: Theme.textTertiary
                        text: { sheet.model.revision; return sheet.model.text("notes") }
                        onTextChanged: if (activeFocus) sheet.model.setText("notes", text)
                        background: Rectangle {
                            radius: 6
                            color: Theme.fieldBackground
                            border.width: 1
                            border.color: Theme.fieldBorder
                        }
                    }
                }
                Item { implicitHeight: 8 }
            }
            }
        }
    }
}
