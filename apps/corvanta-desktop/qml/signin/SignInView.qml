// The sign-in screen: the address first, then the password or a new one, then a two-step code,
// as the cloud answers. The controller keeps the state; Return submits unless that step's
// request still runs.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.SignIn

Item {
    id: screen
    objectName: "auth.screen"
    required property SignInController controller
    readonly property string step: controller.currentStep
    implicitHeight: column.implicitHeight

    // The scrolling view around the screen brings this part of it into view (the error line
    // after a provider's failure, which sits below the buttons).
    signal revealRequested(Item item)

    Component.onCompleted: controller.resetForm()
    Connections {
        target: screen.controller
        function onProviderFailed() {
            screen.revealRequested(errorLine);
        }
        function onFocusEmail() {
            const field = screen.find("auth.email");
            if (field) {
                field.forceActiveFocus();
            }
        }
        function onFocusPassword() {
            const field = screen.find("auth.password");
            if (field) {
                field.forceActiveFocus();
                // After what was typed ahead while the address was checked.
                field.cursorPosition = field.length;
            }
        }
    }
    function find(name) {
        return finder.search(stepBlock, name);
    }
    QtObject {
        id: finder
        function search(item, name) {
            if (item.objectName === name) {
                return item;
            }
            for (let i = 0; i < item.children.length; ++i) {
                const found = search(item.children[i], name);
                if (found) {
                    return found;
                }
            }
            return null;
        }
    }

    component AuthField: TextField {
        id: field
        property bool outlined: true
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
            color: Theme.fieldBackground
            border.width: field.outlined ? 1.5 : 0
            border.color: Theme.accent
        }
    }
    component ArrowButton: PressableButton {
        id: arrowButton
        property bool loading: false
        // Drawn as an arrow alone: its text is what a screen reader reads.
        Accessible.description: loading ? "Checking" : ""
        Layout.preferredWidth: 48
        Layout.preferredHeight: 48
        cornerRadius: 24
        padding: 0
        leftPadding: 0
        rightPadding: 0
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                visible: !arrowButton.loading
                name: "arrow.right"
                color: "white"
                width: 20
                height: 20
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: arrowButton.loading
                running: visible
                width: 28
                height: 28
            }
        }
    }
    component Prompt: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        font.weight: Font.Medium
        color: Theme.labelSecondary
    }

    // One row of provider buttons (wrapping where the column is too narrow), disabled while a
    // provider sign-in starts.
    component ProviderRow: Flow {
        id: row
        property var providers: []
        property SignInController controller
        spacing: 12
        Repeater {
            model: row.providers
            SignInButton {
                required property var modelData
                objectName: "auth.provider." + modelData.slug
                source: modelData
                isDisabled: row.controller.oauthInFlight
                onAction: row.controller.startProviderSignIn(modelData.slug)
            }
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        Item { Layout.preferredHeight: 16 }
        ColumnLayout {
            id: stepBlock
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 450
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            spacing: 6

            // The address.
            Prompt {
                visible: screen.step === "connect"
                text: "Enter your email address to continue"
            }
            RowLayout {
                visible: screen.step === "connect"
                Layout.fillWidth: true
                spacing: 12
                AuthField {
                    id: emailField
                    objectName: "auth.email"
                    placeholderText: "Enter your email address"
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
                    // Fixed while it is checked: what is typed then is for the password.
                    readOnly: screen.controller.isCheckingEmail
                    text: screen.controller.email
                    onTextEdited: screen.controller.email = text
                    Keys.onReturnPressed: screen.controller.returnInEmail()
                    Keys.onEnterPressed: screen.controller.returnInEmail()
                    Keys.onPressed: (event) => {
                        event.accepted = screen.controller.keyWhileChecking(event.key, event.text);
                    }
                }
                ArrowButton {
                    objectName: "auth.submit"
                    text: "Continue"
                    loading: screen.controller.isCheckingEmail
                    enabled: screen.controller.email.length > 0
                    onClicked: {
                        // Typing goes on in the field (and on to the password), not on the
                        // button.
                        emailField.forceActiveFocus();
                        screen.controller.submitEmail();
                    }
                }
            }

            // The password of an existing account, or a new one.
            Prompt {
                visible: screen.step === "login" || screen.step === "register"
                text: screen.step === "register" ? "Create a password" : "Enter your password"
            }
            // The address the password is for, as typed ("Change email" goes back to it).
            Text {
                objectName: "auth.passwordAddress"
                visible: screen.step === "login" || screen.step === "register"
                Layout.fillWidth: true
                text: screen.controller.email
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.labelPrimary
            }
            RowLayout {
                visible: screen.step === "login" || screen.step === "register"
                Layout.fillWidth: true
                spacing: 12
                AuthField {
                    objectName: "auth.password"
                    placeholderText: "Password"
                    Accessible.description: screen.controller.email
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    text: screen.controller.password
                    onTextEdited: screen.controller.password = text
                    Keys.onReturnPressed: screen.controller.returnInPassword()
                    Keys.onEnterPressed: screen.controller.returnInPassword()
                }
                ArrowButton {
                    objectName: "auth.submitPassword"
                    text: screen.step === "register" ? "Create account" : "Sign in"
                    loading: screen.controller.isLoading
                    enabled: screen.controller.password.length > 0
                    onClicked: screen.controller.submitPassword()
                }
            }
            RowLayout {
                visible: screen.step === "login" || screen.step === "register"
                Layout.fillWidth: true
                Layout.topMargin: 6
                PressableButton {
                    objectName: "auth.changeEmail"
                    hasBackground: false
                    padding: 0
                    leftPadding: 0
                    rightPadding: 0
                    text: "Change email"
                    onClicked: screen.controller.changeEmail()
                }
                Item { Layout.fillWidth: true }
                PressableButton {
                    objectName: "auth.forgotPassword"
                    visible: screen.step === "login"
                    hasBackground: false
                    padding: 0
                    leftPadding: 0
                    rightPadding: 0
                    text: "Forgot your password?"
                    onClicked: screen.controller.openPasswordReset()
                }
            }

            // The two-step code.
            Prompt {
                visible: screen.step === "twoFactor"
                color: Theme.labelPrimary
                text: "Enter your authenticator or two-step backup code"
            }
            AuthField {
                objectName: "auth.twoFactorCode"
                visible: screen.step === "twoFactor"
                outlined: false
                placeholderText: "Six-digit or backup code"
                inputMethodHints: Qt.ImhNoPredictiveText
                text: screen.controller.twoFactorCode
                onTextEdited: screen.controller.twoFactorCode = text
                Keys.onReturnPressed: screen.controller.returnInTwoFactorCode()
                Keys.onEnterPressed: screen.controller.returnInTwoFactorCode()
            }
            PressableButton {
                objectName: "auth.verify"
                visible: screen.step === "twoFactor"
                text: "Verify and sign in"
                font.pixelSize: Theme.callout
                font.weight: Font.DemiBold
                enabled: screen.controller.twoFactorCode.length > 0 && !screen.controller.isLoading
                onClicked: screen.controller.submitTwoFactorCode()
            }
        }
        // The providers to sign in with instead, on every step, when there is one.
        ColumnLayout {
            objectName: "auth.providers"
            visible: screen.controller.primaryProviders.length > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 450
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 12
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                spacing: 12
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Theme.labelTertiary
                    opacity: 0.3
                }
                Text {
                    text: "or"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    color: Theme.labelSecondary
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Theme.labelTertiary
                    opacity: 0.3
                }
            }
            ProviderRow {
                objectName: "auth.providers.primary"
                Layout.fillWidth: true
                controller: screen.controller
                providers: screen.controller.primaryProviders
            }
            ProviderRow {
                objectName: "auth.providers.secondary"
                Layout.fillWidth: true
                controller: screen.controller
                visible: screen.controller.showMoreOptions
                         && screen.controller.secondaryProviders.length > 0
                providers: screen.controller.secondaryProviders
                opacity: visible ? 1 : 0
                Behavior on opacity {
                    enabled: !Theme.reduceMotion
                    NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                }
            }
            PressableButton {
                objectName: "auth.moreOptions"
                visible: screen.controller.secondaryProviders.length > 0
                Layout.alignment: Qt.AlignHCenter
                hasBackground: false
                padding: 0
                leftPadding: 0
                rightPadding: 0
                text: screen.controller.showMoreOptions ? "Fewer sign-in options"
                                                        : "More sign-in options"
                font.pixelSize: Theme.subheadline
                onClicked: screen.controller.toggleMoreOptions()
            }
        }
        Text {
            id: errorLine
            objectName: "auth.error"
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            Layout.topMargin: 16
            Layout.bottomMargin: 60
            // A blank keeps the line's height when there is no error.
            text: screen.controller.errorMessage.length > 0
                  ? "%1".arg(screen.controller.errorMessage) : " "
            textFormat: Text.PlainText
            // Said as it appears; nothing is read while there is no error.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: screen.controller.errorMessage
            Accessible.ignored: screen.controller.errorMessage.length === 0
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            color: Theme.danger
        }
    }
}
