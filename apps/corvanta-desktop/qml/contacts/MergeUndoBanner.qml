// After a merge: which contact went into which, with Undo and Dismiss. The names are the
// contacts' own, shown as plain text.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Contacts

Rectangle {
    id: banner
    required property ContactsController screen
    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: Theme.cardBackground
    border.width: 1
    border.color: Theme.border

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        SymbolIcon {
            Layout.preferredWidth: Theme.title3
            Layout.preferredHeight: Theme.title3
            name: "arrow.uturn.backward.circle"
            color: Theme.accent
        }
        Text {
            objectName: "contacts.merge.banner.text"
            Layout.fillWidth: true
            Layout.minimumWidth: 12
            text: banner.screen.mergeUndoText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.textPrimary
        }
        PressableButton {
            objectName: "contacts.merge.undo"
            text: "Undo"
            onClicked: banner.screen.undoMerge()
        }
        PressableButton {
            objectName: "contacts.merge.dismiss"
            fill: Theme.strongFill
            foreground: Theme.textPrimary
            text: "Dismiss"
            onClicked: banner.screen.dismissMergeUndo()
        }
    }
}
