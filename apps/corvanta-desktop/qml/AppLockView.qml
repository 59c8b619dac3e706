// The main window's content under the app lock. While locked the content takes no input, is
// hidden from accessibility once the cover is opaque, and the cover holds the keyboard focus;
// the content itself keeps running. The cover fades in and out over 0.15 s.
import QtQuick
import Corvanta.App as App

FocusScope {
    id: lockView
    // The AppLockController; without one the content is shown as it is.
    property App.AppLock controller: null
    property bool dark: false
    default property alias content: contentHolder.data
    readonly property bool locked: controller ? controller.isLocked : false

    Component.onCompleted: {
        if (controller) {
            controller.start();
        }
    }

    FocusScope {
        id: contentHolder
        objectName: "app.lock.content"
        anchors.fill: parent
        focus: !lockView.locked
        enabled: !lockView.locked
        visible: !lockView.locked || !coverLoader.item || (coverLoader.item as Item).opacity < 1
        Accessible.ignored: lockView.locked
    }

    // The cover exists only with a controller.
    Loader {
        id: coverLoader
        anchors.fill: parent
        active: lockView.controller !== null
        focus: lockView.locked
        sourceComponent: AppLockCover {
            controller: lockView.controller
            dark: lockView.dark
            focus: true
            opacity: lockView.locked ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation {
                    duration: 150
                    easing.type: Easing.InOutQuad
                }
            }
        }
    }

    onLockedChanged: {
        if (locked && coverLoader.item) {
            (coverLoader.item as Item).forceActiveFocus();
        } else {
            contentHolder.forceActiveFocus();
        }
    }
}
