// Every grantable scope as a tickable row (its disclosure, capitalised, over its id), in the
// core's order, on the card colour. `selected` is the owner's list of ticked ids; a tick asks
// the owner to take the new list through `changeSelection`.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: checklist
    objectName: "scope.checklist"
    // Rows of McpServerService.scopeRows().
    required property var scopes
    required property var selected
    signal changeSelection(var ids)
    implicitHeight: column.implicitHeight
    radius: 8
    color: Theme.cardBackground
    clip: true

    function toggled(id, on) {
        var next = checklist.selected.filter(function (s) { return s !== id; });
        if (on) {
            next.push(id);
        }
        checklist.changeSelection(next);
    }

    // A Column, not a layout: the rows are made anew whenever the scopes are read again, and a
    // Qt 6.4 layout asked for its size by a resize before it has let go of the old rows reads a
    // freed one.
    Column {
        id: column
        width: checklist.width
        spacing: 0
        Repeater {
            model: checklist.scopes
            delegate: ColumnLayout {
                id: scopeRow
                required property var modelData
                required property int index
                width: checklist.width
                spacing: 0
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    visible: scopeRow.index > 0
                    color: Theme.border
                }
                CheckBox {
                    Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
                    id: box
                    objectName: "scope.toggle." + scopeRow.modelData.id
                    Layout.fillWidth: true
                    padding: 12
                    // The indicator stands at the leading edge only for a box with a text.
                    text: scopeRow.modelData.title
                    checked: checklist.selected.indexOf(scopeRow.modelData.id) >= 0
                    onToggled: checklist.toggled(scopeRow.modelData.id, checked)
                    indicator: Rectangle {
                        x: box.leftPadding
                        y: box.topPadding + 2
                        implicitWidth: 18
                        implicitHeight: 18
                        radius: 4
                        color: box.checked ? Theme.accent : "transparent"
                        border.width: box.checked ? 0 : 1
                        border.color: Theme.textTertiary
                        SymbolIcon {
                            anchors.centerIn: parent
                            width: 12
                            height: 12
                            visible: box.checked
                            name: "checkmark"
                            color: "white"
                        }
                    }
                    contentItem: ColumnLayout {
                        spacing: 1
                        Text {
                            objectName: "scope.title"
                            Layout.fillWidth: true
                            Layout.leftMargin: box.indicator.width + 6
                            text: scopeRow.modelData.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.body
                            color: Theme.textPrimary
                        }
                        Text {
                            objectName: "scope.id"
                            Layout.fillWidth: true
                            Layout.leftMargin: box.indicator.width + 6
                            text: scopeRow.modelData.id
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            color: Theme.textSecondary
                        }
                    }
                }
            }
        }
    }
}
