// The senders screen: the title block and a divider, then "Loading senders…", the empty
// state or the senders by message count; the undo banner floats over the bottom edge and a
// sweep waits for the alert's confirmation. Loads when shown; message changes reload it.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Outbox

Rectangle {
    id: view
    objectName: "senders.screen"
    required property SendersController screen
    color: Theme.appBackground
    Component.onCompleted: screen.reload()

    Column {
        id: header
        objectName: "senders.title"
        width: parent.width
        padding: 16
        spacing: 4
        Text {
            text: "Senders"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.largeTitle
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        Text {
            width: header.width - 32
            text: "See who fills your inbox, ranked by the last 90 days."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.textSecondary
        }
    }
    Rectangle { id: divider; y: header.height; width: parent.width; height: 1; color: Theme.border }
    Item {
        id: content
        y: divider.y + 1
        width: parent.width
        height: parent.height - y
        Column {
            objectName: "senders.loading"
            anchors.centerIn: parent
            visible: view.screen.isLoading
            spacing: 8
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
                implicitWidth: 28
                implicitHeight: 28
            }
            Text {
                text: "Loading senders…"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
        }
        EmptyStatePlaceholder {
            objectName: "senders.empty"
            anchors.fill: parent
            visible: !view.screen.isLoading && view.screen.senders.length === 0
            title: "No senders yet"
            message: "Sender volume appears after your messages sync."
            systemImage: "person.2"
        }
        ListView {
            objectName: "senders.list"
            anchors.fill: parent
            anchors.margins: 16
            visible: !view.screen.isLoading && view.screen.senders.length > 0
            clip: true
            spacing: 8
            model: view.screen.senders
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            delegate: SenderVolumeRow {
                required property var modelData
                width: ListView.view.width - 12
                sender: modelData
                onSweep: (scope, value, verb) => view.screen.prepareSweep(scope, value, verb)
                onRule: (scope, value, action) => view.screen.createRule(scope, value, action)
            }
        }
    }

    Rectangle {
        id: banner
        objectName: "senders.undoBanner"
        visible: view.screen.showsUndoBanner
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: bannerRow.implicitWidth + 24
        height: bannerRow.implicitHeight + 16
        radius: height / 2
        color: Theme.cardBackground
        border.color: Theme.border
        // The drop shadow: black at 20 %, 4 points down.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, 0.2)
        }
        Row {
            id: bannerRow
            anchors.centerIn: parent
            spacing: 8
            Text {
                objectName: "senders.undoText"
                anchors.verticalCenter: parent.verticalCenter
                text: view.screen.undoText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
            PressableButton {
                objectName: "senders.undo"
                anchors.verticalCenter: parent.verticalCenter
                hasBackground: false
                padding: 0
                leftPadding: 0
                rightPadding: 0
                text: "Undo"
                font.weight: Font.Medium
                onClicked: view.screen.undoLastSweep()
            }
        }
    }

    ConfirmDialog {
        objectName: "senders.confirm"
        visible: view.screen.confirming
        title: view.screen.confirmationTitle
        message: view.screen.confirmationMessage
        primaryText: view.screen.confirmationVerb
        destructive: view.screen.confirmationIsDestructive
        onAccepted: view.screen.confirmSweep()
        onRejected: if (view.screen.confirming) view.screen.dismissConfirmation()
    }
}
