// The sheet that rebinds one action: the current chord, a recorder that takes the next key
// press (Escape and Return included), the action that already uses the recorded chord, and
// Cancel, Clear and Save. Escape and Return press Cancel and Save while nothing is recording.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Commands

Rectangle {
    id: sheet
    objectName: "shortcuts.editor"
    required property KeyboardShortcutsManager manager
    // The identifier of the edited action.
    required property string action
    // Closes the sheet.
    signal dismissed()
    readonly property alias recorder: recorder

    // 300 high, taller when the content needs it (the conflict line adds a row).
    width: 350
    height: implicitHeight
    implicitWidth: 350
    implicitHeight: Math.max(300, content.implicitHeight + 2 * content.anchors.margins)
    radius: 10
    color: Theme.screenBackground
    border.width: 1
    border.color: Theme.border
    focus: true

    ShortcutRecorder {
        id: recorder
        manager: sheet.manager
        action: sheet.action
        active: sheet.visible
    }

    function cancel() {
        recorder.stopRecording();
        sheet.dismissed();
    }
    function save() {
        if (recorder.save())
            sheet.dismissed();
    }

    Keys.onEscapePressed: sheet.cancel()
    Keys.onReturnPressed: if (recorder.canSave) sheet.save()
    Keys.onEnterPressed: if (recorder.canSave) sheet.save()

    component Label: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        color: Theme.textSecondary
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 4
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Edit Shortcut"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "shortcuts.editor.title"
                Layout.alignment: Qt.AlignHCenter
                text: recorder.title
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title2
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
        }

        RowLayout {
            objectName: "shortcuts.editor.current"
            Layout.alignment: Qt.AlignHCenter
            visible: recorder.currentText !== ""
            spacing: 6
            Label {
                text: "Current:"
                font.pixelSize: Theme.body
            }
            Text {
                text: recorder.currentText
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: Theme.body
                color: Theme.textPrimary
            }
        }

        Label {
            objectName: "shortcuts.editor.prompt"
            Layout.alignment: Qt.AlignHCenter
            text: recorder.recording ? "Press your shortcut..." : "Click to record"
            font.pixelSize: Theme.subheadline
        }

        Button {
            Accessible.onPressAction: if (enabled) clicked()
            id: recordButton
            objectName: "shortcuts.editor.recorder"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 200
            implicitHeight: 50
            focusPolicy: Qt.NoFocus
            Accessible.name: recorder.recording ? "Record shortcut, listening" : "Record shortcut"
            Accessible.description: "Press the keyboard combination to use for " + recorder.title
                                    + "."
            onClicked: recorder.startRecording()
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            background: Rectangle {
                radius: 8
                color: recorder.recording ? Qt.rgba(Theme.accent.r, Theme.accent.g,
                                                    Theme.accent.b, 0.1)
                                          : Qt.rgba(0.5, 0.5, 0.5, 0.1)
                border.width: recorder.recording ? 1 : 0
                border.color: Theme.accent
            }
            contentItem: Text {
                objectName: "shortcuts.editor.recorded"
                text: recorder.hasRecording ? recorder.recordedText
                                            : (recorder.recording ? "Recording..."
                                                                  : "Click to record")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: recorder.hasRecording ? "monospace" : Theme.fontFamily
                font.pixelSize: recorder.hasRecording ? 18 : Theme.body
                font.weight: recorder.hasRecording ? Font.Medium : Font.Normal
                color: recorder.hasRecording ? Theme.textPrimary
                                             : (recorder.recording ? Theme.accent
                                                                   : Theme.textSecondary)
            }
        }

        RowLayout {
            objectName: "shortcuts.editor.conflict"
            Layout.alignment: Qt.AlignHCenter
            visible: recorder.conflictTitle !== ""
            spacing: 4
            SymbolIcon {
                name: "exclamationmark.triangle.fill"
                color: Theme.warning
                width: Theme.caption + 2
                height: Theme.caption + 2
            }
            Text {
                text: "Conflicts with: " + recorder.conflictTitle
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.warning
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            PressableButton {
                objectName: "shortcuts.editor.cancel"
                text: "Cancel"
                hasBackground: false
                focusPolicy: Qt.NoFocus
                onClicked: sheet.cancel()
            }
            PressableButton {
                objectName: "shortcuts.editor.clear"
                text: "Clear"
                hasBackground: false
                focusPolicy: Qt.NoFocus
                enabled: recorder.hasRecording
                onClicked: recorder.clearRecording()
            }
            PressableButton {
                objectName: "shortcuts.editor.save"
                text: "Save"
                focusPolicy: Qt.NoFocus
                enabled: recorder.canSave
                onClicked: sheet.save()
            }
        }
    }
}
