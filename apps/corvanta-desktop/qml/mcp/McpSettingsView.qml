// The settings pane of local AI access: the server switch and the HTTP mode, the command and
// the address to give an assistant, every client with its identity, access and last use, and
// the log of tool calls. Every action goes to the MCP service; the sheets hang on the pane.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Mcp

ScrollView {
    id: pane
    objectName: "mcp.settings"
    // McpServerService.
    required property McpServerService service
    property bool showsTokenSheet: false
    // {id, token, endpoint} while the credential sheet shows.
    property var minted: null
    property string mintedName: ""
    // The client row whose permissions sheet shows.
    property var editing: null
    readonly property var copyAction: function (text) { pane.service.copyToClipboard(text); }

    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    contentWidth: availableWidth
    Component.onCompleted: service.refresh()

    component Heading: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.body
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    component Caption: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
    }
    component CardBox: Rectangle {
        id: cardBox
        default property alias rows: cardColumn.data
        property alias spacing: cardColumn.spacing
        property real inset: 0
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 2 * inset
        radius: 8
        color: Theme.cardBackground
        clip: true
        ColumnLayout {
            id: cardColumn
            x: cardBox.inset
            y: cardBox.inset
            width: parent.width - 2 * cardBox.inset
            spacing: 0
        }
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.preferredHeight: 1
        color: Theme.border
    }
    component LinkButton: Button {
        id: link
        flat: true
        padding: 0
        background: null
        contentItem: Text {
            text: link.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            color: Theme.accent
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
    component Toggle: Switch {
        id: toggle
        padding: 0
        implicitWidth: 36
        implicitHeight: 20
        indicator: Rectangle {
            implicitWidth: 36
            implicitHeight: 20
            radius: 10
            color: toggle.checked ? Theme.accent : Theme.strongFill
            Rectangle {
                x: toggle.checked ? parent.width - width - 2 : 2
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                radius: 8
                color: "white"
            }
        }
    }
    component TintBadge: Rectangle {
        property string text
        property color tone
        implicitWidth: badgeText.implicitWidth + 12
        implicitHeight: badgeText.implicitHeight + 2
        radius: 4
        color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: parent.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption2
            color: parent.tone
        }
    }

    Item {
        width: pane.availableWidth
        implicitHeight: content.implicitHeight + 40

        ColumnLayout {
            id: content
            x: 20
            y: 20
            width: Math.min(600, pane.availableWidth - 40)
            spacing: 20

            // Header
            ColumnLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                spacing: 8
                RowLayout {
                    spacing: 8
                    SymbolIcon {
                        Layout.preferredWidth: Theme.title
                        Layout.preferredHeight: Theme.title
                        name: "link"
                        color: Theme.textPrimary
                    }
                    Text {
                        text: "MCP Clients"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.title
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: "Let AI assistants read your Corvanta data. Everything stays on this computer \u2014 requests never reach Corvanta's servers, and nothing about them is ever sent anywhere."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textSecondary
                }
            }

            // Server
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                Heading { text: "Server" }
                CardBox {
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 12
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Text {
                                text: "Allow local AI access"
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.body
                                color: Theme.textPrimary
                            }
                            Caption {
                                objectName: "mcp.status"
                                Layout.fillWidth: true
                                text: pane.service.running
                                    ? "On. Corvanta will ask before any new program can read your data."
                                    : "Off. No assistant can reach your data."
                            }
                        }
                        Toggle {
                            objectName: "mcp.serverToggle"
                            Accessible.name: "Allow local AI access"
                            checked: pane.service.running
                            onToggled: {
                                if (checked) pane.service.start(); else pane.service.stop();
                                checked = Qt.binding(function () { return pane.service.running; });
                            }
                        }
                    }
                    Divider { visible: pane.service.running }
                    RowLayout {
                        objectName: "mcp.httpRow"
                        visible: pane.service.running
                        Layout.fillWidth: true
                        Layout.margins: 12
                        spacing: 12
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            Text {
                                text: "Also allow connections over HTTP"
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.body
                                color: Theme.textPrimary
                            }
                            Caption {
                                Layout.fillWidth: true
                                text: "For apps that can't launch a local program \u2014 containers, remote development, or web-based clients. Corvanta can't verify who's connecting over HTTP, so access depends on a token you paste into that app."
                            }
                        }
                        Toggle {
                            objectName: "mcp.httpToggle"
                            Accessible.name: "Also allow connections over HTTP"
                            Layout.alignment: Qt.AlignTop
                            checked: pane.service.httpCompatibilityEnabled
                            onToggled: {
                                pane.service.setHttpCompatibility(checked);
                                checked = Qt.binding(function () { return pane.service.httpCompatibilityEnabled; });
                            }
                        }
                    }
                    Divider { visible: pane.service.running && pane.service.httpUrl.length > 0 }
                    McpCopyBlock {
                        objectName: "mcp.address"
                        visible: pane.service.running && pane.service.httpUrl.length > 0
                        Layout.fillWidth: true
                        Layout.margins: 12
                        title: "Address"
                        value: pane.service.httpUrl
                        copyAction: pane.copyAction
                    }
                }
            }

            // Error banner
            Rectangle {
                objectName: "mcp.error"
                visible: pane.service.lastError.length > 0
                Layout.fillWidth: true
                implicitHeight: errorRow.implicitHeight + 24
                radius: 8
                color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.08)
                RowLayout {
                    id: errorRow
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    SymbolIcon {
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: Theme.callout + 2
                        Layout.preferredHeight: Theme.callout + 2
                        name: "exclamationmark.triangle.fill"
                        color: Theme.warning
                    }
                    Text {
                        objectName: "mcp.errorText"
                        Layout.fillWidth: true
                        text: pane.service.lastError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.callout
                        color: Theme.textSecondary
                    }
                }
            }

            // Connect
            ColumnLayout {
                objectName: "mcp.connect"
                visible: pane.service.running
                Layout.fillWidth: true
                spacing: 12
                Heading { text: "Connect an app" }
                CardBox {
                    visible: pane.service.connectCommand.length > 0
                    inset: 12
                    spacing: 10
                    Text {
                        Layout.fillWidth: true
                        text: "Run this once in your terminal to connect Claude Code. For other assistants, point them at the same program."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.callout
                        color: Theme.textSecondary
                    }
                    McpCopyBlock {
                        objectName: "mcp.command"
                        Layout.fillWidth: true
                        title: "Command"
                        value: pane.service.connectCommand
                        copyAction: pane.copyAction
                    }
                    Caption {
                        Layout.fillWidth: true
                        text: "Corvanta will ask you to approve the app the first time it asks for data."
                    }
                }
            }

            // Apps
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                RowLayout {
                    Layout.fillWidth: true
                    Heading { text: "Apps" }
                    Item { Layout.fillWidth: true }
                    LinkButton {
                        objectName: "mcp.createToken"
                        visible: pane.service.httpCompatibilityEnabled
                        text: "Create a token"
                        onClicked: pane.showsTokenSheet = true
                    }
                }
                CardBox {
                    objectName: "mcp.clients"
                    Text {
                        objectName: "mcp.noClients"
                        visible: pane.service.clients.length === 0
                        Layout.fillWidth: true
                        Layout.margins: 12
                        text: "No apps have asked for access yet."
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.callout
                        color: Theme.textSecondary
                    }
                    Repeater {
                        model: pane.service.clients
                        delegate: ColumnLayout {
                            id: clientRow
                            required property var modelData
                            required property int index
                            objectName: "mcp.client." + modelData.id
                            Layout.fillWidth: true
                            spacing: 0
                            Divider { visible: clientRow.index > 0 }
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.margins: 12
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignTop
                                    spacing: 4
                                    RowLayout {
                                        spacing: 6
                                        Text {
                                            objectName: "client.name"
                                            Layout.maximumWidth: 360
                                            text: clientRow.modelData.displayName
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.body
                                            color: Theme.textPrimary
                                        }
                                        TintBadge {
                                            objectName: "client.identityBadge"
                                            visible: clientRow.modelData.identityConfidence === "verified"
                                                     || clientRow.modelData.identityConfidence === "unsigned"
                                            text: clientRow.modelData.identityConfidence === "verified" ? "verified" : "unsigned"
                                            tone: clientRow.modelData.identityConfidence === "verified" ? Theme.success : Theme.warning
                                        }
                                        TintBadge {
                                            objectName: "client.tokenBadge"
                                            visible: clientRow.modelData.transport === "http"
                                            text: "token"
                                            tone: Theme.warning
                                        }
                                    }
                                    Text {
                                        objectName: "client.access"
                                        Layout.fillWidth: true
                                        text: clientRow.modelData.accessText
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.caption
                                        color: clientRow.modelData.pending ? Theme.warning : Theme.textSecondary
                                    }
                                    Caption {
                                        objectName: "client.lastUsed"
                                        text: clientRow.modelData.lastUsedText
                                    }
                                }
                                LinkButton {
                                    objectName: "client.action"
                                    Layout.alignment: Qt.AlignTop
                                    text: clientRow.modelData.pending ? "Review" : "Edit"
                                    onClicked: {
                                        if (clientRow.modelData.pending)
                                            pane.service.review(clientRow.modelData.id);
                                        else
                                            pane.editing = clientRow.modelData;
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Activity
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                RowLayout {
                    Layout.fillWidth: true
                    Heading { text: "Activity" }
                    Item { Layout.fillWidth: true }
                    LinkButton {
                        objectName: "mcp.clearAudit"
                        visible: pane.service.hasAuditEntries
                        text: "Clear"
                        onClicked: pane.service.clearAudit()
                    }
                }
                Caption {
                    Layout.fillWidth: true
                    text: "Every request an assistant makes is recorded here, on this computer only."
                }
                CardBox {
                    objectName: "mcp.audit"
                    Text {
                        objectName: "mcp.noAudit"
                        visible: pane.service.auditEntries.length === 0
                        Layout.fillWidth: true
                        Layout.margins: 12
                        text: "Nothing yet."
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.callout
                        color: Theme.textSecondary
                    }
                    Repeater {
                        model: pane.service.auditEntries
                        delegate: ColumnLayout {
                            id: auditRow
                            required property var modelData
                            required property int index
                            objectName: "mcp.auditRow"
                            Layout.fillWidth: true
                            spacing: 0
                            Divider { visible: auditRow.index > 0 }
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.margins: 12
                                spacing: 8
                                SymbolIcon {
                                    Layout.alignment: Qt.AlignTop
                                    Layout.preferredWidth: Theme.callout + 2
                                    Layout.preferredHeight: Theme.callout + 2
                                    name: auditRow.modelData.success ? "checkmark.circle" : "xmark.circle.fill"
                                    color: auditRow.modelData.success ? Theme.textSecondary : Theme.warning
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Text {
                                        objectName: "audit.tool"
                                        text: auditRow.modelData.toolName
                                        textFormat: Text.PlainText
                                        font.family: "monospace"
                                        font.pixelSize: Theme.callout
                                        color: Theme.textPrimary
                                    }
                                    Caption {
                                        objectName: "audit.caller"
                                        Layout.fillWidth: true
                                        text: auditRow.modelData.callerText
                                    }
                                }
                                Caption {
                                    Layout.alignment: Qt.AlignTop
                                    wrapMode: Text.NoWrap
                                    text: auditRow.modelData.timeText
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The sheets.
    Popup {
        objectName: "mcp.tokenPopup"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        background: null
        closePolicy: Popup.NoAutoClose
        visible: pane.showsTokenSheet
        contentItem: Loader {
            active: pane.showsTokenSheet
            sourceComponent: McpHttpTokenSheet {
                maxHeight: pane.Window.height > 0 ? pane.Window.height - 40 : Infinity
                service: pane.service
                onMint: (name, scopes) => {
                    pane.mintedName = name;
                    var result = pane.service.mintToken(name, scopes);
                    pane.minted = result.token !== undefined ? result : null;
                    pane.showsTokenSheet = false;
                }
                onCancel: pane.showsTokenSheet = false
            }
        }
    }
    Popup {
        objectName: "mcp.credentialPopup"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        background: null
        closePolicy: Popup.NoAutoClose
        visible: pane.minted !== null
        contentItem: Loader {
            active: pane.minted !== null
            sourceComponent: McpCredentialSheet {
                maxHeight: pane.Window.height > 0 ? pane.Window.height - 40 : Infinity
                clientName: pane.mintedName
                credential: pane.minted
                copyAction: pane.copyAction
                onDone: pane.minted = null
            }
        }
    }
    Popup {
        objectName: "mcp.permissionsPopup"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        background: null
        closePolicy: Popup.NoAutoClose
        visible: pane.editing !== null
        contentItem: Loader {
            active: pane.editing !== null
            sourceComponent: McpClientPermissionsSheet {
                maxHeight: pane.Window.height > 0 ? pane.Window.height - 40 : Infinity
                client: pane.editing
                service: pane.service
                onSave: (scopes) => {
                    pane.service.setClientScopes(client.id, scopes);
                    pane.editing = null;
                }
                onRevoke: {
                    pane.service.revokeClient(client.id);
                    pane.editing = null;
                }
                onCancel: pane.editing = null
            }
        }
    }
}
