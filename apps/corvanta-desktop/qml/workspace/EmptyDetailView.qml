// The workspace's pane when nothing is selected.
import QtQuick
import Corvanta.Ui

EmptyStatePlaceholder {
    objectName: "workspace.empty"
    title: "Nothing selected"
    message: "Pick a message or an activity from the list to see it here."
    systemImage: "sidebar.left"
}
