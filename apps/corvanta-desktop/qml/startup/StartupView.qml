// The splash window's content while the application starts and while signed out: the logo and,
// under it, what the start-up state asks for. Content is keyed by the controller's phase key: a
// new phase fades in as new content, a repeated state keeps it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Startup
import Corvanta.Pairing
import Corvanta.Recovery
import Corvanta.SignIn

Rectangle {
    id: view
    objectName: "startup.view"
    required property StartupScreenController controller
    // The onboarding steps' screens of other areas, by step name ("addConnection",
    // "pickChannels", "welcome"); a step without one shows only what this screen adds.
    property var onboardingComponents: ({})

    readonly property bool payload: controller.payloadState
    readonly property bool plain: !payload
    // The least room above the logo, so that it never meets the window's top edge.
    readonly property int topMargin: 20
    // The plain states' logo: 300 points, less where the content under it would not show whole
    // in the window, never less than the payload states' 150.
    readonly property real plainLogoSide:
        Math.max(150, Math.min(300, page.height - topMargin - content.Layout.preferredHeight))
    color: Theme.screenBackground
    opacity: 0

    Component.onCompleted: {
        controller.appeared();
        if (Theme.reduceMotion) {
            opacity = 1;
        } else {
            appear.start();
        }
    }
    NumberAnimation {
        id: appear
        target: view
        property: "opacity"
        to: 1
        duration: Theme.gentleMs
        easing.type: Easing.OutCubic
    }

    // Scrolls the page just far enough that the whole item shows.
    function reveal(item) {
        const box = item.mapToItem(page.contentItem, 0, 0, item.width, item.height);
        const limit = Math.max(0, page.contentHeight - page.height);
        if (box.y < page.contentY) {
            page.contentY = Math.max(0, box.y);
        } else if (box.y + box.height > page.contentY + page.height) {
            page.contentY = Math.min(limit, box.y + box.height - page.height);
        }
    }

    // Plain states spread over the whole height, and where the logo and the content (the
    // sign-in form with its providers) need more, the logo gives way down to its payload size
    // so that the whole form shows; beyond that the page scrolls as one, the logo with it. The
    // logo keeps 20 points from the top in every state. The payload states' stack keeps its own
    // height, centred.
    Flickable {
        id: page
        objectName: "startup.page"
        anchors.fill: parent
        contentWidth: width
        contentHeight: stack.y + stack.height
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: page.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        ColumnLayout {
            id: stack
            width: page.width
            height: view.plain ? Math.max(page.height, implicitHeight)
                               : Math.min(implicitHeight, page.height)
            y: view.plain ? 0 : (page.height - height) / 2
            spacing: 0

            Item {
                objectName: "startup.topSpacer"
                Layout.fillHeight: true
                Layout.preferredHeight: view.plain ? 0 : 20
                Layout.minimumHeight: view.plain ? view.topMargin : 0
                Layout.maximumHeight: view.controller.hasLoaderLine ? Number.POSITIVE_INFINITY
                                                                     : (view.plain ? 60 : 20)
            }
            Rectangle {
                id: logo
                objectName: "startup.logo"
                Layout.alignment: Qt.AlignHCenter
                property real side: view.plain ? view.plainLogoSide : 150
                Layout.preferredWidth: side
                Layout.preferredHeight: side
                radius: view.plain ? 48 : 24
                color: Theme.accent
                Behavior on side {
                    enabled: !Theme.reduceMotion
                    NumberAnimation { duration: Theme.gentleMs; easing.type: Easing.OutCubic }
                }
                Behavior on radius {
                    enabled: !Theme.reduceMotion
                    NumberAnimation { duration: Theme.gentleMs; easing.type: Easing.OutCubic }
                }
                Text {
                    anchors.centerIn: parent
                    text: "C"
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: logo.side * 0.6
                    font.bold: true
                }
            }
            Item {
                objectName: "startup.middleSpacer"
                Layout.fillHeight: view.plain
                Layout.preferredHeight: view.plain ? 0 : 16
                Layout.maximumHeight: view.plain ? Number.POSITIVE_INFINITY : 16
            }
            Loader {
                id: content
                objectName: "startup.content"
                Layout.fillWidth: true
                Layout.preferredHeight: item ? (item as Item).implicitHeight : 0
                // Below the logo in a payload state; a plain state's page scrolls instead.
                Layout.maximumHeight: view.plain ? Number.POSITIVE_INFINITY
                                                 : view.height - 16 - logo.side
                property string phase: view.controller.phaseKey
                sourceComponent: view.componentFor(phase)
                onPhaseChanged: {
                    if (!Theme.reduceMotion) {
                        fadeIn.restart();
                    }
                }
                NumberAnimation {
                    id: fadeIn
                    target: content
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: Theme.gentleMs
                    easing.type: Easing.OutCubic
                }
            }
        }
    }

    function componentFor(phase) {
        if (phase === "encryptionFirstTimeSetup") {
            return setupComponent;
        }
        if (phase === "encryptionUnlock") {
            return unlockComponent;
        }
        if (phase === "encryptionError") {
            return errorComponent;
        }
        if (phase === "unauthenticated") {
            return view.controller.signIn ? signInComponent : null;
        }
        if (phase === "onboarding.setupProfile") {
            return profileComponent;
        }
        if (phase === "onboarding.complete") {
            return completeComponent;
        }
        if (phase === "onboarding.addConnection") {
            return addConnectionComponent;
        }
        if (phase === "onboarding.pickChannels") {
            return view.onboardingComponents["pickChannels"] || null;
        }
        if (phase === "onboarding.welcome") {
            return view.onboardingComponents["welcome"] || null;
        }
        if (view.controller.hasLoaderLine) {
            return loaderComponent;
        }
        return null;
    }

    Component {
        id: loaderComponent
        StartupLoader { message: view.controller.loaderText }
    }
    Component {
        id: profileComponent
        SetupProfileView { controller: view.controller.setupProfile }
    }
    // Onboarding has nothing left: it ends as soon as this shows.
    Component {
        id: completeComponent
        Item { Component.onCompleted: view.controller.completeOnboarding() }
    }
    // The Google banner (for Google sign-ins) above the connection manager.
    Component {
        id: addConnectionComponent
        Column {
            objectName: "onboarding.addConnection"
            GoogleConnectionOnboardingHeader {
                width: parent.width
                visible: view.controller.showGoogleConnectionPrompt
            }
            Loader {
                width: parent.width
                sourceComponent: view.onboardingComponents["addConnection"] || null
            }
        }
    }
    // The form at its whole height: the page scrolls where the providers to sign in with make
    // it taller than the window.
    Component {
        id: signInComponent
        SignInView {
            controller: view.controller.signIn
            onRevealRequested: (item) => view.reveal(item)
        }
    }
    Component {
        id: errorComponent
        EncryptionErrorView {
            message: view.controller.errorMessage
            onRetry: view.controller.retryEncryption()
        }
    }
    Component {
        id: setupComponent
        Item {
            implicitHeight: setup.implicitHeight
            RecoveryCodeSetupView {
                id: setup
                anchors.horizontalCenter: parent.horizontalCenter
                controller: view.controller.recoverySetup
            }
        }
    }
    Component {
        id: unlockComponent
        Item {
            id: unlockHost
            // Pairing with another device in place of the recovery code.
            property bool pairing: false
            implicitHeight: pairing && pairingLoader.item ? (pairingLoader.item as Item).implicitHeight
                                                          : unlock.implicitHeight
            RecoveryUnlockView {
                id: unlock
                visible: !unlockHost.pairing
                anchors.horizontalCenter: parent.horizontalCenter
                controller: view.controller.recoveryUnlock
                canPair: view.controller.pairing !== null
                onPairRequested: unlockHost.pairing = true
            }
            Loader {
                id: pairingLoader
                active: unlockHost.pairing
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: PairingRequestView {
                    controller: view.controller.pairing
                    onBack: unlockHost.pairing = false
                }
            }
        }
    }
}
