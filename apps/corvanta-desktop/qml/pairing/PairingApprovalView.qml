// Sends the account's key to a new device: a pairing code and its QR code while the account's
// devices are watched; a device that asks is shown by its name and code, and only an approved
// one receives the key. Showing the view starts a pairing (controller.open()), leaving it ends
// the pairing.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Pairing

Rectangle {
    id: view
    objectName: "pairing.approval"
    required property HolderPairingController controller
    signal done()
    readonly property string phase: controller.phase
    implicitWidth: 440
    implicitHeight: content.implicitHeight + 48
    radius: 12
    color: Theme.cardBackground
    border.color: Theme.border
    Component.onCompleted: controller.open()
    Component.onDestruction: controller.close()

    ColumnLayout {
        id: content
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 16
        Text {
            text: "Pair a new device"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        Text {
            Layout.fillWidth: true
            text: "On the new device, sign in and choose Pair with Another Device on the unlock screen. It then appears here to approve."
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
        RowLayout {
            objectName: "pairing.approval.preparing"
            visible: view.phase === "preparing"
            spacing: 8
            BusyIndicator {
                running: parent.visible
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Text {
                text: "Getting a pairing code\u2026"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            visible: view.controller.pairingCode.length > 0 && (view.phase === "waiting" || view.phase === "sending")
            PairingCodeImage {
                objectName: "pairing.approval.qr"
                Layout.preferredWidth: 120
                Layout.preferredHeight: 120
                image: view.controller.qrCode
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    text: "Pairing code"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "pairing.approval.code"
                    text: view.controller.pairingCode
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                RowLayout {
                    spacing: 8
                    BusyIndicator {
                        running: parent.visible
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                    }
                    Text {
                        text: view.phase === "sending" ? "Sending the key\u2026" : "Waiting for the new device\u2026"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textSecondary
                    }
                }
            }
        }
        ColumnLayout {
            objectName: "pairing.approval.request"
            Layout.fillWidth: true
            visible: view.phase === "confirm"
            spacing: 8
            Text {
                Layout.fillWidth: true
                objectName: "pairing.approval.request.name"
                text: "\u201C" + view.controller.requestName + "\u201D asks for this account's key."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "Approve only if the new device shows this code:"
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
            Text {
                objectName: "pairing.approval.request.fingerprint"
                text: view.controller.requestFingerprint
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                PressableButton {
                    objectName: "pairing.approval.decline"
                    text: "Decline"
                    fill: Theme.strongFill
                    foreground: Theme.textPrimary
                    onClicked: view.controller.decline()
                }
                PressableButton {
                    objectName: "pairing.approval.approve"
                    text: "Approve"
                    onClicked: view.controller.approve()
                }
            }
        }
        Text {
            objectName: "pairing.approval.sent"
            Layout.fillWidth: true
            visible: view.phase === "sent"
            text: "The key was sent to \u201C" + view.controller.sentTo + "\u201D."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.textPrimary
        }
        Text {
            objectName: "pairing.approval.ended"
            Layout.fillWidth: true
            visible: view.phase === "ended"
            text: "No device asked for the key in time. Try again."
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
        Text {
            objectName: "pairing.approval.error"
            Layout.fillWidth: true
            visible: view.phase === "failed"
            text: view.controller.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.danger
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "pairing.approval.retry"
                visible: view.phase === "ended" || view.phase === "failed"
                text: "Try Again"
                fill: Theme.strongFill
                foreground: Theme.textPrimary
                onClicked: view.controller.open()
            }
            PressableButton {
                objectName: "pairing.approval.close"
                text: view.phase === "sent" ? "Done" : "Cancel"
                fill: view.phase === "sent" ? Theme.accent : Theme.strongFill
                foreground: view.phase === "sent" ? "white" : Theme.textPrimary
                onClicked: view.done()
            }
        }
    }
}
