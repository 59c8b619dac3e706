// A drop-down picker. `options` is a list of { value, label, tint } (tint optional); values are
// unique. The label shows the first option whose value equals `selection` (with its tint dot),
// else `placeholder`. Choosing an item writes its value into `selection` (also when it is
// already selected) and emits `activated`.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Item {
    id: dropdown
    property var selection
    property var options: []
    property string placeholder: ""
    // "field" for forms, "toolbar" for toolbars.
    property string style: "field"
    readonly property int selectedIndex: {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === selection)
                return i;
        }
        return -1;
    }
    readonly property var selectedOption: selectedIndex >= 0 ? options[selectedIndex] : null
    readonly property bool toolbar: style === "toolbar"
    signal activated(var value)

    // A combo box to a screen reader, read as the option shown (callers may name it instead);
    // Tab reaches it and the outline thickens while it has the focus.
    Accessible.role: Accessible.ComboBox
    Accessible.name: dropdown.selectedOption !== null ? dropdown.selectedOption.label : dropdown.placeholder
    Accessible.focusable: true
    Accessible.onPressAction: menu.open()
    activeFocusOnTab: true

    implicitWidth: labelRow.implicitWidth + 16
    implicitHeight: labelRow.implicitHeight + (toolbar ? 16 : 12)

    function choose(value) {
        selection = value;
        activated(value);
    }

    Rectangle {
        objectName: "dropdown.button"
        anchors.fill: parent
        radius: 8
        color: dropdown.toolbar ? Qt.rgba(Theme.systemPrimary.r, Theme.systemPrimary.g, Theme.systemPrimary.b, 0.06)
                                : Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.08)
        border.width: dropdown.activeFocus ? 2 : 1
        border.color: dropdown.activeFocus ? Theme.accent : dropdown.toolbar ? Qt.rgba(Theme.systemPrimary.r, Theme.systemPrimary.g, Theme.systemPrimary.b, 0.14)
                                       : Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.25)
    }
    Row {
        id: labelRow
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        StatusDot {
            objectName: "dropdown.tint"
            anchors.verticalCenter: parent.verticalCenter
            visible: dropdown.selectedOption !== null && dropdown.selectedOption.tint !== undefined
            color: visible ? dropdown.selectedOption.tint : "transparent"
            size: 8
        }
        Text {
            objectName: "dropdown.label"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, labelRow.width - chevron.width - labelRow.spacing
                            - (parent.children[0].visible ? 8 + labelRow.spacing : 0))
            text: dropdown.selectedOption !== null ? dropdown.selectedOption.label : dropdown.placeholder
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: dropdown.toolbar ? Font.Medium : Font.Normal
            color: dropdown.toolbar ? Theme.systemPrimary : Theme.labelPrimary
        }
        SymbolIcon {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.up.chevron.down"
            width: Theme.caption
            height: Theme.caption
            color: dropdown.toolbar ? Theme.systemSecondary : Theme.textTertiary
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: menu.open()
    }
    Keys.onSpacePressed: menu.open()

    Menu {
        id: menu
        objectName: "dropdown.menu"
        y: dropdown.height + 2
        Repeater {
            model: dropdown.options
            MenuItem {
                id: item
                required property var modelData
                readonly property bool checkedOption: modelData.value === dropdown.selection
                objectName: "dropdown.item"
                text: modelData.label
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                onTriggered: dropdown.choose(modelData.value)
                contentItem: Row {
                    spacing: 6
                    SymbolIcon {
                        objectName: "dropdown.item.tint"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: item.modelData.tint !== undefined
                        name: "circle.fill"
                        color: visible ? item.modelData.tint : "transparent"
                        width: 10
                        height: 10
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.modelData.label
                        textFormat: Text.PlainText
                        font: item.font
                        color: Theme.textPrimary
                    }
                    SymbolIcon {
                        objectName: "dropdown.item.check"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: item.checkedOption
                        name: "checkmark"
                        color: Theme.accent
                        width: 12
                        height: 12
                    }
                }
                background: Rectangle {
                    color: item.highlighted ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15) : "transparent"
                }
            }
        }
        background: Rectangle {
            implicitWidth: 180
            color: Theme.cardBackground
            border.color: Theme.border
            radius: 6
        }
    }
}
