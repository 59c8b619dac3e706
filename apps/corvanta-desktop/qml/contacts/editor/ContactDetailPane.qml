// The contacts screen's pane for one selected contact: the editor over the shared
// ContactEditorController (`editor`), told the selected id; the screen (`screen`, when
// given) is told of the editor so that it commits before every change of the selection.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.ContactEditor

Item {
    id: pane
    property string contactId: ""
    property ContactEditorScreen screen: null
    property ContactEditor editor: ContactEditor

    onContactIdChanged: if (editor) editor.loadContact(contactId)
    Component.onCompleted: {
        if (editor)
            editor.loadContact(contactId)
        if (screen)
            screen.attachEditor(editor)
    }
    Component.onDestruction: {
        if (screen)
            screen.attachEditor(null)
        if (editor)
            editor.leave()
    }

    Loader {
        anchors.fill: parent
        active: pane.editor !== null
        sourceComponent: ContactDetailView {
            objectName: "contact.detail"
            visible: pane.editor.hasContact
            editor: pane.editor
            onAddNoteRequested: noteSheet.open()
            onDeleteRequested: {
                if (pane.screen)
                    pane.screen.requestDeleteConfirmation()
                else
                    pane.editor.requestDelete()
            }
        }
    }
    AddContactNoteSheet {
        id: noteSheet
        objectName: "contact.noteSheet"
        onSaved: (title, content) => pane.editor.saveNote(title, content)
    }
}
