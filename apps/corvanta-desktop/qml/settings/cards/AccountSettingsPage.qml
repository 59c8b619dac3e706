// The account page: the signed-in address, the profile, the devices (when a devices controller
// is given), logout, the account deletion section or the pending-deletion banner, the reset of
// the local data and the version. Showing the page fills the profile fields (controller.appear()).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.SettingsCards

Item {
    id: page
    objectName: "settings.account"
    required property AccountSettingsController controller
    // The controls' colours follow the theme, light and dark.
    palette.base: Theme.fieldBackground
    palette.button: Theme.fieldBackground
    palette.buttonText: Theme.textPrimary
    palette.text: Theme.textPrimary
    palette.windowText: Theme.textPrimary
    palette.window: Theme.cardBackground
    palette.mid: Theme.border
    palette.midlight: Theme.strongFill
    palette.light: Theme.cardBackground
    palette.dark: Theme.accent
    palette.highlight: Theme.accent
    palette.placeholderText: Theme.textTertiary
    // The devices page's controller; the Devices section shows only with one.
    property DevicesSettingsController devicesController: null
    implicitWidth: 560
    implicitHeight: column.implicitHeight
    Component.onCompleted: controller.appear()

    component SectionHeader: Text {
        Layout.topMargin: 4
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
        font.weight: Font.DemiBold
        color: Theme.textSecondary
    }
    component FieldRow: RowLayout {
        id: fieldRow
        property string label: ""
        property string placeholder: ""
        property string fieldName: ""
        property string value: ""
        signal edited(string text)
        Layout.fillWidth: true
        Layout.margins: 12
        Text {
            Layout.preferredWidth: 100
            text: fieldRow.label
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
        TextField {
            objectName: fieldRow.fieldName
            Accessible.name: fieldRow.label
            Layout.fillWidth: true
            text: fieldRow.value
            onTextEdited: fieldRow.edited(text)
            placeholderText: fieldRow.placeholder
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textPrimary
            background: null
        }
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        implicitHeight: 1
        color: Theme.border
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            spacing: 8
            RowLayout {
                SymbolIcon {
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    name: "person.crop.circle"
                    color: Theme.textPrimary
                }
                Text {
                    text: "Account"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.title3
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
            }
            Text {
                objectName: "settings.account.email"
                visible: page.controller.hasAccount
                Layout.fillWidth: true
                text: page.controller.accountEmail
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.textSecondary
            }
        }

        SectionHeader { text: "Profile" }
        SettingsCardBox {
            FieldRow {
                label: "First Name"
                placeholder: "Enter first name"
                fieldName: "settings.profile.firstName"
                value: page.controller.firstName
                onEdited: t => page.controller.firstName = t
            }
            Divider {}
            FieldRow {
                label: "Last Name"
                placeholder: "Enter last name"
                fieldName: "settings.profile.lastName"
                value: page.controller.lastName
                onEdited: t => page.controller.lastName = t
            }
            Divider {}
            FieldRow {
                label: "Email"
                placeholder: "Email address"
                fieldName: "settings.profile.email"
                value: page.controller.email
                onEdited: t => page.controller.email = t
            }
        }
        RowLayout {
            Layout.topMargin: 6
            CardButton {
                objectName: "settings.profile.save"
                title: "Save Changes"
                look: "primary"
                loading: page.controller.isSavingProfile
                disabled: !page.controller.canSaveProfile
                onClicked: page.controller.saveProfile()
            }
            Item { Layout.fillWidth: true }
        }

        SectionHeader { visible: page.devicesController !== null; text: "Devices" }
        Loader {
            objectName: "settings.account.devices"
            active: page.devicesController !== null
            visible: active
            Layout.fillWidth: true
            sourceComponent: DevicesSettingsPage { controller: page.devicesController }
        }

        SectionHeader { text: "Account Actions" }
        RowLayout {
            CardButton {
                objectName: "settings.logout"
                title: "Logout"
                symbol: "rectangle.portrait.and.arrow.right"
                look: "destructive"
                onClicked: page.controller.showLogoutConfirmation = true
            }
            Item { Layout.fillWidth: true }
        }

        DangerZoneSection {
            visible: page.controller.showDeletionSection
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            controller: page.controller
        }
        PendingDeletionBanner {
            visible: page.controller.showPendingDeletionBanner
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            controller: page.controller
        }

        SectionHeader { text: "Data" }
        SettingsCardBox {
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        text: "Reset Local Data"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        font.weight: Font.Medium
                        color: Theme.textPrimary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "Delete all locally cached data and force a full resync from the server. Use this if you're experiencing sync issues or data corruption."
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textSecondary
                    }
                    Text {
                        objectName: "settings.reset.error"
                        visible: page.controller.resetError !== ""
                        Layout.fillWidth: true
                        text: page.controller.resetError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.danger
                    }
                }
                CardButton {
                    objectName: "settings.reset"
                    title: page.controller.isResetting ? "Resetting..." : "Reset & Resync"
                    symbol: page.controller.isResetting ? "" : "arrow.triangle.2.circlepath"
                    small: true
                    loading: page.controller.isResetting
                    onClicked: page.controller.showResetConfirmation = true
                }
            }
        }

        SectionHeader { text: "About" }
        SettingsCardBox {
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                Text {
                    text: "Version"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "settings.version"
                    text: page.controller.versionText
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: Theme.textSecondary
                }
            }
        }
    }

    ConfirmDialog {
        objectName: "settings.reset.confirm"
        title: "Reset Local Data?"
        message: "This will delete all locally cached data and download everything fresh from the server. Your data on the server will not be affected."
        confirmText: "Reset"
        visible: page.controller.showResetConfirmation
        onConfirmed: page.controller.confirmReset()
        onCancelled: page.controller.showResetConfirmation = false
    }
    ConfirmDialog {
        objectName: "settings.logout.confirm"
        title: "Log out of Corvanta?"
        message: "You'll need to sign in again to access your data. Your local data stays on this device until you sign in as someone else."
        confirmText: "Log Out"
        visible: page.controller.showLogoutConfirmation
        onConfirmed: page.controller.confirmLogout()
        onCancelled: page.controller.showLogoutConfirmation = false
    }
    ConfirmDialog {
        objectName: "settings.profile.error"
        title: "Couldn't save profile"
        message: page.controller.profileErrorMessage
        showCancel: false
        destructive: false
        confirmText: "OK"
        visible: page.controller.showProfileError
        onConfirmed: page.controller.showProfileError = false
        onCancelled: page.controller.showProfileError = false
    }
}
