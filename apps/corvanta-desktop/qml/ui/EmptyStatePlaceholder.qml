// What a list or pane shows when it has nothing: an optional symbol, the title, an optional
// message and, when both a title and a handler are given, one button. Fades and grows in once
// (0.35 s ease-out) unless motion is reduced. Accessible as "state.empty".
import QtQuick
import Corvanta.Ui

Item {
    id: placeholder
    objectName: "state.empty"
    required property string title
    property string message: ""
    property string systemImage: ""
    property string actionTitle: ""
    // A function to run from the button; without one there is no button.
    property var action: null
    property bool hasAppeared: false

    Accessible.role: Accessible.Grouping
    Accessible.name: title

    opacity: Theme.reduceMotion || hasAppeared ? 1 : 0
    scale: Theme.reduceMotion || hasAppeared ? 1 : 0.97
    Behavior on opacity { NumberAnimation { duration: Theme.gentleMs; easing.type: Easing.OutQuad } }
    Behavior on scale { NumberAnimation { duration: Theme.gentleMs; easing.type: Easing.OutQuad } }
    Component.onCompleted: hasAppeared = true

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width, implicitWidth)
        spacing: 12
        SymbolIcon {
            objectName: "state.empty.symbol"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: placeholder.systemImage.length > 0
            name: placeholder.systemImage
            color: Theme.textSecondary
            width: Theme.display40
            height: Theme.display40
        }
        Text {
            objectName: "state.empty.title"
            width: Math.min(implicitWidth, placeholder.width)
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            // Long titles and messages stay inside the pane.
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.largeTitle
            color: Theme.textSecondary
        }
        Text {
            objectName: "state.empty.message"
            visible: placeholder.message.length > 0
            width: Math.min(implicitWidth, placeholder.width)
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.message
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3
            color: Theme.textSecondary
        }
        Item {
            visible: button.visible
            width: 1
            height: 8 - parent.spacing + 12
        }
        PressableButton {
            id: button
            objectName: "state.empty.action"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: placeholder.actionTitle.length > 0 && typeof placeholder.action === "function"
            text: placeholder.actionTitle
            fill: Theme.strongFill
            foreground: Theme.textPrimary
            onClicked: placeholder.action()
        }
    }
}
