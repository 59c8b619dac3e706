// Over the main view: while the MCP service holds a waiting client, a modal approval sheet for
// it. Allow approves with the ticked scopes, Deny (or Escape) revokes; the sheet goes when the
// service lets go of the client.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Corvanta.Ui
import Corvanta.Mcp

Item {
    id: presenter
    objectName: "mcp.approval.presenter"
    // McpServerService; null: nothing is shown.
    property McpServerService service: null
    // While set (the app is locked) the sheet waits.
    property bool suspended: false
    readonly property bool showing: service !== null && service.hasPendingApproval && !suspended

    // Centred in the presenter's own area (below the window's menu bar), 20 points in from its
    // top and bottom at most: a taller sheet scrolls inside its frame.
    Popup {
        id: popup
        objectName: "mcp.approval.popup"
        parent: presenter
        anchors.centerIn: parent
        modal: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        visible: presenter.showing
        background: null
        contentWidth: sheetLoader.item ? (sheetLoader.item as Item).width : 0
        contentHeight: sheetLoader.item ? (sheetLoader.item as Item).height : 0
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
        contentItem: Loader {
            id: sheetLoader
            // A new sheet per waiting client, so nothing stays ticked from the last one.
            active: presenter.showing
            sourceComponent: McpApprovalSheet {
                client: presenter.service.pendingApproval
                service: presenter.service
                maxHeight: Math.max(0, presenter.height - 40)
                onApprove: (scopes) => presenter.service.approveClient(client.id, scopes)
                onDeny: presenter.service.revokeClient(client.id)
                Component.onCompleted: forceActiveFocus()
            }
        }
    }
}
