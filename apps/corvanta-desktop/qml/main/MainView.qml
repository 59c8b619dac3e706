// The main window's content: the navigation bar, then the sidebar beside the current
// section's screen; in front, the command palette's dimmed layer and, in front of everything,
// the toast. The What's New sheet and the start-time prompt open over the whole window.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Main

Rectangle {
    id: view
    objectName: "main.shell"
    required property MainViewController controller
    // The screen of each section, by its raw value; sections without one show nothing yet.
    property var sectionComponents: ({})
    // The sidebar's content, beside every section that shows the sidebar.
    property Component sidebarComponent: null
    // The compose editor, shown in the compose sheet while the model holds a compose request.
    property var composeComponent: null
    // The command palette's panel, made anew each time the palette is shown.
    property Component paletteComponent: null
    color: Theme.appBackground

    Component.onCompleted: {
        controller.appeared();
        view.showWhatsNew();
    }
    // The sheet follows the model's payload: set anywhere, it opens; cleared, it closes.
    function showWhatsNew() {
        if (controller.whatsNewShown) {
            whatsNew.open();
        } else {
            whatsNew.close();
        }
    }
    Connections {
        target: view.controller
        function onWhatsNewChanged() { view.showWhatsNew(); }
    }

    readonly property var sectionNames: ["today", "workspace", "calendar", "crm", "insights",
                                         "connections", "settings"]

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        GlobalNavigation {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            controller: view.controller
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.border
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            Item {
                id: sidebar
                objectName: "main.sidebar"
                visible: view.controller.showSidebar
                Layout.preferredWidth: 400
                Layout.fillHeight: true
                Loader {
                    objectName: "main.sidebar.content"
                    anchors.fill: parent
                    sourceComponent: view.sidebarComponent
                }
            }
            Rectangle {
                visible: sidebar.visible
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: Theme.border
            }
            // Only the current section's screen exists; a change makes a new one.
            Item {
                id: sectionArea
                objectName: "main.section"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 0
                clip: true
                Loader {
                    id: section
                    objectName: "main.section." + view.sectionNames[view.controller.navigationSection]
                    anchors.fill: parent
                    property int current: view.controller.navigationSection
                    sourceComponent: view.sectionComponents[view.sectionNames[current]] || null
                    onCurrentChanged: {
                        if (!Theme.reduceMotion) {
                            sectionFade.restart();
                        }
                    }
                    NumberAnimation {
                        id: sectionFade
                        target: section
                        property: "opacity"
                        from: 0
                        to: 1
                        duration: 120
                        easing.type: Easing.InOutQuad
                    }
                }
            }
        }
    }

    // The command palette over a dimmed window; a click on the dimming closes it.
    Item {
        id: paletteLayer
        objectName: "main.commandPaletteLayer"
        anchors.fill: parent
        visible: view.controller.showCommandPalette
        Rectangle {
            objectName: "main.commandPaletteDimming"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.3)
            TapHandler { onTapped: view.controller.closeCommandPalette() }
        }
        Item {
            objectName: "main.commandPalette"
            y: 60
            width: Math.min(600, parent.width - 40)
            height: childrenRect.height
            anchors.horizontalCenter: parent.horizontalCenter
            Loader {
                width: parent.width
                active: paletteLayer.visible
                sourceComponent: view.paletteComponent
                focus: true
            }
        }
    }

    MainToast {
        anchors.fill: parent
        controller: view.controller.toast
        z: 1
    }

    Popup {
        id: whatsNew
        objectName: "main.whatsNewSheet"
        modal: true
        anchors.centerIn: parent
        width: Math.max(520, Math.min(560, view.width - 40))
        height: Math.max(460, Math.min(560, view.height - 40))
        padding: 0
        closePolicy: Popup.CloseOnEscape
        focus: true
        onClosed: view.controller.dismissWhatsNew()
        contentItem: Loader {
            focus: true
            active: whatsNew.visible
            sourceComponent: WhatsNewView {
                version: view.controller.whatsNewVersion
                html: view.controller.whatsNewHtml
                notesUrl: view.controller.whatsNewUrl
                onDone: view.controller.dismissWhatsNew()
            }
        }
    }

    // The compose sheet: only the model's request opens and closes it (a send that went out,
    // a discard, or anyone clearing the request).
    Popup {
        id: compose
        objectName: "main.composeSheet"
        modal: true
        visible: view.controller.composeOpen && view.composeComponent !== null
        anchors.centerIn: parent
        width: Math.max(550, Math.min(720, view.width - 40))
        height: Math.max(450, Math.min(640, view.height - 40))
        padding: 0
        closePolicy: Popup.NoAutoClose
        focus: true
        background: Rectangle {
            radius: 12
            color: Theme.appBackground
            border.width: 1
            border.color: Theme.border
        }
        contentItem: Loader {
            focus: true
            active: compose.visible
            sourceComponent: view.composeComponent
        }
    }

    // One suggestion at a time; either button closes it and the next one follows.
    Popup {
        id: startCorrection
        objectName: "main.startCorrection"
        modal: true
        visible: view.controller.hasStartCorrection
        anchors.centerIn: parent
        width: 420
        padding: 20
        closePolicy: Popup.NoAutoClose
        focus: true
        background: Rectangle {
            radius: 12
            color: Theme.cardBackground
            border.width: 1
            border.color: Theme.border
        }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                objectName: "main.startCorrection.title"
                Layout.fillWidth: true
                text: "Adjust the start time?"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "main.startCorrection.message"
                Layout.fillWidth: true
                text: view.controller.startCorrectionMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 8
                Item { Layout.fillWidth: true }
                PressableButton {
                    objectName: "main.startCorrection.keep"
                    text: "Keep Current Time"
                    fill: Theme.strongFill
                    foreground: Theme.textPrimary
                    onClicked: view.controller.keepStartCorrectionTime()
                }
                PressableButton {
                    objectName: "main.startCorrection.accept"
                    text: view.controller.startCorrectionAcceptLabel
                    focus: true
                    onClicked: view.controller.acceptStartCorrection()
                    Keys.onReturnPressed: view.controller.acceptStartCorrection()
                }
            }
        }
    }
}
