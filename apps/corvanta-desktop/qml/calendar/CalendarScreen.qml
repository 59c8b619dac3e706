// The calendar section: the header bar, a divider, then the content of the current mode; the
// new-event sheet over it while the controller asks for it. The controller loads the events of
// the visible range; the mode views draw them.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: screenView
    objectName: "calendar.screen"
    required property QtObject screen
    // The new-event sheet's controller.
    required property QtObject newEvent
    color: Theme.cardBackground

    Component.onCompleted: screen.appear()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        CalendarHeader {
            Layout.fillWidth: true
            screen: screenView.screen
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.border }
        // The mode content. Until the mode views are mounted, the loaded events as a list.
        ListView {
            id: content
            objectName: "calendar.content"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: screenView.screen.eventRows
            delegate: Item {
                id: row
                required property var modelData
                width: content.width
                height: 32
                Text {
                    objectName: "calendar.content.title"
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    width: parent.width - 32
                    elide: Text.ElideRight
                    text: Qt.formatDateTime(row.modelData.start, "ddd d MMM hh:mm") + "  "
                          + row.modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    color: Theme.textPrimary
                }
                TapHandler { onTapped: screenView.screen.openEvent(row.modelData.id) }
            }
        }
    }

    Popup {
        id: sheetPopup
        objectName: "calendar.newEventSheet"
        modal: true
        visible: screenView.screen.showNewEvent
        anchors.centerIn: parent
        width: Math.max(460, Math.min(520, screenView.width - 40))
        height: Math.max(420, Math.min(600, screenView.height - 40))
        padding: 0
        closePolicy: Popup.CloseOnEscape
        onAboutToShow: screenView.newEvent.reset()
        onClosed: screenView.screen.showNewEvent = false
        contentItem: NewEventSheet {
            controller: screenView.newEvent
            onCloseRequested: sheetPopup.close()
        }
    }
}
