// The contacts section: the list column (320 wide), a divider and the detail pane (a prompt,
// the editor of the one selected contact, or the bulk pane), the merge-undo banner over the
// bottom (above any sheet), the merge sheet, the delete confirmation and failure alerts, and the new-contact and
// duplicate review sheets. The view state lives in the controller ("screen"); each visit
// starts it afresh.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Contacts

Item {
    id: root
    required property ContactsController screen
    // The single-contact pane; it gets `contactId` (text) and `screen`.
    property Component detailComponent: placeholderDetail
    // The new-contact sheet's content; its `close` calls screen.closeAddContact().
    property Component addContactComponent: placeholderSheet
    // The duplicate review's content; it gets `screen` and `mergeSheetComponent`.
    property Component duplicateReviewComponent: placeholderSheet
    readonly property string mode: screen ? screen.detailMode : "prompt"

    Component.onCompleted: if (screen) screen.appear()
    Component.onDestruction: if (screen) screen.leave()

    Rectangle {
        anchors.fill: parent
        color: Theme.screenBackground
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        ContactListColumn {
            objectName: "contacts.listColumn"
            Layout.preferredWidth: 320
            Layout.fillHeight: true
            screen: root.screen
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.border
        }
        Item {
            id: detailPane
            objectName: "contacts.detail"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Text {
                objectName: "contacts.detail.prompt"
                anchors.centerIn: parent
                visible: root.mode === "prompt"
                text: qsTr("Select a contact")
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.textSecondary
            }
            Loader {
                objectName: "contacts.detail.editor"
                anchors.fill: parent
                active: root.mode === "contact"
                sourceComponent: root.detailComponent
                onLoaded: {
                    item.contactId = Qt.binding(() => root.screen.editingContactId);
                    if (item.hasOwnProperty("screen"))
                        item.screen = root.screen;
                }
            }
            BulkSelectionPane {
                objectName: "contacts.bulk"
                anchors.fill: parent
                anchors.margins: 16
                visible: root.mode === "bulk"
                screen: root.screen
            }
        }
    }

    // The banner sits in the overlay above the sheets (a merge from the duplicate review leaves
    // that sheet open), so Undo and Dismiss answer while a sheet is shown.
    Popup {
        id: bannerPopup
        parent: T.Overlay.overlay
        modal: false
        focus: false
        closePolicy: Popup.NoAutoClose
        padding: 0
        z: 10
        background: null
        visible: root.visible && root.screen !== null && root.screen.hasMergeUndo
        // The screen's place in the overlay, followed as the screen is laid out again.
        readonly property point origin: root.width + root.height >= 0 && parent
                                        ? root.mapToItem(parent, 0, 0) : Qt.point(0, 0)
        width: Math.min(560, root.width - 24)
        x: origin.x + (root.width - width) / 2
        y: origin.y + root.height - height - 12
        contentItem: MergeUndoBanner {
            objectName: "contacts.merge.banner"
            screen: root.screen
        }
    }

    // ---- sheets and alerts

    Popup {
        id: mergePopup
        objectName: "contacts.mergeSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 0
        visible: root.screen !== null && root.screen.mergeSheet !== null
        background: null
        contentItem: Loader {
            active: mergePopup.visible
            sourceComponent: ContactMergeSheet {
                width: Math.max(480, Math.min(560, root.width - 48))
                height: Math.max(540, Math.min(680, root.height - 48))
                model: root.screen.mergeSheet
                onCancelled: root.screen.cancelMerge()
                onMerged: root.screen.confirmMerge()
            }
        }
    }

    Popup {
        objectName: "contacts.deleteConfirmation"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: root.screen !== null && root.screen.showingDeleteConfirmation
        width: 400
        padding: 20
        background: Rectangle { radius: 12; color: Theme.cardBackground }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                objectName: "contacts.delete.title"
                Layout.fillWidth: true
                text: root.screen ? root.screen.deleteConfirmationTitle : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: root.screen ? root.screen.deleteConfirmationMessage : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 12
                PressableButton {
                    objectName: "contacts.delete.cancel"
                    fill: Theme.strongFill
                    foreground: Theme.textPrimary
                    text: "Cancel"
                    onClicked: root.screen.cancelDelete()
                }
                PressableButton {
                    objectName: "contacts.delete.confirm"
                    fill: Theme.danger
                    text: "Delete"
                    onClicked: root.screen.confirmDelete()
                }
            }
        }
    }

    Popup {
        objectName: "contacts.deletionFailure"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: root.screen !== null && root.screen.deletionFailureMessage !== ""
        width: 400
        padding: 20
        background: Rectangle { radius: 12; color: Theme.cardBackground }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                text: "Couldn't Delete Contacts"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: root.screen ? root.screen.deletionFailureMessage : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
            PressableButton {
                Layout.alignment: Qt.AlignRight
                text: "OK"
                onClicked: root.screen.dismissDeletionFailure()
            }
        }
    }

    Popup {
        objectName: "contacts.addContact"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: root.screen !== null && root.screen.showingAddContact
        padding: 0
        background: null
        contentItem: Loader {
            active: parent.visible
            sourceComponent: root.addContactComponent
            onLoaded: {
                if (item.hasOwnProperty("screen"))
                    item.screen = root.screen;
                if (item.hasOwnProperty("close"))
                    item.close = function() { root.screen.closeAddContact(); };
            }
        }
    }

    Popup {
        objectName: "contacts.duplicates"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: root.screen !== null && root.screen.showingDuplicates
        padding: 0
        background: null
        contentItem: Loader {
            active: parent.visible
            sourceComponent: root.duplicateReviewComponent
            onLoaded: {
                item.screen = root.screen;
                if (item.hasOwnProperty("mergeSheetComponent"))
                    item.mergeSheetComponent = mergeSheetForReview;
                if (item.hasOwnProperty("close"))
                    item.close = function() { root.screen.closeDuplicateReview(); };
            }
        }
    }

    Component {
        id: mergeSheetForReview
        ContactMergeSheet {}
    }

    // Stand-ins until the editor and the sheets are plugged in.
    Component {
        id: placeholderDetail
        Item {
            property string contactId: ""
            property ContactsController screen: null
            Text {
                objectName: "contacts.detail.placeholder"
                anchors.centerIn: parent
                text: "Contact " + parent.contactId
                textFormat: Text.PlainText
                color: Theme.textSecondary
            }
        }
    }
    Component {
        id: placeholderSheet
        Rectangle {
            id: placeholderSheetRoot
            property ContactsController screen: null
            property var close: null
            implicitWidth: 420
            implicitHeight: 200
            radius: 12
            color: Theme.cardBackground
            PressableButton {
                anchors.centerIn: parent
                text: "Close"
                onClicked: if (placeholderSheetRoot.close) placeholderSheetRoot.close()
            }
        }
    }
}
