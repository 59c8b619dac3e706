// The splash window: the start-up screen, and later sign-in and onboarding. No title bar and
// no window buttons; 600 by 600 points, 960 by 800 during onboarding (no larger than the
// screen's free area), centred.
import QtQuick
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Onboarding as Onboarding
import Corvanta.Startup as Startup
import QtQuick.Window

Window {
    id: splash
    objectName: "corvanta-splash"
    readonly property bool onboarding: App.WindowManager ? App.WindowManager.onboarding : false
    readonly property string status: App.WindowManager ? App.WindowManager.statusText : ""
    readonly property bool starting: App.WindowManager ? App.WindowManager.starting : true

    title: "Corvanta"
    flags: Qt.Window | Qt.FramelessWindowHint
    // The size of the phase; the window is held to exactly that size.
    readonly property int wantedWidth: fitted(onboarding ? 960 : 600, Screen.desktopAvailableWidth)
    readonly property int wantedHeight: fitted(onboarding ? 800 : 600, Screen.desktopAvailableHeight)
    function fitted(size, room) { return room > 0 ? Math.min(size, room) : size }
    // A window manager keeps a window to the size limits it knows when a new size is asked for:
    // the limits are opened first, then the place and size asked for in one request, then the
    // limits closed on it. Every request carries the whole of the phase's geometry: the
    // windowing system answers late, and a request made from a size it has not yet answered
    // (a new width with the old height, say) can be the last one it carries out.
    function applySize() {
        minimumWidth = 0
        minimumHeight = 0
        maximumWidth = 16777215
        maximumHeight = 16777215
        setGeometry(Screen.width > 0 ? Math.round((Screen.width - wantedWidth) / 2) : 0,
                    Screen.height > 0 ? Math.round((Screen.height - wantedHeight) / 2) : 0,
                    wantedWidth, wantedHeight)
        minimumWidth = wantedWidth
        maximumWidth = wantedWidth
        minimumHeight = wantedHeight
        maximumHeight = wantedHeight
    }
    width: 600
    height: 600
    onWantedWidthChanged: applySize()
    onWantedHeightChanged: applySize()
    Component.onCompleted: applySize()
    // An answer to an earlier request can come after the last one: a size that settles
    // elsewhere than the phase's is asked for again.
    onWidthChanged: if (width !== wantedWidth) Qt.callLater(applySize)
    onHeightChanged: if (height !== wantedHeight) Qt.callLater(applySize)
    color: "#FFFFFF"

    // The start-up screen over the application model, once the application has supplied its
    // controller; until then (and without one) the plain splash below. A splash made again
    // after a sign-out finds the controller there at creation and loads the screen at once.
    readonly property Startup.StartupScreenController screenController:
        Controllers.present ? App.StartupController : null
    Loader {
        id: startupScreen
        objectName: "splash.startup"
        anchors.fill: parent
        active: splash.screenController !== null
        function follow() {
            if (active) {
                setSource("qrc:/qt/qml/Corvanta/Startup/StartupView.qml",
                          { controller: splash.screenController,
                            onboardingComponents: splash.onboardingComponents });
                // The onboarding screens' factory may come after the controller: the steps
                // follow it rather than keep the none there was at loading.
                if (item) {
                    item.onboardingComponents = Qt.binding(function () {
                        return splash.onboardingComponents;
                    });
                }
            } else {
                source = "";
            }
        }
        onActiveChanged: follow()
        Component.onCompleted: follow()
    }

    // The approval sheet of an MCP client waiting for access while start-up has not reached the
    // main window (the recovery code, the onboarding screens): the main window has the same one
    // once it opens.
    Loader {
        objectName: "splash.mcpApproval"
        anchors.fill: parent
        z: 1
        active: Controllers.present
        onActiveChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (active) {
                setSource("qrc:/qt/qml/Corvanta/Mcp/McpApprovalPresenter.qml",
                          { service: App.McpServer });
            } else {
                source = "";
            }
        }
    }

    // The first-run steps of other areas, each with its controller made for the screen.
    readonly property Onboarding.OnboardingScreens onboardingFactory:
        Controllers.present ? App.OnboardingScreens : null
    readonly property var onboardingComponents: onboardingFactory
        ? ({ addConnection: addConnectionStep, pickChannels: pickChannelsStep,
             welcome: welcomeStep }) : ({})
    // The provider step: the connections screen in its catalogue, with "Skip for Now", over the
    // start-up screen's own background and down to the window's bottom (below the logo).
    Component {
        id: addConnectionStep
        Item {
            objectName: "onboarding.addConnection.screen"
            implicitHeight: Math.max(0, splash.height - 190)
            Loader {
                id: addConnectionLoader
                anchors.fill: parent
                Component.onCompleted: setSource(
                    "qrc:/qt/qml/Corvanta/Connections/ConnectionsScreen.qml",
                    { screen: splash.onboardingFactory.createAddConnection(addConnectionLoader),
                      color: "transparent" })
            }
        }
    }
    Component {
        id: pickChannelsStep
        Loader {
            id: pickChannelsLoader
            Component.onCompleted: setSource(
                "qrc:/qt/qml/Corvanta/Onboarding/OnboardingPickChannelsView.qml",
                { controller: splash.onboardingFactory.createPickChannels(pickChannelsLoader) })
        }
    }
    Component {
        id: welcomeStep
        Loader {
            id: welcomeLoader
            Component.onCompleted: setSource(
                "qrc:/qt/qml/Corvanta/Onboarding/OnboardingWelcomeView.qml",
                { controller: splash.onboardingFactory.createWelcome(welcomeLoader) })
        }
    }

    Column {
        visible: !startupScreen.active
        anchors.centerIn: parent
        spacing: 24

        Rectangle {
            id: logo
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            radius: 60
            color: "#007AFF"
            Text {
                anchors.centerIn: parent
                text: "C"
                color: "#FFFFFF"
                font.pixelSize: 72
                font.bold: true
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Corvanta"
            color: "#1C1C1E"
            font.pixelSize: 34
            font.weight: Font.DemiBold
        }
        // A turning arc while start-up runs (plain Qt Quick: the splash loads no controls).
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 28
            height: 28
            visible: splash.starting
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 3
                border.color: "#D1D1D6"
            }
            Rectangle {
                id: dot
                width: 8
                height: 8
                radius: 4
                color: "#007AFF"
                x: parent.width / 2 - width / 2
                y: 0
            }
            RotationAnimation on rotation {
                running: splash.starting
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: splash.status
            color: "#6E6E73"
            font.pixelSize: 15
        }
    }
}
