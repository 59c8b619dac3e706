// The main window's menu bar. Every item that acts on the user's data performs the shortcut
// action of its chord through the same handlers as the keyboard; Undo goes to the focused text
// field first, else to the message undo service. Drawn in the theme's colours, light and dark.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

MenuBar {
    id: bar
    objectName: "main.menuBar"
    // The menu commands ("menuCommands" of the application).
    required property QtObject commands
    // The item with the keyboard focus, whose undo comes first.
    property Item focusedItem: null
    readonly property bool fieldCanUndo: focusedItem !== null && focusedItem.canUndo === true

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

    component Perform: AppMenuItem {
        required property string actionId
        property string keys: ""
        action: Action {
            shortcut: keys
            onTriggered: bar.commands.perform(actionId)
        }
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
        Perform { text: "Settings..."; actionId: "go_to_settings"; keys: "Ctrl+," }
    }
    AppMenu {
        objectName: "main.menu.file"
        title: "File"
        Perform { text: "New Message"; actionId: "new_message"; keys: "Ctrl+N" }
        Perform { text: "New Activity"; actionId: "new_activity"; keys: "Ctrl+Shift+N" }
        AppMenuSeparator {}
        Perform { text: "Go to Assistant"; actionId: "go_to_today"; keys: "Ctrl+1" }
        Perform { text: "Go to Workspace"; actionId: "go_to_workspace"; keys: "Ctrl+2" }
        Perform { text: "Go to Calendar"; actionId: "go_to_calendar"; keys: "Ctrl+3" }
        Perform { text: "Go to Contacts"; actionId: "go_to_contacts"; keys: "Ctrl+4" }
        Perform { text: "Go to Connections"; actionId: "go_to_connections"; keys: "Ctrl+5" }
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
            text: bar.commands.readStateTitle; actionId: "mark_as_read"; keys: "Ctrl+Shift+R"
        }
        Perform { text: "Reply"; actionId: "reply_to_message"; keys: "Ctrl+R" }
        Perform { text: "Mark Done"; actionId: "archive_message"; keys: "Ctrl+E" }
        Perform { text: "Convert to Activity"; actionId: "convert_to_activity"; keys: "Ctrl+T" }
        Perform { text: "Snooze for Tomorrow"; actionId: "snooze"; keys: "Meta+Alt+Z" }
    }
    AppMenu {
        objectName: "main.menu.activity"
        title: "Activity"
        Perform {
            objectName: "main.menu.complete"
            text: bar.commands.activityTitle; actionId: "complete_activity"; keys: "Ctrl+Shift+D"
        }
    }
    AppMenu {
        objectName: "main.menu.view"
        title: "View"
        Perform { text: "Command Palette"; actionId: "toggle_command_palette"; keys: "Ctrl+M" }
        AppMenuSeparator {}
        Perform { text: "Go Back"; actionId: "go_back"; keys: "Ctrl+[" }
        AppMenuSeparator {}
        Perform { text: "Focus Messages"; actionId: "focus_messages"; keys: "Ctrl+Alt+M" }
        Perform { text: "Focus Activities"; actionId: "focus_activities"; keys: "Ctrl+Alt+A" }
    }
}
