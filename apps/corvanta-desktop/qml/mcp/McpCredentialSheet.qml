// The one showing of a freshly minted token: with the HTTP listener up, a command to paste and
// the address, then the token itself. Done forgets it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

McpSheetFrame {
    id: sheet
    objectName: "mcp.credential.sheet"
    required property string clientName
    // {id, token, endpoint ("" without one)}.
    required property var credential
    required property var copyAction
    readonly property bool hasEndpoint: credential.endpoint.length > 0
    signal done()

    sheetWidth: 520
    title: "Token for " + clientName
    subtitle: "Copy it now. Corvanta only stores a fingerprint, so it can't be shown again \u2014 but you can revoke it and create another at any time."
    defaultAction: function () { sheet.done(); }

    McpCopyBlock {
        objectName: "credential.command"
        Layout.fillWidth: true
        visible: sheet.hasEndpoint
        title: "Command for Claude Code"
        value: "claude mcp add --transport http corvanta " + sheet.credential.endpoint
               + " --header \"Authorization: Bearer " + sheet.credential.token + "\""
        copyAction: sheet.copyAction
    }
    McpCopyBlock {
        objectName: "credential.address"
        Layout.fillWidth: true
        visible: sheet.hasEndpoint
        title: "Address"
        value: sheet.credential.endpoint
        copyAction: sheet.copyAction
    }
    McpCopyBlock {
        objectName: "credential.token"
        Layout.fillWidth: true
        title: "Token"
        value: sheet.credential.token
        copyAction: sheet.copyAction
    }
    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "credential.done"
            text: "Done"
            onClicked: sheet.done()
        }
    }
}
