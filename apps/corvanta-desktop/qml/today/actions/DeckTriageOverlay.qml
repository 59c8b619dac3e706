// The deck's keyboard overlay over the whole screen: a dimming layer (one click closes
// everything), and over it the later menu of the card it was opened for or, when only the help
// was asked for, the triage shortcuts with their current chords. Fades in and out.
import QtQuick
import Corvanta.Ui
import Corvanta.Assist
import Corvanta.Inbox

Item {
    id: overlay
    // The screen's deck keyboard triage (DeckKeyboardTriage).
    required property var triage

    anchors.fill: parent
    z: 90
    opacity: overlay.triage.overlayVisible ? 1 : 0
    visible: opacity > 0
    Behavior on opacity {
        enabled: !Theme.reduceMotion
        NumberAnimation { duration: 150 }
    }

    Rectangle {
        objectName: "today.deckOverlay.dim"
        anchors.fill: parent
        color: "black"
        opacity: 0.2
        MouseArea {
            anchors.fill: parent
            onClicked: overlay.triage.closeOverlay()
        }
    }

    AssistDeckLaterMenu {
        objectName: "today.deckOverlay.later"
        anchors.centerIn: parent
        visible: overlay.triage.laterMenuVisible
        focus: visible
        onSelect: function (choice) { overlay.triage.chooseLater(choice === 1) }
        onDismiss: overlay.triage.closeLaterMenu()
    }

    InboxShortcutCheatSheet {
        objectName: "today.deckOverlay.help"
        anchors.centerIn: parent
        visible: !overlay.triage.laterMenuVisible && overlay.triage.shortcutHelpVisible
        focus: visible
        rows: overlay.triage.shortcutRows
        onDismissed: overlay.triage.closeShortcutHelp()
    }
}
