// The left column of the contacts screen: the search field, "Find Duplicates", then the
// loading state, an empty state or the rows. A click selects one row, Ctrl adds or removes one,
// Shift selects a range; a row's context menu asks to delete that row's contact.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Contacts

Item {
    id: column
    required property ContactsController screen
    readonly property string listState: screen ? screen.listState : "loading"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: searchRow.implicitHeight + 16
                radius: 8
                color: Theme.fieldBackground
                RowLayout {
                    id: searchRow
                    anchors.fill: parent
                    anchors.margins: 8
                    SymbolIcon {
                        Layout.preferredWidth: Theme.body
                        Layout.preferredHeight: Theme.body
                        name: "magnifyingglass"
                        color: Theme.textSecondary
                    }
                    TextField {
                        id: searchField
                        objectName: "contacts.search"
                        Accessible.name: "Search contacts"
                        Layout.fillWidth: true
                        placeholderText: "Search contacts..."
                        text: column.screen ? column.screen.searchText : ""
                        onTextEdited: if (column.screen) column.screen.searchText = text
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.body
                        color: Theme.textPrimary
                        placeholderTextColor: Theme.textTertiary
                        background: null
                        padding: 0
                    }
                }
            }
            PressableButton {
                objectName: "contacts.findDuplicates"
                Layout.fillWidth: true
                hasBackground: true
                fill: Theme.strongFill
                foreground: Theme.textPrimary
                text: "Find Duplicates"
                onClicked: column.screen.openDuplicateReview()
                ToolTipArea { text: "Review contacts that may refer to the same person" }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "contacts.loading"
                anchors.centerIn: parent
                visible: column.listState === "loading"
                spacing: 12
                BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                Text {
                    text: "Loading contacts…"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: Theme.textSecondary
                }
            }
            EmptyStatePlaceholder {
                objectName: "contacts.empty.search"
                anchors.fill: parent
                visible: column.listState === "search"
                title: "No results"
                message: "No contacts match your search."
                systemImage: "person.2"
            }
            EmptyStatePlaceholder {
                objectName: "contacts.empty"
                anchors.fill: parent
                visible: column.listState === "empty"
                title: "No contacts yet"
                message: "Add someone manually, or connect an account to import the contacts you already have."
                systemImage: "person.2"
                actionTitle: "Add contact"
                action: function() { column.screen.requestAddContact(); }
            }
            ListView {
                id: list
                objectName: "contacts.list"
                anchors.fill: parent
                visible: column.listState === "list"
                clip: true
                model: column.screen ? column.screen.rows : null
                boundsBehavior: Flickable.StopAtBounds
                delegate: Rectangle {
                    id: rowItem
                    required property string contactId
                    required property string displayName
                    required property string initials
                    required property bool isFavorite
                    required property var relationship
                    required property var company
                    required property bool selected
                    objectName: "contacts.row." + contactId
                    // A screen reader finds the row as a button named after the contact; its
                    // press selects the contact alone, as a plain click does.
                    Accessible.role: Accessible.Button
                    Accessible.name: displayName
                    Accessible.focusable: true
                    Accessible.selectable: true
                    Accessible.selected: selected
                    Accessible.onPressAction: column.screen.selectOnly(rowItem.contactId)
                    width: ListView.view.width
                    implicitHeight: content.implicitHeight + 8
                    radius: 6
                    color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
                                    : "transparent"
                    ContactRow {
                        id: content
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        displayName: rowItem.displayName
                        initials: rowItem.initials
                        isFavorite: rowItem.isFavorite
                        relationship: rowItem.relationship
                        company: rowItem.company
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: (mouse) => {
                            if (mouse.button === Qt.RightButton) {
                                rowMenu.popup();
                            } else if (mouse.modifiers & Qt.ControlModifier) {
                                column.screen.toggleSelected(rowItem.contactId);
                            } else if (mouse.modifiers & Qt.ShiftModifier) {
                                column.screen.selectRangeTo(rowItem.contactId);
                            } else {
                                column.screen.selectOnly(rowItem.contactId);
                            }
                        }
                    }
                    Menu {
                        id: rowMenu
                        MenuItem {
                            objectName: "contacts.row.delete"
                            text: "Delete Contact…"
                            onTriggered: column.screen.requestDeletion(rowItem.contactId)
                        }
                    }
                }
            }
        }
    }
}
