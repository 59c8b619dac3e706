// What an approved client may do: its identity, the scopes ticked as granted, how many offered
// scopes it lacks, Revoke access (confirmed), Cancel and Save (only when the ticks differ).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanta.Ui
import Corvanta.Mcp

McpSheetFrame {
    id: sheet
    objectName: "mcp.permissions.sheet"
    // A client row of the MCP service.
    required property var client
    required property McpServerService service
    property var selected: client.scopes.slice()
    property bool confirmingRevoke: false
    readonly property var scopes: service ? service.scopeRows() : []
    // Offered scopes the stored grant lacks (the ticks play no part).
    readonly property int missing: scopes.filter(function (s) {
        return sheet.client.scopes.indexOf(s.id) < 0;
    }).length
    readonly property bool changed: {
        var a = selected.slice().sort();
        var b = client.scopes.slice().sort();
        return a.join("\n") !== b.join("\n") || a.length !== b.length;
    }
    signal save(var scopes)
    signal revoke()
    signal cancel()

    function saveTicks() {
        if (!changed) {
            return;
        }
        var sorted = selected.slice();
        sorted.sort();
        sheet.save(sorted);
    }

    title: "What " + client.displayName + " can do"
    subtitle: "Tick or untick anything. Changes apply to its very next request \u2014 it does not need to reconnect."
    defaultAction: saveTicks
    cancelAction: function () { if (sheet.confirmingRevoke) sheet.confirmingRevoke = false; else sheet.cancel(); }

    McpIdentityBadge {
        Layout.fillWidth: true
        client: sheet.client
    }
    McpScopeChecklist {
        Layout.fillWidth: true
        scopes: sheet.scopes
        selected: sheet.selected
        onChangeSelection: (ids) => sheet.selected = ids
    }
    RowLayout {
        objectName: "permissions.note"
        Layout.fillWidth: true
        visible: sheet.missing > 0
        spacing: 8
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: Theme.caption + 2
            Layout.preferredHeight: Theme.caption + 2
            name: "sparkles"
            color: Theme.textSecondary
        }
        Text {
            objectName: "permissions.noteText"
            Layout.fillWidth: true
            text: sheet.missing === 1
                ? "1 permission isn't granted yet, including anything added since you first approved this app."
                : sheet.missing + " permissions aren't granted yet, including anything added since you first approved this app."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            id: revokeButton
            objectName: "permissions.revoke"
            flat: true
            text: "Revoke access\u2026"
            contentItem: Text {
                text: revokeButton.text
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.danger
            }
            onClicked: sheet.confirmingRevoke = true
        }
        Item { Layout.fillWidth: true }
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "permissions.cancel"
            text: "Cancel"
            onClicked: sheet.cancel()
        }
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "permissions.save"
            text: "Save"
            enabled: sheet.changed
            onClicked: sheet.saveTicks()
        }
    }

    // The revoke confirmation, over the sheet.
    Popup {
        objectName: "permissions.confirm"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        visible: sheet.confirmingRevoke
        closePolicy: Popup.NoAutoClose
        padding: 20
        background: Rectangle { radius: 10; color: Theme.screenBackground; border.color: Theme.border }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                objectName: "confirm.title"
                Layout.fillWidth: true
                text: "Revoke access for " + sheet.client.displayName + "?"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "confirm.message"
                Layout.fillWidth: true
                text: "It loses access on its very next request." + (sheet.client.transport === "http"
                    ? " The token stops working and can't be restored \u2014 you'd need to create a new one."
                    : " If it connects again, Corvanta will ask you about it fresh.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.callout
                color: Theme.textSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    Accessible.onPressAction: if (enabled) clicked()
                    objectName: "confirm.cancel"
                    text: "Cancel"
                    onClicked: sheet.confirmingRevoke = false
                }
                Button {
                    Accessible.onPressAction: if (enabled) clicked()
                    id: confirmRevoke
                    objectName: "confirm.revoke"
                    text: "Revoke"
                    contentItem: Text {
                        text: confirmRevoke.text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.body
                        color: Theme.danger
                    }
                    onClicked: sheet.revoke()
                }
            }
        }
    }
}
