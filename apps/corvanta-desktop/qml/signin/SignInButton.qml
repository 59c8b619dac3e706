// Signs in through one provider: its logo and "Sign in with <name>" on white with a teal
// border, the same in both appearances; the title never wraps or elides, the button grows.
// Half opacity and no presses while `isDisabled`. `source` is { name, slug, logo }.
import QtQuick
import Corvanta.Ui

Item {
    id: signIn
    required property var source
    property bool isDisabled: false
    signal action()

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight
    opacity: isDisabled ? 0.5 : 1
    Behavior on opacity { NumberAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad } }

    PressableButton {
        id: button
        objectName: "signin.button"
        anchors.fill: parent
        enabled: !signIn.isDisabled
        // The whole button fades to half, not its parts once more.
        dimsWhenDisabled: false
        hasBackground: true
        fill: "white"
        padding: 8
        leftPadding: 8
        rightPadding: 8
        text: "Sign in with %1".arg(signIn.source.name)
        contentItem: Row {
            spacing: 8
            SourceLogoView {
                anchors.verticalCenter: parent.verticalCenter
                size: 20
                name: signIn.source.name
                slug: signIn.source.slug
                logo: signIn.source.logo !== undefined ? signIn.source.logo : null
            }
            Text {
                objectName: "signin.title"
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Qt.rgba(0.10196, 0.10196, 0.10196, 1)
            }
        }
        onClicked: signIn.action()
    }
    Rectangle {
        objectName: "signin.border"
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1.5
        border.color: Theme.accent
    }
}
