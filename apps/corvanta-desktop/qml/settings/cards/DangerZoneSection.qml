// The account deletion section: the 7-day grace period explained, and a form that checks the
// typed e-mail before the deletion is requested.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.SettingsCards

ColumnLayout {
    id: section
    objectName: "settings.deletion"
    required property AccountSettingsController controller
    spacing: 16
    Text {
        text: "Danger Zone"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.body
        font.weight: Font.DemiBold
        color: Theme.danger
    }
    Text {
        Layout.fillWidth: true
        text: "Deleting your account will start a 7-day grace period, giving you time to change your mind. If you proceed, we will permanently delete your profile, messages, settings, registered devices, and all connected accounts. This action cannot be undone once the 7 days have passed."
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.body
        color: Theme.textSecondary
    }
    RowLayout {
        visible: !section.controller.deletionExpanded
        CardButton {
            objectName: "settings.deletion.open"
            title: "Delete account\u2026"
            symbol: "trash"
            look: "destructive"
            onClicked: section.controller.setDeletionExpanded(true)
        }
        Item { Layout.fillWidth: true }
    }
    Rectangle {
        objectName: "settings.deletion.panel"
        visible: section.controller.deletionExpanded
        Layout.fillWidth: true
        implicitHeight: panel.implicitHeight + 24
        radius: 8
        color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.05)
        border.width: 1
        border.color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.2)
        clip: true
        ColumnLayout {
            id: panel
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 12
            Text {
                objectName: "settings.deletion.error"
                visible: section.controller.deletionError !== ""
                Layout.fillWidth: true
                text: section.controller.deletionError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.callout
                color: Theme.danger
            }
            SettingsCardBox {
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 12
                    Text {
                        Layout.preferredWidth: 110
                        text: "Confirm Email"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        color: Theme.textSecondary
                    }
                    TextField {
                        objectName: "settings.deletion.email"
                        Accessible.name: "Confirm Email"
                        Layout.fillWidth: true
                        enabled: !section.controller.deletionSubmitting
                        placeholderText: section.controller.accountEmail
                        text: section.controller.deletionEmailInput
                        onTextEdited: section.controller.deletionEmailInput = text
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        color: Theme.textPrimary
                        background: null
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    implicitHeight: 1
                    color: Theme.border
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 12
                    Text {
                        Layout.preferredWidth: 110
                        text: "Reason"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        color: Theme.textSecondary
                    }
                    TextField {
                        objectName: "settings.deletion.reason"
                        Accessible.name: "Optional feedback"
                        Layout.fillWidth: true
                        enabled: !section.controller.deletionSubmitting
                        placeholderText: "Optional feedback"
                        text: section.controller.deletionReasonInput
                        onTextEdited: section.controller.deletionReasonInput = text
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        color: Theme.textPrimary
                        background: null
                    }
                }
            }
            RowLayout {
                Layout.topMargin: 6
                spacing: 12
                CardButton {
                    objectName: "settings.deletion.submit"
                    title: section.controller.deletionSubmitting ? "Scheduling\u2026" : "Delete my account"
                    look: "destructive"
                    loading: section.controller.deletionSubmitting
                    onClicked: section.controller.submitDeletion()
                }
                CardButton {
                    objectName: "settings.deletion.cancel"
                    title: "Cancel"
                    disabled: section.controller.deletionSubmitting
                    onClicked: section.controller.setDeletionExpanded(false)
                }
            }
        }
    }
}
