// A bearer token for the HTTP path: a label and the scopes whoever holds it may use. "Create
// token" hands the trimmed label and the sorted scopes over; the caller closes the sheet.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Mcp

McpSheetFrame {
    id: sheet
    objectName: "mcp.token.sheet"
    required property McpServerService service
    property var selected: []
    readonly property var scopes: service ? service.scopeRows() : []
    readonly property string trimmedName: nameField.text.trim()
    readonly property bool canCreate: selected.length > 0 && trimmedName.length > 0
    signal mint(string name, var scopes)
    signal cancel()

    function create() {
        if (!canCreate) {
            return;
        }
        var sorted = selected.slice();
        sorted.sort();
        sheet.mint(trimmedName, sorted);
    }

    title: "Create an access token"
    subtitle: "For apps that can't launch a local program. Corvanta can't tell who is using this token, so anything on this computer that finds it can use it \u2014 prefer connecting an app normally if you can."
    defaultAction: create
    cancelAction: function () { sheet.cancel(); }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        Text {
            text: "What is this token for?"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
        TextField {
            id: nameField
            objectName: "token.name"
            Layout.fillWidth: true
            placeholderText: "Dev container"
            font.family: Theme.fontFamily
            Keys.onReturnPressed: sheet.create()
            Keys.onEscapePressed: sheet.cancel()
        }
        Text {
            Layout.fillWidth: true
            text: "Only a label \u2014 it's how you'll recognize this token in the list below."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        Text {
            text: "Whoever holds this token will be able to:"
            textFormat: Text.PlainText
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
        Item { Layout.fillWidth: true }
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "token.cancel"
            text: "Cancel"
            onClicked: sheet.cancel()
        }
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "token.create"
            text: "Create token"
            enabled: sheet.canCreate
            onClicked: sheet.create()
        }
    }
}
