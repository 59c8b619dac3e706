// A waiting client asks for access: who it is, the scopes to tick (none at first), Deny or
// Allow (kept in view when the rest scrolls). The sheet never closes itself; the service's
// pending client going away closes it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Mcp

McpSheetFrame {
    id: sheet
    objectName: "mcp.approval.sheet"
    // A client row of the MCP service.
    required property var client
    required property McpServerService service
    property var selected: []
    readonly property var scopes: service ? service.scopeRows() : []
    signal approve(var scopes)
    signal deny()

    function allow() {
        if (selected.length === 0) {
            return;
        }
        var sorted = selected.slice();
        sorted.sort();
        sheet.approve(sorted);
    }

    title: "Allow " + client.displayName + " to use Corvanta?"
    subtitle: "It's asking to read data on this computer. Choose what it may see \u2014 you can change this later, or revoke it entirely."
    defaultAction: allow
    cancelAction: function () { sheet.deny(); }

    McpIdentityBadge {
        Layout.fillWidth: true
        client: sheet.client
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        Text {
            objectName: "approval.scopesCaption"
            Layout.fillWidth: true
            text: sheet.client.displayName + " will be able to:"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            color: Theme.textPrimary
        }
        McpScopeChecklist {
            Layout.fillWidth: true
            scopes: sheet.scopes
            selected: sheet.selected
            onChangeSelection: (ids) => sheet.selected = ids
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: Theme.caption + 2
            Layout.preferredHeight: Theme.caption + 2
            name: "key.fill"
            color: Theme.textSecondary
        }
        Text {
            Layout.fillWidth: true
            text: "Anything you tick above, this app can do on its own \u2014 but it can never delete your data, and requests never leave this computer."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
    }
    footer: RowLayout {
        Layout.fillWidth: true
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "approval.deny"
            text: "Deny"
            onClicked: sheet.deny()
        }
        Item { Layout.fillWidth: true }
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "approval.allow"
            text: "Allow"
            enabled: sheet.selected.length > 0
            onClicked: sheet.allow()
        }
    }
}
