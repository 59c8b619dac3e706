// The lock screen over the main window: opaque, takes every click, key and wheel turn, and asks
// for authentication as soon as it is shown. One accessible element, "app.lock.cover".
import QtQuick
import QtQuick.Controls
import Corvanta.App as App

FocusScope {
    id: cover
    objectName: "app.lock.cover"
    required property App.AppLock controller
    property bool dark: false

    readonly property color background: dark ? "#1C1C1E" : "#FFFFFF"
    readonly property color textPrimary: dark ? "#FFFFFF" : "#1C1C1E"
    readonly property color textSecondary: dark ? "#AEAEB2" : "#6E6E73"

    Accessible.role: Accessible.Pane
    Accessible.name: "Corvanta is locked"

    onVisibleChanged: {
        if (visible && controller && controller.isLocked) {
            controller.unlock();
        }
    }

    Rectangle {
        anchors.fill: parent
        color: cover.background
    }

    // Nothing reaches the content underneath.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }
    Keys.onPressed: event => event.accepted = true
    // Claiming every key before the window's shortcuts see it keeps the content's shortcuts
    // (archive, delete, ...) from acting under the cover.
    Keys.onShortcutOverride: event => event.accepted = true

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 420)
        spacing: 12

        // A closed padlock, 44 points high.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 44
            Rectangle {
                x: 8
                y: 0
                width: 20
                height: 26
                radius: 10
                color: "transparent"
                border.width: 4
                border.color: cover.textSecondary
            }
            Rectangle {
                y: 18
                width: 36
                height: 26
                radius: 5
                color: cover.textSecondary
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Corvanta is locked"
            color: cover.textPrimary
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            // The controller goes away before this item at shutdown.
            text: cover.controller ? "Unlock with " + cover.controller.methodName
                                     + " to view your data." : ""
            color: cover.textSecondary
            font.pixelSize: 13
        }
        Text {
            objectName: "app.lock.error"
            width: parent.width
            visible: text.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: cover.controller ? cover.controller.lastError : ""
            color: "#FF3B30"
            font.pixelSize: 12
        }
        Button {
            id: unlockButton
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "app.lock.unlock"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Unlock"
            focus: true
            highlighted: true
            enabled: cover.controller !== null && !cover.controller.isAuthenticating
            font.pixelSize: 15
            padding: 10
            leftPadding: 28
            rightPadding: 28
            onClicked: cover.controller.unlock()
            // The prominent button: the accent colour, lighter while an attempt runs.
            background: Rectangle {
                implicitWidth: 120
                implicitHeight: 36
                radius: 8
                color: "#007AFF"
                opacity: parent.enabled ? (unlockButton.down ? 0.8 : 1) : 0.4
                border.width: unlockButton.visualFocus ? 2 : 0
                border.color: cover.textPrimary
            }
            contentItem: Text {
                text: unlockButton.text
                font: unlockButton.font
                color: "#FFFFFF"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
