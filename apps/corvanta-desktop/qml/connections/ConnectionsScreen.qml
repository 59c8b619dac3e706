// The connections screen: the user's connections, the integration catalogue, or the channel
// manager of one connection, by the controller's mode. It fills its container over the app
// background; the columns are at most 600 wide and centred.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Connections
import Corvanta.ChannelManager as ChannelManager

Rectangle {
    id: view
    objectName: "connections.screen"
    required property ConnectionsScreenModel screen
    readonly property string mode: screen.mode
    readonly property real columnWidth: Math.max(0, Math.min(600, width - 48))
    color: Theme.appBackground

    Component.onCompleted: screen.restoreSelection()

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.border
    }
    component ScreenText: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        wrapMode: Text.Wrap
    }

    // ---- list
    Flickable {
        id: listMode
        objectName: "connections.list"
        anchors.fill: parent
        visible: view.mode === "list"
        contentWidth: width
        contentHeight: listColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: listColumn
            x: (listMode.width - width) / 2
            width: view.columnWidth
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.bottomMargin: 20
                spacing: 12
                SymbolIcon {
                    Layout.preferredWidth: Theme.title3
                    Layout.preferredHeight: Theme.title3
                    name: "link"
                    color: Theme.textPrimary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    ScreenText {
                        Layout.fillWidth: true
                        text: qsTr("Your Connections")
                        font.pixelSize: Theme.title2
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    ScreenText {
                        Layout.fillWidth: true
                        text: qsTr("Manage your accounts and add connections")
                        font.pixelSize: Theme.subheadline
                        color: Theme.textSecondary
                    }
                }
                AddConnectionButton {
                    objectName: "connections.add.header"
                    visible: view.screen.hasConnections
                    labelHorizontalPadding: 16
                    labelVerticalPadding: 8
                    onClicked: view.screen.showCatalog()
                }
            }
            Divider {}
            // The rows of this screen stack in Columns, not in layouts of their own: they are
            // made anew whenever the connections or the catalogue are read again, and a Qt 6.4
            // layout asked for its size by a resize before it has let go of the old rows reads a
            // freed one. Each row is as wide as the screen's column.
            Column {
                objectName: "connections.rows"
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.bottomMargin: 16
                spacing: 12
                visible: view.screen.hasConnections
                Repeater {
                    model: view.screen.connections
                    ConnectionRow {
                        required property var model
                        width: listColumn.width
                        connectionId: model.key
                        connectionName: model.name
                        statusText: model.statusText
                        statusTone: model.statusTone
                        needsAttention: model.needsAttention
                        sourceName: model.sourceName
                        sourceSlug: model.sourceSlug
                        logo: model.logo
                        onTapped: view.screen.openConnection(connectionId)
                    }
                }
            }
            ColumnLayout {
                objectName: "connections.empty"
                Layout.fillWidth: true
                // Its children have bounded widths; the column still spans the list.
                Layout.maximumWidth: Number.POSITIVE_INFINITY
                Layout.topMargin: 48
                Layout.bottomMargin: 48
                spacing: 16
                visible: !view.screen.hasConnections
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: Theme.display48
                    Layout.preferredHeight: Theme.display48
                    name: "link.badge.plus"
                    color: Theme.textTertiary
                }
                ScreenText {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("No connections yet")
                    font.pixelSize: Theme.callout
                    font.weight: Font.Medium
                    color: Theme.textSecondary
                }
                ScreenText {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 300
                    Layout.preferredWidth: Math.min(300, implicitWidth)
                    text: qsTr("Connect your accounts to sync your calendar, email, and contacts.")
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: Theme.subheadline
                    color: Theme.textTertiary
                }
                AddConnectionButton {
                    objectName: "connections.add.empty"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    labelHorizontalPadding: 20
                    labelVerticalPadding: 12
                    onClicked: view.screen.showCatalog()
                }
            }
        }
    }

    // ---- catalogue
    Flickable {
        id: catalogueMode
        objectName: "connections.catalogue"
        anchors.fill: parent
        visible: view.mode === "addConnection"
        contentWidth: width
        contentHeight: catalogueColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: catalogueColumn
            x: (catalogueMode.width - width) / 2
            width: view.columnWidth
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.bottomMargin: 20
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4
                    RowLayout {
                        spacing: 8
                        PressableButton {
                            objectName: "catalogue.back"
                            Accessible.name: "Go Back"
                            visible: view.screen.offersBack
                            hasBackground: false
                            padding: 0
                            leftPadding: 0
                            rightPadding: 0
                            onClicked: view.screen.showList()
                            contentItem: SymbolIcon {
                                implicitWidth: Theme.callout
                                implicitHeight: Theme.callout
                                name: "chevron.left"
                                color: Theme.textSecondary
                            }
                        }
                        SymbolIcon {
                            Layout.preferredWidth: Theme.title3
                            Layout.preferredHeight: Theme.title3
                            name: "link.badge.plus"
                            color: Theme.textPrimary
                        }
                        ScreenText {
                            text: qsTr("Connect an Account")
                            font.pixelSize: Theme.title2
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                    }
                    ScreenText {
                        Layout.fillWidth: true
                        text: qsTr("Link your accounts to sync your calendar, email, and contacts.")
                        font.pixelSize: Theme.subheadline
                        color: Theme.textSecondary
                    }
                }
                BusyIndicator {
                    objectName: "catalogue.spinner"
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    visible: view.screen.isConnecting
                    running: visible
                }
            }
            Divider {}

            ColumnLayout {
                objectName: "catalogue.suggestions"
                Layout.fillWidth: true
                spacing: 8
                visible: view.screen.suggestions.count > 0
                RowLayout {
                    objectName: "connection.suggestedHeader"
                    Layout.topMargin: 12
                    spacing: 6
                    SymbolIcon {
                        Layout.preferredWidth: Theme.caption
                        Layout.preferredHeight: Theme.caption
                        name: "sparkles"
                        color: Theme.textSecondary
                    }
                    ScreenText {
                        text: qsTr("Suggested for you").toUpperCase()
                        font.pixelSize: Theme.caption
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.5
                        color: Theme.textSecondary
                    }
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: view.screen.suggestions
                        ProviderOptionRow {
                            required property var model
                            objectName: "connection.suggested." + model.slug
                            width: catalogueColumn.width
                            slug: model.slug
                            providerName: model.name
                            description: model.description
                            badges: model.badges
                            logo: model.logo
                            onTapped: view.screen.connect(slug)
                        }
                    }
                }
            }

            Flickable {
                objectName: "catalogue.filters"
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                Layout.preferredHeight: filterRow.implicitHeight
                visible: view.screen.hasCapabilities
                contentWidth: filterRow.implicitWidth + 8
                contentHeight: filterRow.implicitHeight
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: filterRow
                    x: 4
                    spacing: 8
                    Repeater {
                        model: view.screen.capabilityFilters
                        CapabilityFilterButton {
                            required property var model
                            objectName: "catalogue.filter." + (model.slug === "" ? "all" : model.slug)
                            name: model.name
                            icon: model.icon
                            isSelected: model.selected
                            onAction: view.screen.selectCapability(model.slug)
                        }
                    }
                }
            }

            ScreenText {
                objectName: "catalogue.none"
                Layout.fillWidth: true
                Layout.topMargin: 48
                Layout.bottomMargin: 48
                visible: !view.screen.hasSources
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("No integrations available")
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
            ColumnLayout {
                objectName: "catalogue.noMatch"
                Layout.fillWidth: true
                // Its children have bounded widths; the column still spans the list.
                Layout.maximumWidth: Number.POSITIVE_INFINITY
                Layout.topMargin: 48
                Layout.bottomMargin: 48
                spacing: 8
                visible: view.screen.hasSources && view.screen.catalogue.count === 0
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: Theme.title2
                    Layout.preferredHeight: Theme.title2
                    name: "magnifyingglass"
                    color: Theme.textTertiary
                }
                ScreenText {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("No integrations match this filter")
                    font.pixelSize: Theme.subheadline
                    color: Theme.textSecondary
                }
            }
            Column {
                objectName: "catalogue.rows"
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.bottomMargin: 16
                spacing: 12
                visible: view.screen.catalogue.count > 0
                Repeater {
                    model: view.screen.catalogue
                    ProviderOptionRow {
                        required property var model
                        objectName: "provider.row." + model.slug
                        width: catalogueColumn.width
                        slug: model.slug
                        providerName: model.name
                        description: model.description
                        badges: model.badges
                        logo: model.logo
                        onTapped: view.screen.connect(slug)
                    }
                }
            }
            ScreenText {
                objectName: "catalogue.error"
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: view.screen.errorMessage.length > 0
                text: view.screen.errorMessage
                font.pixelSize: Theme.caption
                color: Theme.danger
            }
            ColumnLayout {
                objectName: "catalogue.skipFooter"
                Layout.fillWidth: true
                visible: view.screen.offersSkip
                spacing: 0
                Divider { Layout.topMargin: 16 }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    Layout.bottomMargin: 16
                    PressableButton {
                        objectName: "catalogue.skip"
                        text: qsTr("Skip for Now")
                        hasBackground: false
                        foreground: Theme.textSecondary
                        onClicked: view.screen.skip()
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }

    // ---- one connection: the channel manager the controller built for it
    Loader {
        id: manager
        objectName: "connections.manager"
        anchors.fill: parent
        visible: view.mode === "manageConnection"
        readonly property ChannelManager.ChannelManagerController controller:
            view.screen.channelManager
        onControllerChanged: load()
        Component.onCompleted: load()
        function load() {
            if (controller) {
                setSource("qrc:/qt/qml/Corvanta/ChannelManager/ChannelManagerView.qml",
                          { controller: controller });
            } else {
                source = "";
            }
        }
    }
}
