// The main window's menu bar. Every item that acts on the user's data performs the shortcut
// action of its chord through the same handlers as the keyboard; Undo goes to the focused text
// field first, else to the message undo service. Drawn in the theme's colours, light and dark.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Main

MenuBar {
    id: bar
    objectName: "main.menuBar"
    // The menu commands ("menuCommands" of the application).
    required property MenuCommands commands
    // The item with the keyboard focus, whose undo comes first.
    property Item focusedItem: null
    // The text fields (TextField is a TextInput, TextArea a TextEdit) are the items with an undo.
    readonly property TextInput focusedInput: focusedItem as TextInput
    readonly property TextEdit focusedEdit: focusedItem as TextEdit
    readonly property bool fieldCanUndo: (focusedInput !== null && focusedInput.canUndo)
                                         || (focusedEdit !== null && focusedEdit.canUndo)

    delegate: MenuBarItem {
        id: barItem
        implicitHeight: 26
        contentItem: Text {
            text: barItem.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            color: Theme.textPrimary
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: barItem.highlighted ? Theme.subtleFill : "transparent"
        }
    }
    background: Rectangle {
        implicitHeight: 28
        color: Theme.secondaryBackground
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    // An item performing a shortcut action, with the chord the user has bound to it. The chord
    // is shown, not registered: the key monitor dispatches it.
    component Perform: AppMenuItem {
        required property string actionId
        shortcutText: {
            bar.commands.chordsRevision
            return bar.commands.chordText(actionId)
        }
        onTriggered: bar.commands.perform(actionId)
    }

    AppMenu {
        objectName: "main.menu.app"
        title: "Corvanta"
        AppMenuItem {
            objectName: "main.menu.checkForUpdates"
            text: "Check for Updates..."
            onTriggered: bar.commands.checkForUpdates()
        }
        AppMenuSeparator {}
        Perform { text: "Settings..."; actionId: "go_to_settings" }
        AppMenuSeparator {}
        AppMenuItem {
            objectName: "main.menu.hide"
            text: "Hide Corvanta"
            onTriggered: bar.commands.hideApplication()
        }
        AppMenuSeparator {}
        AppMenuItem {
            objectName: "main.menu.quit"
            text: "Quit Corvanta"
            onTriggered: bar.commands.quitApplication()
        }
    }
    AppMenu {
        objectName: "main.menu.file"
        title: "File"
        Perform { text: "New Message"; actionId: "new_message" }
        Perform { text: "New Activity"; actionId: "new_activity" }
        AppMenuSeparator {}
        Perform { text: "Go to Assistant"; actionId: "go_to_today" }
        Perform { text: "Go to Workspace"; actionId: "go_to_workspace" }
        Perform { text: "Go to Calendar"; actionId: "go_to_calendar" }
        Perform { objectName: "main.menu.goToContacts"; text: "Go to Contacts"; actionId: "go_to_contacts" }
        Perform { text: "Go to Connections"; actionId: "go_to_connections" }
    }
    AppMenu {
        objectName: "main.menu.edit"
        title: "Edit"
        AppMenuItem {
            objectName: "main.menu.undo"
            text: bar.commands.messageUndoTitle
            action: Action {
                shortcut: "Ctrl+Z"
                enabled: bar.fieldCanUndo || bar.commands.canUndoMessage
                onTriggered: bar.commands.undo(bar.focusedItem)
            }
        }
    }
    AppMenu {
        objectName: "main.menu.message"
        title: "Message"
        Perform {
            objectName: "main.menu.readState"
            text: bar.commands.readStateTitle; actionId: "mark_as_read"
        }
        Perform { text: "Reply"; actionId: "reply_to_message" }
        Perform { text: "Mark Done"; actionId: "archive_message" }
        Perform { text: "Convert to Activity"; actionId: "convert_to_activity" }
        Perform { text: "Snooze for Tomorrow"; actionId: "snooze" }
    }
    AppMenu {
        objectName: "main.menu.activity"
        title: "Activity"
        Perform {
            objectName: "main.menu.complete"
            text: bar.commands.activityTitle; actionId: "complete_activity"
        }
    }
    AppMenu {
        objectName: "main.menu.view"
        title: "View"
        Perform { text: "Command Palette"; actionId: "toggle_command_palette" }
        AppMenuSeparator {}
        Perform { text: "Go Back"; actionId: "go_back" }
        AppMenuSeparator {}
        Perform { text: "Focus Messages"; actionId: "focus_messages" }
        Perform { text: "Focus Activities"; actionId: "focus_activities" }
    }
}
