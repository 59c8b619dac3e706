// Unlocks this device with the recovery code. The controller decides when Unlock (and Return in
// the field) may submit; while a submission runs the field and the button are disabled. Where
// the creator offers pairing (`canPair`), a button asks for it instead (`pairRequested`).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Recovery

Rectangle {
    id: screen
    objectName: "recovery.unlock"
    required property RecoveryUnlockController controller
    property bool canPair: false
    signal pairRequested()
    width: 520
    implicitHeight: content.implicitHeight + 80
    color: Theme.appBackground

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
                text: "Unlock this device"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title2
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "Welcome back. To use Corvanta on this device, enter the recovery code you saved when you first signed up."
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: screen.controller.hasRecoveryCode
            spacing: 8
            Text {
                text: "Recovery code"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
            AdaptiveTextField {
                id: field
                objectName: "recovery.unlock.code"
                Layout.fillWidth: true
                focus: true
                enabled: !screen.controller.isWorking
                placeholderText: "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"
                font.family: "monospace"
                font.pixelSize: 16
                text: screen.controller.typedCode
                onTextEdited: screen.controller.typedCode = text
                Keys.onReturnPressed: screen.controller.submit()
                Keys.onEnterPressed: screen.controller.submit()
            }
        }
        Text {
            objectName: "recovery.unlock.nocode"
            Layout.fillWidth: true
            visible: !screen.controller.hasRecoveryCode
            text: "This account doesn't have a recovery code on file. Pair from another signed-in device instead."
            wrapMode: Text.Wrap
            padding: 12
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.textSecondary
            Rectangle {
                anchors.fill: parent
                z: -1
                radius: 8
                color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.1)
            }
        }
        Text {
            objectName: "recovery.unlock.error"
            Layout.fillWidth: true
            visible: screen.controller.errorMessage.length > 0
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
                objectName: "recovery.unlock.pair"
                visible: screen.canPair
                enabled: !screen.controller.isWorking
                text: "Pair with Another Device"
                fill: Theme.strongFill
                foreground: Theme.textPrimary
                onClicked: screen.pairRequested()
            }
            Item { Layout.fillWidth: true }
            PressableButton {
                id: unlockButton
                objectName: "recovery.unlock.submit"
                enabled: screen.controller.canSubmit
                text: "Unlock"
                implicitWidth: 96
                contentItem: Item {
                    implicitWidth: label.implicitWidth
                    implicitHeight: label.implicitHeight
                    Text {
                        id: label
                        anchors.centerIn: parent
                        visible: !screen.controller.isWorking
                        text: "Unlock"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        color: "white"
                    }
                    BusyIndicator {
                        objectName: "recovery.unlock.progress"
                        anchors.centerIn: parent
                        visible: screen.controller.isWorking
                        running: visible
                        width: 18
                        height: 18
                    }
                }
                onClicked: screen.controller.submit()
            }
        }
    }
}
