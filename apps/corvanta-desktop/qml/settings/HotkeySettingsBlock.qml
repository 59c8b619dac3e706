// The global palette hot key in the Startup card: the switch with the chord badge and the
// message line; while the hot key is on, the record button (the recorder listens behind it)
// and "Reset to Default".
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Settings

Column {
    id: block
    objectName: "settings.hotkey"
    required property SettingsController controller
    width: parent ? parent.width : 0
    topPadding: 12
    bottomPadding: 12
    leftPadding: 12
    rightPadding: 12
    spacing: 8

    // Leaving the page while recording cancels it, so the chord of before is grabbed again.
    Component.onDestruction: {
        if (block.controller.isRecordingHotkey) {
            block.controller.toggleHotkeyRecording();
        }
    }

    RowLayout {
        width: block.width - 24
        spacing: 12
        Column {
            Layout.fillWidth: true
            spacing: 2
            Row {
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Global command palette hotkey"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: badge.implicitWidth + 12
                    height: badge.implicitHeight + 4
                    radius: 4
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
                    Text {
                        id: badge
                        objectName: "settings.hotkey.badge"
                        anchors.centerIn: parent
                        text: block.controller.hotkeyDisplay
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                }
            }
            Text {
                width: parent.width
                text: "Press from any app to summon the command palette without opening Corvanta's main window."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
            Text {
                objectName: "settings.hotkey.error"
                width: parent.width
                visible: text.length > 0
                text: block.controller.globalHotkeyError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.warning
            }
        }
        SettingsToggle {
            objectName: "settings.hotkey.switch"
            Accessible.name: "Global command palette hotkey"
            on: block.controller.globalHotkeyEnabled
            onTurned: function (value) { block.controller.setGlobalHotkeyEnabled(value); }
        }
    }

    Row {
        visible: block.controller.globalHotkeyEnabled
        spacing: 8
        Item {
            width: recordButton.width
            height: recordButton.height
            // Invisible, behind the button: listens while recording.
            HotkeyRecorderField {
                objectName: "settings.hotkey.recorder"
                anchors.centerIn: parent
                width: 0
                height: 0
                recording: block.controller.isRecordingHotkey
                onCaptured: function (key, modifiers) {
                    block.controller.captureHotkey(key, modifiers);
                }
            }
            Button {
                Accessible.onPressAction: if (enabled) clicked()
                id: recordButton
                objectName: "settings.hotkey.record"
                Accessible.name: block.controller.isRecordingHotkey ? "Press a shortcut…" : "Record Shortcut"
                focusPolicy: Qt.NoFocus
                onClicked: block.controller.toggleHotkeyRecording()
                contentItem: Row {
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Theme.caption + 2
                        height: width
                        name: block.controller.isRecordingHotkey ? "circle.fill" : "circle"
                        color: block.controller.isRecordingHotkey ? Theme.danger : Theme.textSecondary
                    }
                    Text {
                        objectName: "settings.hotkey.recordLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: block.controller.isRecordingHotkey ? "Press a shortcut…" : "Record Shortcut"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        font.weight: Font.Medium
                        color: Theme.textPrimary
                    }
                }
                background: Rectangle {
                    radius: 6
                    color: recordButton.down ? Theme.strongFill : Theme.subtleFill
                    border.width: 1
                    border.color: Theme.fieldBorder
                }
            }
        }
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            id: resetButton
            objectName: "settings.hotkey.reset"
            Accessible.name: "Reset to Default"
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
            flat: true
            onClicked: block.controller.resetHotkeyToDefault()
            contentItem: Text {
                text: "Reset to Default"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
            background: Item {}
        }
    }
}
