// The senders screen: the title block, then "Loading senders…", "No senders yet" or the
// senders by message count; the undo banner floats over the bottom edge, and a sweep waits for
// the alert's confirmation. Loads when shown; the screen reloads on message changes.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Rectangle {
    id: view
    objectName: "senders.screen"
    required property var screen
    color: Theme.appBackground
    Component.onCompleted: screen.load()

    Column {
        id: column
        anchors.fill: parent
        spacing: 0
        Column {
            objectName: "senders.title"
            width: parent.width
            padding: 16
            spacing: 2
            Text {
                text: "Senders"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title3
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Item {
            width: parent.width
            height: parent.height - y
            Text {
                objectName: "senders.loading"
                anchors.centerIn: parent
                visible: view.screen.isLoading
                text: "Loading senders…"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
            Text {
                objectName: "senders.empty"
                anchors.centerIn: parent
                visible: !view.screen.isLoading && view.screen.senders.length === 0
                text: "No senders yet"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
            ListView {
                objectName: "senders.list"
                anchors.fill: parent
                anchors.margins: 12
                visible: !view.screen.isLoading && view.screen.senders.length > 0
                clip: true
                spacing: 8
                model: view.screen.senders
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: SenderVolumeRow {
                    required property var modelData
                    width: ListView.view.width
                    sender: modelData
                    onSweep: (scope, value, verb) => view.screen.requestSweep(scope, value, verb)
                    onRule: (scope, value) => view.screen.createRule(scope, value, "archive")
                }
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
        Row {
            id: bannerRow
            anchors.centerIn: parent
            spacing: 8
            Text {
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
