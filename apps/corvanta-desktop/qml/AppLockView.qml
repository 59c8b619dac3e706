// The main window's content under the app lock. While locked the content takes no input, is
// hidden from accessibility once the cover is opaque, and the cover holds the keyboard focus;
// the content itself keeps running. The cover fades in and out over 0.15 s.
import QtQuick

FocusScope {
    id: lockView
    // The AppLockController.
    required property QtObject controller
    property bool dark: false
    default property alias content: contentHolder.data
    readonly property bool locked: controller.isLocked

    Component.onCompleted: controller.start()

    FocusScope {
        id: contentHolder
        objectName: "app.lock.content"
        anchors.fill: parent
        focus: !lockView.locked
        enabled: !lockView.locked
        visible: !lockView.locked || cover.opacity < 1
        Accessible.ignored: lockView.locked
    }

    AppLockCover {
        id: cover
        anchors.fill: parent
        controller: lockView.controller
        dark: lockView.dark
        focus: lockView.locked
        opacity: lockView.locked ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation {
                duration: 150
                easing.type: Easing.InOutQuad
            }
        }
    }

    onLockedChanged: {
        if (locked) {
            cover.forceActiveFocus();
        } else {
            contentHolder.forceActiveFocus();
        }
    }
}
