// The settings screen of the main window: the 200-wide sidebar of the five sections beside the
// selected section's page. The general page is this module's; the others are hosted from their
// areas by URL, each made anew when its section is selected, with a placeholder while its
// controller (from `pages`, a SettingsPages) or its file is absent.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Settings

Rectangle {
    id: view
    objectName: "settings.view"
    required property SettingsController controller
    property SettingsPages pages: null
    color: Theme.appBackground

    readonly property var sections: [
        { title: "General", symbol: "gearshape" },
        { title: "Account", symbol: "person.crop.circle" },
        { title: "Keyboard Shortcuts", symbol: "keyboard" },
        { title: "Automations", symbol: "bolt.circle" },
        { title: "MCP Clients", symbol: "link" }
    ]

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "settings.sidebar"
            Layout.preferredWidth: 200
            Layout.fillHeight: true
            color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.05)
            Column {
                width: parent.width
                Text {
                    width: parent.width
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 12
                    bottomPadding: 12
                    text: "Settings"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.callout
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.border
                }
                Repeater {
                    model: view.sections
                    delegate: Rectangle {
                        id: entry
                        required property var modelData
                        required property int index
                        readonly property bool selected: view.controller.section === index
                        objectName: "settings.sidebar." + index
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.title
                        Accessible.selectable: true
                        Accessible.selected: selected
                        Accessible.onPressAction: view.controller.section = entry.index
                        width: parent.width
                        height: entryRow.implicitHeight + 24
                        color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                                        : "transparent"
                        Row {
                            id: entryRow
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Item {
                                width: 20
                                height: 20
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    width: 16
                                    height: 16
                                    name: entry.modelData.symbol
                                    color: entry.selected ? Theme.accent : Theme.textPrimary
                                }
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                width: entry.width - 16 - 20 - 10 - 4
                                elide: Text.ElideRight
                                text: entry.modelData.title
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.subheadline
                                color: entry.selected ? Theme.accent : Theme.textPrimary
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: view.controller.section = entry.index
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.border
        }

        // The selected section's page; a change of section makes a new one.
        Item {
            id: pageArea
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                objectName: "settings.page.general"
                anchors.fill: parent
                active: view.controller.section === 0
                sourceComponent: Component {
                    GeneralSettingsPage {
                        controller: view.controller
                        pages: view.pages
                    }
                }
            }
            Loader {
                objectName: "settings.page.account"
                anchors.fill: parent
                active: view.controller.section === 1
                sourceComponent: Component {
                    Rectangle {
                        color: Theme.appBackground
                        Flickable {
                            id: accountScroller
                            anchors.fill: parent
                            contentWidth: width
                            contentHeight: accountColumn.implicitHeight + 32
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                            Column {
                                id: accountColumn
                                x: 16
                                y: 16
                                width: Math.max(0, Math.min(600, accountScroller.width - 32))
                                spacing: 20
                                // Reset, profile, logout and the account deletion
                                // (module "Corvanta.SettingsCards").
                                HostedSettingsPage {
                                    objectName: "settings.account"
                                    width: parent.width
                                    fills: false
                                    fallbackHeight: 480
                                    title: "Account"
                                    url: "qrc:/qt/qml/Corvanta/SettingsCards/AccountSettingsPage.qml"
                                    ready: view.pages !== null && view.pages.account !== null
                                    properties: ({ controller: view.pages ? view.pages.account : null })
                                }
                                // The devices page, below its heading.
                                Column {
                                    width: parent.width
                                    spacing: 8
                                    Text {
                                        objectName: "settings.devices.heading"
                                        text: "Devices"
                                        textFormat: Text.PlainText
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.footnote
                                        font.weight: Font.DemiBold
                                        color: Theme.textSecondary
                                    }
                                    HostedSettingsPage {
                                        objectName: "settings.devices"
                                        width: parent.width
                                        fills: false
                                        fallbackHeight: 320
                                        title: "Devices"
                                        url: "qrc:/qt/qml/Corvanta/SettingsCards/DevicesSettingsPage.qml"
                                        ready: view.pages !== null && view.pages.devices !== null
                                        properties: ({ controller: view.pages ? view.pages.devices : null })
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Loader {
                objectName: "settings.page.keyboardShortcuts"
                anchors.fill: parent
                active: view.controller.section === 2
                sourceComponent: Component {
                    HostedSettingsPage {
                        objectName: "settings.shortcuts"
                        title: "Keyboard Shortcuts"
                        url: "qrc:/qt/qml/Corvanta/Commands/ShortcutSettingsView.qml"
                        ready: view.pages !== null && view.pages.shortcuts !== null
                        properties: ({ manager: view.pages ? view.pages.shortcuts : null,
                                       editingAction: "", showingResetConfirmation: false })
                    }
                }
            }
            Loader {
                objectName: "settings.page.automations"
                anchors.fill: parent
                active: view.controller.section === 3
                sourceComponent: Component {
                    HostedSettingsPage {
                        objectName: "settings.automations"
                        title: "Automations"
                        url: "qrc:/qt/qml/Corvanta/Automation/AutomationsSettingsView.qml"
                        ready: view.pages !== null && view.pages.automations !== null
                        properties: ({ settings: view.pages ? view.pages.automations : null })
                    }
                }
            }
            Loader {
                objectName: "settings.page.mcpClients"
                anchors.fill: parent
                active: view.controller.section === 4
                sourceComponent: Component {
                    HostedSettingsPage {
                        objectName: "settings.mcp"
                        title: "MCP Clients"
                        url: "qrc:/qt/qml/Corvanta/Mcp/McpSettingsView.qml"
                        ready: view.pages !== null && view.pages.mcp !== null
                        properties: ({ service: view.pages ? view.pages.mcp : null })
                    }
                }
            }
        }
    }
}
