// The frameless window the tray icon opens: the popup content, closed again when it loses
// focus or when an action led into the main window.
import QtQuick
import QtQuick.Window
import Corvanta.Tray

Window {
    id: win
    required property TrayPopup popup
    property string syncText: ""
    property bool closesOnDeactivate: true
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 360
    height: content.implicitHeight
    color: "transparent"
    title: "Corvanta"
    onActiveChanged: if (!active && closesOnDeactivate && visible) win.hide()

    Connections {
        target: win.popup
        function onDismissRequested() { win.hide() }
    }

    TrayPopupContent {
        id: content
        anchors.fill: parent
        popup: win.popup
        syncText: win.syncText
    }
}
