// The application's round button: one symbol (or the spinner while loading) on a circle.
// Read as `accessibilityLabel` (else the symbol name), with ", in progress" while loading.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Workspace

Item {
    id: root
    property string icon: ""
    property string accessibilityLabel: ""
    property int buttonStyle: ButtonKit.Primary
    property real size: 36
    property bool isLoading: false
    property bool isDisabled: false
    signal action()

    readonly property bool blocked: isLoading || isDisabled
    readonly property var colors: ButtonKit.iconColors(buttonStyle, isLoading, isDisabled, Theme.dark)
    readonly property string spokenLabel: (accessibilityLabel.length > 0 ? accessibilityLabel : icon)
                                          + (isLoading ? ", in progress" : "")
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "iconButton.circle"
        anchors.fill: parent
        radius: width / 2
        color: root.colors.fill
        border.color: root.colors.border
        border.width: root.colors.borderWidth
    }
    PressableButton {
        id: button
        objectName: "iconButton.button"
        anchors.fill: parent
        enabled: !root.blocked
        hasBackground: root.buttonStyle !== ButtonKit.Tertiary
        dimsWhenDisabled: false
        padding: 0
        leftPadding: 0
        rightPadding: 0
        topPadding: 0
        bottomPadding: 0
        Accessible.name: root.spokenLabel
        onClicked: if (!root.blocked) root.action()
        background: Item {}
        contentItem: Item {
            // Press and hover act on the symbol only; the circle stays.
            Spinner {
                visible: root.isLoading
                anchors.centerIn: parent
                width: root.size * 0.4
                height: width
                scale: 0.7
                color: root.colors.text
            }
            SymbolIcon {
                objectName: "iconButton.symbol"
                visible: !root.isLoading
                anchors.centerIn: parent
                width: root.size * 0.4
                height: width
                name: root.icon
                color: root.colors.text
            }
        }
    }
}
