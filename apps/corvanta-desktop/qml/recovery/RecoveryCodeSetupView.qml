// The new account's recovery code, shown once: copy it, save it as a text file, Continue. The
// controller holds the key; this screen sees the code's display form only.
import QtQuick
import QtQuick.Dialogs
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Recovery

Rectangle {
    id: screen
    objectName: "recovery.code.setup"
    required property RecoveryCodeSetupController controller
    width: 560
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
                text: "Save your recovery code"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title2
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "If you lose access to your signed-in devices, this code is how you get your encrypted data back. Keep it somewhere safe \u2014 we can't recover it for you."
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                objectName: "recovery.code.display"
                Layout.fillWidth: true
                implicitHeight: code.implicitHeight + 32
                radius: 8
                color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.12)
                TextEdit {
                    id: code
                    objectName: "recovery.code.text"
                    x: 16
                    y: 16
                    width: parent.width - 32
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: screen.controller.displayCode
                    // Read out as words and the code, not as an empty field.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Recovery code: " + text
                    font.family: "monospace"
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    selectionColor: Theme.accent
                }
            }
            Row {
                spacing: 12
                PressableButton {
                    objectName: "recovery.code.copy"
                    text: screen.controller.didCopy ? "Copied" : "Copy code"
                    fill: Theme.strongFill
                    foreground: Theme.textPrimary
                    contentItem: Row {
                        spacing: 6
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: screen.controller.didCopy ? "checkmark" : "doc.on.doc"
                            color: Theme.textPrimary
                            width: Theme.caption
                            height: Theme.caption
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.controller.didCopy ? "Copied" : "Copy code"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.footnote
                            color: Theme.textPrimary
                        }
                    }
                    onClicked: screen.controller.copyCode()
                }
                PressableButton {
                    objectName: "recovery.code.download"
                    enabled: !screen.controller.isWorking
                    text: screen.controller.didDownload ? "Saved to file" : "Download as text file"
                    fill: Theme.strongFill
                    foreground: Theme.textPrimary
                    contentItem: Row {
                        spacing: 6
                        opacity: parent.enabled ? 1 : 0.5
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: screen.controller.didDownload ? "checkmark" : "arrow.down.doc"
                            color: Theme.textPrimary
                            width: Theme.caption
                            height: Theme.caption
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.controller.didDownload ? "Saved to file" : "Download as text file"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.footnote
                            color: Theme.textPrimary
                        }
                    }
                    onClicked: saveDialog.open()
                }
            }
        }
        Text {
            objectName: "recovery.code.error"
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
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "recovery.code.continue"
                enabled: !screen.controller.isWorking
                text: screen.controller.isWorking ? "Setting up\u2026" : "Continue"
                onClicked: screen.controller.confirm()
            }
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "recovery.code.saveDialog"
        title: "Save Recovery Code"
        fileMode: FileDialog.SaveFile
        acceptLabel: "Save"
        nameFilters: ["Text files (*.txt)"]
        defaultSuffix: "txt"
        // A folder that exists, and a whole path: a bare name is taken for a file of no folder,
        // and dropped.
        currentFolder: screen.controller.proposedFolder
        selectedFile: screen.controller.proposedFile
        onAccepted: screen.controller.saveToFile(selectedFile)
    }
}
