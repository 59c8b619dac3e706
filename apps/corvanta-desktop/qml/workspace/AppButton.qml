// The application's text button: a rounded rectangle with an optional leading spinner, SVG
// icon or symbol (in that order of precedence) and the title. Colours come from ButtonKit;
// a loading or disabled button is blocked and ignores clicks.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Workspace

Item {
    id: root
    property string title: ""
    property string icon: ""
    property string iconSVG: ""
    property int buttonStyle: ButtonKit.Primary
    property int size: ButtonKit.Medium
    property bool isLoading: false
    property bool isDisabled: false
    signal action()

    readonly property bool blocked: isLoading || isDisabled
    implicitWidth: control.implicitWidth
    implicitHeight: control.implicitHeight

PressableButton {
    id: control
    anchors.fill: parent
    readonly property bool blocked: root.blocked
    readonly property var colors: ButtonKit.colors(root.buttonStyle, root.isLoading, root.isDisabled, Theme.dark)
    readonly property var metrics: ButtonKit.metrics(root.size)
    readonly property string leading: root.isLoading ? "spinner"
                                    : root.iconSVG.length > 0 ? "svg"
                                    : root.icon.length > 0 ? "symbol" : ""

    enabled: !blocked
    hasBackground: root.buttonStyle !== ButtonKit.Tertiary
    dimsWhenDisabled: false
    text: root.title
    leftPadding: metrics.horizontalPadding
    rightPadding: metrics.horizontalPadding
    topPadding: metrics.verticalPadding
    bottomPadding: metrics.verticalPadding
    font.family: Theme.fontFamily
    font.pixelSize: metrics.fontPixelSize
    font.weight: Font.Medium
    onClicked: if (!blocked) root.action()

    contentItem: Row {
        spacing: control.leading.length > 0 ? 6 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.standardMs } }
        Spinner {
            objectName: "button.spinner"
            visible: control.leading === "spinner"
            anchors.verticalCenter: parent.verticalCenter
            width: control.metrics.iconSize
            height: width
            scale: 0.7
            color: control.colors.text
        }
        SVGView {
            objectName: "button.svg"
            visible: control.leading === "svg"
            anchors.verticalCenter: parent.verticalCenter
            width: control.metrics.iconSize
            height: width
            svgString: root.iconSVG
            isTemplate: true
            color: control.colors.text
        }
        SymbolIcon {
            objectName: "button.symbol"
            visible: control.leading === "symbol"
            anchors.verticalCenter: parent.verticalCenter
            width: control.metrics.iconSize
            height: width
            name: root.icon
            color: control.colors.text
        }
        Text {
            objectName: "button.title"
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            font: control.font
            color: control.colors.text
            Behavior on color { ColorAnimation { duration: Theme.standardMs } }
        }
    }

    background: Rectangle {
        objectName: "button.background"
        radius: 8
        color: control.colors.fill
        border.color: control.colors.border
        border.width: control.colors.borderWidth
        Behavior on color { ColorAnimation { duration: Theme.standardMs } }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: control.brightened ? 0.06 : 0
        }
    }
}
}
