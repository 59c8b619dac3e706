// The channel manager of one connection: the header with the provider's logo, the connection's
// name (renamed in place), its capability badges and the actions menu; the channels by kind or
// the empty state; the progress, status and error lines; and the footer button. The controller
// (`ChannelManagerController`) holds every state and runs every operation.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanta.Ui
import Corvanta.ChannelManager

Rectangle {
    id: screen
    objectName: "channels.screen"
    required property ChannelManagerController controller
    readonly property ChannelManagerController c: controller
    color: Theme.appBackground

    component Caption: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
    }
    component ManageItem: MenuItem {
        id: manageItem
        property string systemImage: ""
        property color tint: Theme.textPrimary
        palette.windowText: tint
        icon.source: "qrc:/qt/qml/Corvanta/Ui/symbols/" + systemImage + ".svg"
        icon.color: tint
        icon.width: 14
        icon.height: 14
        opacity: enabled ? 1 : 0.4
        background: Rectangle {
            implicitWidth: 220
            implicitHeight: 36
            radius: 4
            color: manageItem.highlighted ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                                          : "transparent"
        }
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Theme.border
    }

    // Channels managed by the application itself.
    ColumnLayout {
        anchors.fill: parent
        visible: screen.c.managedAutomatically
        Item { Layout.fillHeight: true }
        Text {
            objectName: "channels.managedNote"
            Layout.alignment: Qt.AlignHCenter
            text: "Corvanta channels are managed automatically"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.labelTertiary
        }
        Item { Layout.fillHeight: true }
    }

    ColumnLayout {
        id: page
        anchors.fill: parent
        visible: !screen.c.managedAutomatically
        spacing: 0

        // Header.
        RowLayout {
            objectName: "channels.header"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 12

            SourceLogoView {
                objectName: "channels.logo"
                size: 48
                name: screen.c.sourceName
                slug: screen.c.sourceSlug
                logo: screen.c.sourceLogo === undefined ? null : screen.c.sourceLogo
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Text {
                        objectName: "channels.title"
                        visible: !screen.c.isEditingName
                        // Clicking the name starts renaming, as the pencil beside it does.
                        Accessible.role: Accessible.Button
                        Accessible.name: screen.c.title
                        Accessible.description: "Rename connection"
                        Accessible.focusable: true
                        Accessible.onPressAction: screen.c.beginEditingName()
                        Layout.maximumWidth: page.width - 320
                        text: screen.c.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.title3
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                        TapHandler { onTapped: screen.c.beginEditingName() }
                    }
                    AbstractButton {
                        objectName: "channels.rename"
                        Accessible.name: "Rename connection"
                        visible: !screen.c.isEditingName
                        implicitWidth: 14
                        implicitHeight: 14
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        ToolTipArea { text: "Rename connection" }
                        contentItem: SymbolIcon {
                            name: "pencil"
                            color: Theme.labelTertiary
                        }
                        onClicked: screen.c.beginEditingName()
                    }
                    TextField {
                        id: nameField
                        objectName: "channels.nameField"
                        Accessible.name: "Connection name"
                        visible: screen.c.isEditingName
                        Layout.preferredWidth: 280
                        placeholderText: "Connection name"
                        text: screen.c.connectionName
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.title3
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                        placeholderTextColor: Theme.labelTertiary
                        background: Rectangle {
                            radius: 6
                            color: Theme.fieldBackground
                            border.width: 1
                            border.color: Theme.fieldBorder
                        }
                        onTextEdited: screen.c.connectionName = text
                        onVisibleChanged: if (visible) forceActiveFocus()
                        Keys.onReturnPressed: screen.c.commitConnectionName()
                        Keys.onEnterPressed: screen.c.commitConnectionName()
                    }
                    AbstractButton {
                        objectName: "channels.saveName"
                        Accessible.name: "Save name"
                        visible: screen.c.isEditingName
                        implicitWidth: 20
                        implicitHeight: 20
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        ToolTipArea { text: "Save name" }
                        contentItem: SymbolIcon {
                            name: "checkmark.circle.fill"
                            color: Theme.success
                        }
                        onClicked: screen.c.commitConnectionName()
                    }
                    Item { Layout.fillWidth: true }
                }
                Flow {
                    objectName: "channels.badges"
                    Layout.fillWidth: true
                    spacing: 4
                    Repeater {
                        model: screen.c.capabilityBadges
                        delegate: Badge {
                            required property string modelData
                            text: modelData
                            foreground: Theme.textSecondary
                            background: Theme.strongFill
                        }
                    }
                }
            }
            RowLayout {
                objectName: "channels.actions"
                spacing: 8
                BusyIndicator {
                    objectName: "channels.busy"
                    visible: screen.c.isBusy
                    running: visible
                    implicitWidth: 20
                    implicitHeight: 20
                }
                AbstractButton {
                    id: manage
                    objectName: "channels.manage"
                    Accessible.name: "Manage"
                    enabled: !screen.c.isBusy
                    implicitWidth: manageRow.implicitWidth + 32
                    implicitHeight: manageRow.implicitHeight + 16
                    HoverHandler { cursorShape: manage.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
                    ToolTipArea { text: "Refresh, reconnect, disconnect, or destroy this connection" }
                    background: Rectangle {
                        radius: 8
                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                        opacity: manage.enabled ? 1 : 0.5
                    }
                    contentItem: Item {
                        RowLayout {
                            id: manageRow
                            anchors.centerIn: parent
                            spacing: 6
                            SymbolIcon {
                                name: "ellipsis.circle"
                                color: Theme.accent
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                            }
                            Text {
                                text: "Manage"
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.Medium
                                color: Theme.accent
                            }
                        }
                    }
                    onClicked: menu.popup(manage, 0, manage.height + 4)
                    Menu {
                        id: menu
                        objectName: "channels.menu"
                        padding: 4
                        background: Rectangle {
                            implicitWidth: 228
                            radius: 8
                            color: Theme.cardBackground
                            border.width: 1
                            border.color: Theme.border
                        }
                        ManageItem {
                            objectName: "channels.menu.refresh"
                            systemImage: "arrow.triangle.2.circlepath"
                            text: "Refresh channels"
                            enabled: !screen.c.isLoading && !screen.c.isDisconnected
                            onTriggered: screen.c.refreshChannels()
                        }
                        ManageItem {
                            objectName: "channels.menu.reconnect"
                            systemImage: "arrow.clockwise"
                            text: "Reconnect"
                            enabled: !screen.c.isConnecting
                            onTriggered: screen.c.reconnect()
                        }
                        MenuSeparator {
                            contentItem: Rectangle {
                                implicitHeight: 1
                                color: Theme.border
                            }
                        }
                        ManageItem {
                            objectName: "channels.menu.disconnect"
                            systemImage: "pause.circle"
                            text: "Disconnect\u2026"
                            enabled: !screen.c.isDisconnecting && !screen.c.isDisconnected
                            onTriggered: disconnectConfirm.open()
                        }
                        ManageItem {
                            objectName: "channels.menu.destroy"
                            systemImage: "trash"
                            tint: Theme.danger
                            text: "Destroy connection\u2026"
                            enabled: !screen.c.isDeleting
                            onTriggered: destroyConfirm.open()
                        }
                    }
                }
            }
        }
        Divider {}

        // Main area: loading, the empty state or the list.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "channels.loading"
                anchors.centerIn: parent
                visible: screen.c.showsLoadingState
                spacing: 8
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: parent.visible
                }
                Caption {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Loading channels..."
                }
            }

            ColumnLayout {
                objectName: "channels.empty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                visible: !screen.c.showsLoadingState && !screen.c.hasChannels
                spacing: 16
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                    name: "tray"
                    color: Theme.textTertiary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "No channels found"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.callout
                    font.weight: Font.Medium
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "channels.emptyText"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 300
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: screen.c.emptyStateText
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    color: Theme.labelTertiary
                }
                PressableButton {
                    objectName: "channels.discover"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Discover Channels"
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    leftPadding: 20
                    rightPadding: 20
                    topPadding: 12
                    bottomPadding: 12
                    enabled: !screen.c.isConnecting
                    contentItem: RowLayout {
                        spacing: 6
                        SymbolIcon {
                            name: "arrow.clockwise"
                            color: "white"
                            Layout.preferredWidth: 14
                            Layout.preferredHeight: 14
                        }
                        Text {
                            text: "Discover Channels"
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.Medium
                            color: "white"
                        }
                    }
                    onClicked: screen.c.discoverFromEmptyState()
                }
            }

            Flickable {
                id: list
                objectName: "channels.list"
                anchors.fill: parent
                visible: !screen.c.showsLoadingState && screen.c.hasChannels
                clip: true
                contentWidth: width
                contentHeight: listColumn.implicitHeight + 32
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                ColumnLayout {
                    id: listColumn
                    x: 24
                    y: 16
                    width: list.width - 48
                    spacing: 0
                    Text {
                        objectName: "channels.explanation"
                        Layout.fillWidth: true
                        Layout.bottomMargin: 12
                        text: "Each item below is a **Channel** \u2014 a mailbox, calendar, or contact list you can sync independently."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textSecondary
                    }
                    // A Column, not the layout: the groups are made anew whenever the channels
                    // are read again, and a Qt 6.4 layout asked for its size by a resize before
                    // it has let go of the old groups reads a freed one. Each group keeps 16
                    // below it, the last one too.
                    Column {
                        Layout.fillWidth: true
                        visible: channelGroups.count > 0
                        spacing: 16
                        bottomPadding: 16
                        Repeater {
                            id: channelGroups
                            model: screen.c.groups
                            delegate: ChannelGroupView {
                                width: listColumn.width
                                controller: screen.c
                                canRename: screen.c.canRename
                                enabled: screen.c.groupsEnabled
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            objectName: "channels.creating"
            visible: screen.c.isCreatingCalendar
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 8
            BusyIndicator {
                running: parent.visible
                implicitWidth: 16
                implicitHeight: 16
            }
            Caption { text: "Creating calendar\u2026" }
            Item { Layout.fillWidth: true }
        }
        RowLayout {
            objectName: "channels.deletionStatus"
            visible: screen.c.calendarDeletionStatus.length > 0
            Layout.fillWidth: true
            Layout.margins: 8
            Layout.leftMargin: 24
            spacing: 6
            SymbolIcon {
                name: "clock.arrow.circlepath"
                color: Theme.textSecondary
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
            }
            Caption {
                objectName: "channels.deletionStatusText"
                Layout.fillWidth: true
                text: screen.c.calendarDeletionStatus
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: "channels.error"
            visible: screen.c.errorMessage.length > 0
            Layout.fillWidth: true
            Layout.margins: 8
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            text: screen.c.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.danger
        }
        Divider {}

        // Footer.
        RowLayout {
            objectName: "channels.footer"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            Layout.minimumHeight: 24
            spacing: 0
            Item { Layout.fillWidth: true }
            PressableButton {
                id: footerButton
                objectName: "channels.done"
                visible: screen.c.hasFooter
                enabled: !screen.c.isSaving
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                leftPadding: 20
                rightPadding: 20
                topPadding: 12
                bottomPadding: 12
                text: screen.c.footerText
                contentItem: RowLayout {
                    spacing: 6
                    BusyIndicator {
                        visible: screen.c.isSaving
                        running: visible
                        implicitWidth: 16
                        implicitHeight: 16
                    }
                    Text {
                        objectName: "channels.doneText"
                        text: footerButton.text
                        textFormat: Text.PlainText
                        font: footerButton.font
                        color: "white"
                    }
                }
                onClicked: screen.c.completeOrSave()
            }
        }
    }

    ChannelConfirmDialog {
        id: disconnectConfirm
        objectName: "channels.disconnectConfirm"
        parent: T.Overlay.overlay
        titleText: "Disconnect Connection?"
        message: "Corvanta will stop syncing and remove the stored credentials. The connection, channels, and everything already synced will remain available as a point-in-time snapshot. You can reconnect later."
        confirmText: "Disconnect"
        onConfirmed: screen.c.disconnectConnection()
    }
    ChannelConfirmDialog {
        id: destroyConfirm
        objectName: "channels.destroyConfirm"
        parent: T.Overlay.overlay
        titleText: "Destroy Connection?"
        message: "This will permanently remove this connection, its channels, and all data imported through them. This action cannot be undone."
        confirmText: "Destroy"
        destructive: true
        onConfirmed: screen.c.destroyConnection()
    }
}
