// The keyboard shortcuts page of the settings: every action by category with its chord, an
// edit button per row that opens the editor sheet, and a reset of the whole map after a
// confirmation. The settings window hosts it with the application's shortcut map.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Commands

ScrollView {
    id: pane
    objectName: "shortcuts.settings"
    required property KeyboardShortcutsManager manager
    // The identifier of the action whose editor is open; empty: none.
    property string editingAction: ""
    property bool showingResetConfirmation: false
    property var sections: manager.settingsSections()

    Connections {
        target: pane.manager
        function onShortcutsChanged() { pane.sections = pane.manager.settingsSections(); }
    }

    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    contentWidth: availableWidth

    ColumnLayout {
        id: list
        x: Math.max(20, (pane.availableWidth - width) / 2)
        width: Math.min(600, pane.availableWidth - 40)
        spacing: 20

        Item { Layout.preferredHeight: 4 }

        ColumnLayout {
            spacing: 4
            RowLayout {
                spacing: 8
                SymbolIcon {
                    name: "keyboard"
                    color: Theme.textPrimary
                    width: Theme.title
                    height: Theme.title
                }
                Text {
                    text: "Keyboard Shortcuts"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.title
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
            }
            Text {
                text: "Customize keyboard shortcuts for quick actions"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.textSecondary
            }
        }

        // The sections and their rows stack in Columns, not in layouts of their own: they are made
        // anew when a shortcut changes, and a Qt 6.4 layout asked for its size by a resize before
        // it has let go of the old ones reads a freed row. Each takes its width from the layout
        // around its Column (a row sized from a Column just made would stay 0 wide).
        Column {
            id: sectionsColumn
            Layout.fillWidth: true
            spacing: 20
            visible: sectionsRepeater.count > 0
            Repeater {
                id: sectionsRepeater
                model: pane.sections
                delegate: ColumnLayout {
                    id: section
                    required property var modelData
                    objectName: "shortcuts.section." + modelData.title
                    width: list.width
                    spacing: 8
                    Text {
                        text: section.modelData.title
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.body
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: rows.implicitHeight
                        radius: 8
                        color: Theme.cardBackground
                        ColumnLayout {
                            id: rows
                            width: parent.width
                            spacing: 0
                            Column {
                                id: rowsColumn
                                Layout.fillWidth: true
                                spacing: 0
                                visible: rowsRepeater.count > 0
                                Repeater {
                                    id: rowsRepeater
                                    model: section.modelData.rows
                                    delegate: Rectangle {
                                        id: row
                                        required property var modelData
                                        required property int index
                                        objectName: "shortcuts.row." + modelData.action
                                        width: rows.width
                                        implicitHeight: 40
                                        color: "transparent"
                                        Rectangle {
                                            visible: row.index > 0
                                            width: parent.width
                                            height: 1
                                            color: Theme.border
                                        }
                                        RowLayout {
                                            anchors.fill: parent
                                            anchors.leftMargin: 12
                                            anchors.rightMargin: 8
                                            spacing: 8
                                            Text {
                                                Layout.fillWidth: true
                                                text: row.modelData.title
                                                textFormat: Text.PlainText
                                                elide: Text.ElideRight
                                                font.family: Theme.fontFamily
                                                font.pixelSize: Theme.body
                                                color: Theme.textPrimary
                                            }
                                            Rectangle {
                                                objectName: "shortcuts.chord." + row.modelData.action
                                                visible: row.modelData.chord !== ""
                                                implicitWidth: chordText.implicitWidth + 12
                                                implicitHeight: chordText.implicitHeight + 6
                                                radius: 4
                                                color: Qt.rgba(0.5, 0.5, 0.5, 0.2)
                                                Text {
                                                    id: chordText
                                                    anchors.centerIn: parent
                                                    text: row.modelData.chord
                                                    textFormat: Text.PlainText
                                                    font.family: "monospace"
                                                    font.pixelSize: 13
                                                    font.weight: Font.Medium
                                                    color: Theme.textSecondary
                                                }
                                            }
                                            Text {
                                                visible: row.modelData.chord === ""
                                                text: "Not set"
                                                textFormat: Text.PlainText
                                                font.family: Theme.fontFamily
                                                font.pixelSize: Theme.body
                                                color: Theme.textSecondary
                                            }
                                            ToolButton {
                                                Accessible.onPressAction: if (enabled) clicked()
                                                objectName: "shortcuts.edit." + row.modelData.action
                                                implicitWidth: 28
                                                implicitHeight: 28
                                                focusPolicy: Qt.NoFocus
                                                Accessible.name: "Edit shortcut"
                                                ToolTip.visible: hovered
                                                ToolTip.text: "Edit shortcut"
                                                ToolTip.delay: 250
                                                onClicked: pane.editingAction = row.modelData.action
                                                HoverHandler { cursorShape: Qt.PointingHandCursor }
                                                background: null
                                                contentItem: SymbolIcon {
                                                    name: "pencil"
                                                    color: Theme.accent
                                                    width: 14
                                                    height: 14
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.border
        }

        PressableButton {
            id: resetButton
            objectName: "shortcuts.reset"
            text: "Reset to Defaults"
            fill: Theme.subtleFill
            foreground: Theme.textPrimary
            onClicked: pane.showingResetConfirmation = true
            contentItem: Row {
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.counterclockwise"
                    color: resetButton.foreground
                    width: resetButton.font.pixelSize + 2
                    height: resetButton.font.pixelSize + 2
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: resetButton.text
                    textFormat: Text.PlainText
                    font: resetButton.font
                    color: resetButton.foreground
                }
            }
        }

        Item { Layout.preferredHeight: 16 }
    }

    Popup {
        objectName: "shortcuts.editorPopup"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        background: null
        closePolicy: Popup.NoAutoClose
        visible: pane.editingAction !== ""
        contentItem: Loader {
            active: pane.editingAction !== ""
            focus: true
            sourceComponent: ShortcutEditorSheet {
                manager: pane.manager
                action: pane.editingAction
                focus: true
                onDismissed: pane.editingAction = ""
            }
        }
    }

    Popup {
        objectName: "shortcuts.resetPopup"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        background: null
        closePolicy: Popup.CloseOnEscape
        visible: pane.showingResetConfirmation
        onClosed: pane.showingResetConfirmation = false
        contentItem: Rectangle {
            implicitWidth: 320
            implicitHeight: confirm.implicitHeight + 40
            radius: 10
            color: Theme.screenBackground
            border.width: 1
            border.color: Theme.border
            ColumnLayout {
                id: confirm
                anchors.fill: parent
                anchors.margins: 20
                spacing: 12
                Text {
                    text: "Reset Shortcuts"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: "Are you sure you want to reset all keyboard shortcuts to their defaults?"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.callout
                    color: Theme.textSecondary
                }
                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    spacing: 10
                    PressableButton {
                        objectName: "shortcuts.reset.cancel"
                        text: "Cancel"
                        hasBackground: false
                        onClicked: pane.showingResetConfirmation = false
                    }
                    PressableButton {
                        objectName: "shortcuts.reset.confirm"
                        text: "Reset"
                        fill: Theme.danger
                        onClicked: {
                            pane.manager.resetToDefaults();
                            pane.showingResetConfirmation = false;
                        }
                    }
                }
            }
        }
    }
}
