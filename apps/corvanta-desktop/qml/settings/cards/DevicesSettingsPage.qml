// Every device signed in to the account, this one first; any other one can be signed out after
// a confirmation. Showing the page loads the list (controller.appear()). Pair New Device sends
// the account's key to a new device after the user approves it (when the controller offers
// pairing).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanta.Ui
import Corvanta.SettingsCards
import Corvanta.Pairing

Item {
    id: page
    objectName: "settings.devices"
    required property DevicesSettingsController controller
    // The pairing of a new device from this one; none: no pairing is offered.
    readonly property HolderPairingController pairing: controller.pairing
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
    implicitWidth: 520
    implicitHeight: column.implicitHeight
    Component.onCompleted: controller.appear()
    Component.onDestruction: controller.disappear()

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: "Every device signed into your account. Sign out of any unrecognized devices."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
            CardButton {
                objectName: "settings.devices.pair"
                Layout.alignment: Qt.AlignTop
                visible: page.pairing !== null
                title: "Pair New Device"
                small: true
                onClicked: pairingPopup.open()
            }
            CardButton {
                objectName: "settings.devices.refresh"
                Accessible.name: "Refresh"
                Layout.alignment: Qt.AlignTop
                symbol: "arrow.clockwise"
                small: true
                ToolTip.visible: hovered
                ToolTip.text: "Refresh"
                onClicked: page.controller.load()
            }
        }
        Rectangle {
            objectName: "settings.devices.error"
            visible: page.controller.hasLoadError
            Layout.fillWidth: true
            implicitHeight: errorRow.implicitHeight + 24
            radius: 10
            color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.08)
            RowLayout {
                id: errorRow
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    name: "exclamationmark.triangle.fill"
                    color: Theme.warning
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        text: "Couldn't load devices"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Text {
                        objectName: "settings.devices.error.text"
                        Layout.fillWidth: true
                        text: page.controller.loadError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textSecondary
                    }
                }
                CardButton {
                    objectName: "settings.devices.retry"
                    Layout.alignment: Qt.AlignTop
                    title: "Retry"
                    small: true
                    onClicked: page.controller.load()
                }
            }
        }
        RowLayout {
            objectName: "settings.devices.loading"
            visible: page.controller.isLoading
            spacing: 8
            BusyIndicator {
                running: parent.visible
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Text {
                text: "Loading devices\u2026"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
        }
        // The rows stack in a positioner, not in a layout of their own: with Qt Quick Layouts
        // 6.4, a layout whose repeater makes its rows anew (the list is read again as the page
        // shows, and after a device is signed out) can be asked for its size by a window's
        // resize before it has let go of the old rows, and reads a freed one (a crash).
        Column {
            objectName: "settings.devices.list"
            visible: !page.controller.isLoading && page.controller.deviceCount > 0
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: page.controller.devices
                delegate: DeviceRow {
                    width: column.width
                    onSignOut: page.controller.requestSignOut(deviceId)
                }
            }
        }
        ColumnLayout {
            objectName: "settings.devices.empty"
            visible: !page.controller.isLoading && page.controller.deviceCount === 0
            Layout.fillWidth: true
            spacing: 6
            Text {
                text: "No devices to show"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "We can't find any active devices on this account \u2014 try refreshing in a moment."
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
        }
    }

    Popup {
        id: pairingPopup
        objectName: "settings.devices.pairing"
        parent: T.Overlay.overlay
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? Math.max(20, (parent.height - height) / 3) : 0
        background: Item {}
        contentItem: Loader {
            active: pairingPopup.visible && page.pairing !== null
            sourceComponent: PairingApprovalView {
                width: 440
                controller: page.pairing
                onDone: pairingPopup.close()
            }
        }
        // Leaving the page ends a pairing in progress.
        onClosed: page.pairing && page.pairing.close()
    }
    ConfirmDialog {
        objectName: "settings.devices.confirm"
        title: "Sign out this device?"
        message: page.controller.signOutMessage
        confirmText: "Sign out"
        visible: page.controller.hasPendingSignOut
        onConfirmed: page.controller.confirmSignOut()
        onCancelled: page.controller.cancelSignOut()
    }
    ConfirmDialog {
        objectName: "settings.devices.signOutError"
        title: "Couldn't sign out device"
        message: page.controller.signOutError
        showCancel: false
        destructive: false
        confirmText: "OK"
        visible: page.controller.hasSignOutError
        onConfirmed: page.controller.dismissSignOutError()
        onCancelled: page.controller.dismissSignOutError()
    }
}
