// The main window: the workspace. At least 1200 by 700 points, first opened at 1440 by 900
// unless a frame was kept from an earlier session.
import QtQuick
import QtQuick.Window

Window {
    id: mainWindow
    title: "Corvanta"
    width: 1440
    height: 900
    minimumWidth: 1200
    minimumHeight: 700
    color: "#F5F5F7"

    // The workspace under the app lock (the application's one AppLockController, "appLock").
    AppLockView {
        anchors.fill: parent
        focus: true
        controller: typeof appLock !== "undefined" ? appLock : null

        Text {
            anchors.centerIn: parent
            text: "Corvanta"
            color: "#1C1C1E"
            font.pixelSize: 28
        }
    }

    // The toast strip in front of the workspace, once the application supplied its controller.
    readonly property QtObject toastController: typeof mainToast !== "undefined" ? mainToast : null
    Loader {
        anchors.fill: parent
        z: 1
        active: mainWindow.toastController !== null
        onActiveChanged: {
            if (active) {
                setSource("qrc:/qt/qml/Corvanta/Main/MainToast.qml",
                          { controller: mainWindow.toastController });
            } else {
                source = "";
            }
        }
    }
}
