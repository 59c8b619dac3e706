// The last first-run step: waits for the first messages, names the connected services and
// hands back with its one button. Service names come from the cloud: plain text, elided.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Onboarding

Item {
    id: view
    objectName: "onboarding.welcome"
    required property OnboardingWelcomeController controller
    implicitWidth: 600
    implicitHeight: 560
    readonly property bool landed: controller.firstMessageLanded

    onVisibleChanged: {
        if (visible) {
            controller.shown();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        Item { Layout.fillHeight: true }

        Rectangle {
            id: emblem
            objectName: "welcome.emblem"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 140
            Layout.preferredHeight: 140
            radius: 70
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, view.landed ? 0.18 : 0.10)
            Behavior on color {
                enabled: !Theme.reduceMotion
                ColorAnimation { duration: 350; easing.type: Easing.OutCubic }
            }
            SymbolIcon {
                id: symbol
                objectName: "welcome.symbol"
                anchors.centerIn: parent
                width: 64
                height: 64
                name: view.controller.symbolName
                color: Theme.accent
            }
            // A small bounce of the symbol each time the state changes.
            SequentialAnimation {
                id: bounce
                NumberAnimation { target: symbol; property: "scale"; to: 1.15; duration: 120; easing.type: Easing.OutCubic }
                NumberAnimation { target: symbol; property: "scale"; to: 1.0; duration: 180; easing.type: Easing.OutBack }
            }
        }
        Connections {
            target: view
            function onLandedChanged() {
                bounce.restart();
                if (!Theme.reduceMotion) {
                    headlineFade.restart();
                }
            }
        }

        NumberAnimation {
            id: headlineFade
            target: headline
            property: "opacity"
            from: 0
            to: 1
            duration: 350
            easing.type: Easing.OutCubic
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                id: headline
                objectName: "welcome.headline"
                Layout.fillWidth: true
                text: view.controller.headline
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title2
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "welcome.subText"
                Layout.fillWidth: true
                Layout.leftMargin: 40
                Layout.rightMargin: 40
                text: view.controller.subText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
        }

        Rectangle {
            objectName: "welcome.connected"
            visible: view.controller.connectedLine.length > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: view.width - 80
            implicitWidth: connectedRow.implicitWidth + 24
            implicitHeight: connectedRow.implicitHeight + 16
            radius: 6
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
            RowLayout {
                id: connectedRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 8
                SymbolIcon {
                    name: "link"
                    color: Theme.textSecondary
                    Layout.preferredWidth: 13
                    Layout.preferredHeight: 13
                }
                Text {
                    objectName: "welcome.connectedLine"
                    Layout.fillWidth: true
                    text: view.controller.connectedLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
            }
        }

        Item { Layout.fillHeight: true }

        PressableButton {
            objectName: "welcome.button"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 40
            hasBackground: true
            implicitWidth: 240
            implicitHeight: 44
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
            text: view.controller.buttonLabel
            onClicked: view.controller.leave()
        }
    }
}
