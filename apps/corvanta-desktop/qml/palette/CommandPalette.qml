// The command palette's panel: the search bar, the capture error, and the sectioned rows of
// the controller (or an empty state), at most 420 points of rows before they scroll. Up and
// Down move the selection, Return runs it, Escape closes the palette.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Palette

Rectangle {
    id: panel
    objectName: "palette.panel"
    required property CommandPaletteController controller
    implicitHeight: column.implicitHeight
    radius: 8
    color: paletteColors.surface
    clip: true

    // The palette's colours in the current appearance.
    PaletteColors {
        id: paletteColors
    }

    function focusField() { field.forceActiveFocus(); }
    Component.onCompleted: focusField()

    // The rows drawn, by flat index, so that the selection can be scrolled to.
    property var rowItems: ({})
    function scrollToSelection() {
        const item = rowItems[controller.selectedIndex];
        if (!item || !results.visible) {
            return;
        }
        const y = item.mapToItem(results.contentItem, 0, 0).y;
        const target = y + item.height / 2 - results.height / 2;
        scrollAnimation.to = Math.max(0, Math.min(target, results.contentHeight - results.height));
        scrollAnimation.restart();
    }
    Connections {
        target: panel.controller
        function onSelectedIndexChanged() { Qt.callLater(panel.scrollToSelection); }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        RowLayout {
            objectName: "palette.searchBar"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 12
            SymbolIcon {
                name: "magnifyingglass"
                color: paletteColors.secondary
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            TextField {
                id: field
                objectName: "palette.field"
                Accessible.name: "Search, run a command, or capture"
                Layout.fillWidth: true
                placeholderText: "Search, run a command, or capture\u2026"
                placeholderTextColor: paletteColors.tertiary
                text: panel.controller.searchText
                onTextEdited: panel.controller.searchText = text
                font.family: Theme.fontFamily
                font.pixelSize: 16
                color: paletteColors.primary
                background: null
                leftPadding: 0
                rightPadding: 0
                selectByMouse: true
                Keys.onUpPressed: panel.controller.moveSelection(-1)
                Keys.onDownPressed: panel.controller.moveSelection(1)
                Keys.onReturnPressed: panel.controller.activateSelected()
                Keys.onEnterPressed: panel.controller.activateSelected()
                Keys.onEscapePressed: panel.controller.dismissPalette()
            }
            PaletteSpinner {
                objectName: "palette.parsing"
                visible: panel.controller.isParsing
                tint: paletteColors.secondary
                ToolTipArea { text: "Parsing with on-device AI\u2026" }
            }
            Button {
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "palette.clear"
                Accessible.name: "Clear search"
                visible: panel.controller.searchText.length > 0
                flat: true
                padding: 0
                background: null
                contentItem: SymbolIcon {
                    implicitWidth: 13
                    implicitHeight: 13
                    name: "xmark.circle.fill"
                    color: paletteColors.tertiary
                }
                onClicked: { panel.controller.clearSearch(); field.forceActiveFocus(); }
                ToolTipArea { text: "Clear search" }
            }
            PressableButton {
                objectName: "palette.close"
                Accessible.name: "Close palette"
                hasBackground: true
                fill: paletteColors.keyCap
                padding: 2
                leftPadding: 6
                rightPadding: 6
                contentItem: PaletteKeyCap { text: "ESC"; fill: paletteColors.keyCap; textColor: paletteColors.tertiary }
                onClicked: panel.controller.dismissPalette()
                ToolTipArea { text: "Close palette (esc)" }
            }
        }

        Text {
            objectName: "palette.error"
            visible: panel.controller.captureError.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 8
            text: panel.controller.captureError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: paletteColors.error
            Accessible.name: "Capture failed: " + panel.controller.captureError
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.border
        }

        Flickable {
            id: results
            objectName: "palette.results"
            visible: panel.controller.rowCount > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(420, groupsColumn.implicitHeight + 8)
            contentWidth: width
            contentHeight: groupsColumn.implicitHeight + 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            NumberAnimation {
                id: scrollAnimation
                target: results
                property: "contentY"
                duration: 100
                easing.type: Easing.InOutQuad
            }
            Column {
                id: groupsColumn
                y: 4
                width: results.width
                Repeater {
                    model: panel.controller.groups
                    delegate: Column {
                        id: group
                        required property var modelData
                        required property int index
                        objectName: "palette.group." + modelData.section
                        width: groupsColumn.width
                        // Two groups of one section in a row (the two ask rows) share the
                        // first one's header.
                        RowLayout {
                            visible: group.index === 0
                                     || panel.controller.groups[group.index - 1].section
                                        !== group.modelData.section
                            x: 16
                            width: parent.width - 32
                            height: header.implicitHeight + 12
                            spacing: 6
                            SymbolIcon {
                                name: group.modelData.symbol
                                color: paletteColors.tertiary
                                Layout.preferredWidth: 12
                                Layout.preferredHeight: 12
                                Layout.topMargin: 4
                            }
                            Text {
                                id: header
                                objectName: "palette.header"
                                Layout.fillWidth: true
                                Layout.topMargin: 4
                                text: group.modelData.title
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: paletteColors.tertiary
                            }
                        }
                        Repeater {
                            model: group.modelData.rows
                            delegate: PaletteRowView {
                                required property var modelData
                                width: group.width
                                row: modelData
                                colors: paletteColors
                                onActivated: (index) => panel.controller.activate(index)
                                Component.onCompleted: panel.rowItems[modelData.index] = this
                                Component.onDestruction: {
                                    if (panel.rowItems[modelData.index] === this) {
                                        delete panel.rowItems[modelData.index];
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            objectName: "palette.empty"
            visible: panel.controller.rowCount === 0
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.bottomMargin: 24
            spacing: 8
            Item { Layout.fillWidth: true }
            SymbolIcon {
                name: panel.controller.searchText.length > 0 ? "questionmark.app.dashed" : "magnifyingglass"
                color: paletteColors.tertiary
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Text {
                objectName: "palette.empty.text"
                text: panel.controller.searchText.length > 0
                      ? "No matches" : "Search, run a command, or type to capture a task or event"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 14
                color: paletteColors.secondary
            }
            Item { Layout.fillWidth: true }
        }
    }
}
