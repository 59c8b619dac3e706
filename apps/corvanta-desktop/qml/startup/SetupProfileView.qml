// The first-run name form: first and last name, Continue once both hold more than spaces.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Startup

Item {
    id: form
    objectName: "onboarding.profile"
    required property SetupProfileController controller
    implicitHeight: column.implicitHeight + 80

    Component.onCompleted: controller.prefillFromAccount()
    Connections {
        target: form.controller
        function onFocusField(field) {
            (field === "lastName" ? lastField : firstField).forceActiveFocus();
        }
    }

    component NameField: TextField {
        id: field
        Layout.fillWidth: true
        padding: 12
        font.family: Theme.fontFamily
        font.pixelSize: Theme.body
        color: Theme.labelPrimary
        placeholderTextColor: Theme.labelTertiary
        selectionColor: Theme.accent
        selectedTextColor: "white"
        Accessible.name: placeholderText
        background: Rectangle {
            radius: 8
            color: Theme.cardBackground
            border.width: 1.5
            border.color: Theme.accent
        }
    }
    component Label: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        font.weight: Font.Medium
        color: Theme.labelSecondary
    }

    ColumnLayout {
        id: column
        x: 40
        y: 40
        width: parent.width - 80
        spacing: 24

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            spacing: 8
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "What's your name?"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title2
                font.weight: Font.DemiBold
                color: Theme.labelPrimary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "This helps personalize your experience"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.labelSecondary
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 350
            spacing: 16
            ColumnLayout {
                spacing: 6
                Label { text: "First name" }
                NameField {
                    id: firstField
                    objectName: "onboarding.profile.firstName"
                    placeholderText: "First name"
                    text: form.controller.firstName
                    onTextEdited: form.controller.firstName = text
                    Keys.onReturnPressed: form.controller.returnInFirstName()
                    Keys.onEnterPressed: form.controller.returnInFirstName()
                }
            }
            ColumnLayout {
                spacing: 6
                Label { text: "Last name" }
                NameField {
                    id: lastField
                    objectName: "onboarding.profile.lastName"
                    placeholderText: "Last name"
                    text: form.controller.lastName
                    onTextEdited: form.controller.lastName = text
                    Keys.onReturnPressed: form.controller.saveProfile()
                    Keys.onEnterPressed: form.controller.saveProfile()
                }
            }
        }
        PressableButton {
            id: continueButton
            objectName: "onboarding.profile.continue"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 200
            Layout.preferredHeight: 44
            dimsWhenDisabled: false
            enabled: form.controller.canContinue && !form.controller.isLoading
            fill: form.controller.canContinue ? Theme.accent : Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
            text: form.controller.isLoading ? "" : "Continue"
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
            onClicked: form.controller.saveProfile()
            BusyIndicator {
                objectName: "onboarding.profile.progress"
                anchors.centerIn: parent
                visible: form.controller.isLoading
                running: visible
                scale: 0.8
                palette.dark: "white"
            }
        }
        Text {
            objectName: "onboarding.profile.error"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            visible: form.controller.errorMessage.length > 0
            text: "%1".arg(form.controller.errorMessage)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.danger
        }
    }
}
