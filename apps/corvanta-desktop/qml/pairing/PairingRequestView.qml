// Unlocks this device with the key of another signed-in device: the key request goes out when
// the view appears, its fingerprint is shown to compare on the other device, and the view waits
// until that device sends the key. Back returns to the recovery code.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Pairing

Rectangle {
    id: screen
    objectName: "pairing.request"
    required property NewDevicePairingController controller
    signal back()
    width: 520
    implicitHeight: content.implicitHeight + 80
    color: Theme.appBackground
    Component.onCompleted: controller.start()
    Component.onDestruction: if (controller.phase === "waiting") controller.cancel()

    ColumnLayout {
        id: content
        x: 40
        y: 40
        width: parent.width - 80
        spacing: 24
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "Pair with another device"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title2
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "On a device that's already signed in, open Settings \u2192 Account \u2192 Devices and choose Pair New Device. Approve this device there when the code below matches."
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            visible: screen.controller.phase === "waiting" || screen.controller.phase === "paired"
            Text {
                text: "Code to compare"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: fingerprint.implicitHeight + 32
                radius: 10
                color: Theme.cardBackground
                border.color: Theme.border
                Text {
                    id: fingerprint
                    objectName: "pairing.request.fingerprint"
                    anchors.centerIn: parent
                    text: screen.controller.fingerprint.length > 0 ? screen.controller.fingerprint : "\u2026"
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
            }
            RowLayout {
                objectName: "pairing.request.waiting"
                visible: screen.controller.phase === "waiting"
                spacing: 8
                BusyIndicator {
                    running: parent.visible
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
                Text {
                    text: "Waiting for your other device\u2026"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: Theme.textSecondary
                }
            }
            Text {
                objectName: "pairing.request.paired"
                visible: screen.controller.phase === "paired"
                text: "This device is unlocked."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
        }
        Text {
            objectName: "pairing.request.error"
            Layout.fillWidth: true
            visible: screen.controller.phase === "failed"
            text: screen.controller.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.danger
        }
        RowLayout {
            Layout.fillWidth: true
            PressableButton {
                objectName: "pairing.request.back"
                text: "Use Recovery Code"
                fill: Theme.strongFill
                foreground: Theme.textPrimary
                onClicked: {
                    screen.controller.cancel()
                    screen.back()
                }
            }
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "pairing.request.retry"
                visible: screen.controller.phase === "failed"
                text: "Try Again"
                onClicked: screen.controller.start()
            }
        }
    }
}
