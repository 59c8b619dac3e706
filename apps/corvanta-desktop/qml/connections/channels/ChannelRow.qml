// One channel as a card: its switch, its name (renamed in place for calendars where allowed),
// its sync, cursor-recovery and push lines, and for calendars with controls the colour swatch
// and the delete button. The switch and the name editor keep view state of their own: the switch
// takes the channel's value when that changes, the editor's text takes the channel's name when
// it changes and never while the editor is open.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanta.Ui
import Corvanta.ChannelManager

Rectangle {
    id: row
    objectName: "channel.row." + channelId
    required property ChannelManagerController controller
    required property string channelId
    required property string name
    required property bool channelEnabled
    required property bool isCalendar
    required property bool isPrimary
    required property bool isOwner
    required property string colorText
    required property string errorText
    required property string syncedText
    required property string recoveryText
    required property string pushText
    property bool canRename: false
    property bool hasCalendarControls: false

    // View state.
    property bool isEnabled: channelEnabled
    property bool isEditingName: false
    property string draftName: ""
    property bool isRenaming: false

    readonly property bool showsPencil: canRename && isCalendar
    readonly property bool showsCalendarActions: isCalendar && hasCalendarControls

    Component.onCompleted: {
        isEnabled = channelEnabled;
        draftName = name;
    }
    onChannelEnabledChanged: {
        if (channelEnabled !== isEnabled)
            isEnabled = channelEnabled;
    }
    onNameChanged: {
        if (!isEditingName && draftName !== name)
            draftName = name;
    }
    onIsEnabledChanged: toggle.checked = isEnabled

    function setEditing(editing) {
        draftName = name;
        isEditingName = editing;
    }
    function commitRename() {
        const trimmed = draftName.trim();
        if (trimmed.length > 0 && trimmed !== name) {
            isRenaming = true;
            controller.renameCalendar(channelId, trimmed);
        } else {
            draftName = name;
            isEditingName = false;
        }
    }
    Connections {
        target: row.controller
        function onCalendarRenameFinished(id) {
            if (id === row.channelId && row.isRenaming) {
                row.isRenaming = false;
                row.isEditingName = false;
            }
        }
    }

    implicitHeight: content.implicitHeight + 24
    radius: 8
    color: Theme.cardBackground
    border.width: 1
    border.color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.3)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Switch {
            Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
            id: toggle
            objectName: "channel.switch"
            Accessible.name: row.name
            Layout.alignment: Qt.AlignVCenter
            padding: 0
            implicitWidth: 36
            implicitHeight: 20
            checked: row.isEnabled
            indicator: Rectangle {
                implicitWidth: 36
                implicitHeight: 20
                radius: 10
                color: toggle.checked ? Theme.accent : Theme.strongFill
                opacity: toggle.enabled ? 1 : 0.5
                Rectangle {
                    x: toggle.checked ? parent.width - width - 2 : 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    radius: 8
                    color: "white"
                }
            }
            onToggled: {
                row.isEnabled = checked;
                row.controller.toggleChannel(row.channelId, checked);
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            RowLayout {
                visible: !row.isEditingName
                spacing: 6
                Layout.fillWidth: true
                Text {
                    objectName: "channel.name"
                    Layout.fillWidth: true
                    // Whole pixels: a layout that rounds the width down would elide it.
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
                SymbolButton {
                    objectName: "channel.rename"
                    visible: row.showsPencil
                    systemImage: "pencil"
                    tip: "Rename calendar"
                    onClicked: row.setEditing(true)
                }
            }
            RowLayout {
                visible: row.isEditingName
                spacing: 6
                Layout.fillWidth: true
                TextField {
                    id: nameField
                    objectName: "channel.nameField"
                    Accessible.name: "Calendar name"
                    Layout.fillWidth: true
                    placeholderText: "Calendar name"
                    text: row.draftName
                    enabled: !row.isRenaming
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                    placeholderTextColor: Theme.labelTertiary
                    background: Rectangle {
                        radius: 4
                        color: Theme.fieldBackground
                        border.width: 1
                        border.color: Theme.fieldBorder
                    }
                    onTextEdited: row.draftName = text
                    Keys.onReturnPressed: row.commitRename()
                    Keys.onEnterPressed: row.commitRename()
                }
                BusyIndicator {
                    objectName: "channel.renaming"
                    visible: row.isRenaming
                    running: visible
                    implicitWidth: 18
                    implicitHeight: 18
                }
                SymbolButton {
                    objectName: "channel.saveName"
                    visible: !row.isRenaming
                    systemImage: "checkmark.circle.fill"
                    tint: Theme.success
                    tip: "Save name"
                    onClicked: row.commitRename()
                }
                SymbolButton {
                    objectName: "channel.cancelName"
                    visible: !row.isRenaming
                    systemImage: "xmark.circle.fill"
                    tip: "Cancel"
                    onClicked: row.setEditing(false)
                }
            }
            Text {
                objectName: "channel.renameHint"
                visible: row.isEditingName
                text: row.isOwner ? "Renames this calendar for everyone it's shared with"
                                  : "Sets a name only you'll see"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textTertiary
            }
            Text {
                objectName: "channel.primary"
                visible: !row.isEditingName && row.isPrimary
                text: "Primary"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textTertiary
            }
            RowLayout {
                visible: !row.isEditingName && row.errorText.length > 0
                spacing: 4
                Layout.fillWidth: true
                SymbolIcon {
                    name: "exclamationmark.triangle.fill"
                    color: Theme.warning
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                    Layout.alignment: Qt.AlignTop
                }
                Text {
                    objectName: "channel.error"
                    Layout.fillWidth: true
                    text: row.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.warning
                }
            }
            Text {
                objectName: "channel.synced"
                visible: !row.isEditingName && row.syncedText.length > 0
                text: row.syncedText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textTertiary
            }
            Text {
                objectName: "channel.recovery"
                visible: !row.isEditingName && row.recoveryText.length > 0
                text: row.recoveryText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption2
                color: Theme.textTertiary
            }
            Text {
                objectName: "channel.push"
                visible: !row.isEditingName
                Layout.fillWidth: true
                text: row.pushText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption2
                color: Theme.textTertiary
            }
        }

        RowLayout {
            visible: row.showsCalendarActions
            Layout.alignment: Qt.AlignVCenter
            spacing: 10
            AbstractButton {
                id: swatch
                objectName: "channel.color"
                Accessible.name: "Change color"
                implicitWidth: 16
                implicitHeight: 16
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                ToolTipArea { text: "Change color" }
                contentItem: Rectangle {
                    radius: 8
                    color: row.colorText.length > 0 ? Theme.colorFromText(row.colorText) : Theme.accent
                    border.width: 1
                    border.color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.4)
                }
                onClicked: palette.open()
                Popup {
                    id: palette
                    objectName: "channel.palette"
                    y: swatch.height + 4
                    x: (swatch.width - width) / 2
                    width: 220
                    padding: 12
                    background: Rectangle {
                        radius: 8
                        color: Theme.cardBackground
                        border.width: 1
                        border.color: Theme.border
                    }
                    contentItem: Grid {
                        columns: 6
                        columnSpacing: 8
                        rowSpacing: 8
                        horizontalItemAlignment: Grid.AlignHCenter
                        Repeater {
                            model: row.controller.paletteColors()
                            delegate: AbstractButton {
                                id: colorSwatch
                                required property string modelData
                                required property int index
                                objectName: "channel.palette." + (index + 1)
                                width: 26
                                height: 22
                                contentItem: Item {
                                    Rectangle {
                                        anchors.centerIn: parent
                                        width: 22
                                        height: 22
                                        radius: 11
                                        color: Theme.colorFromText(colorSwatch.modelData)
                                        border.width: 1
                                        border.color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.3)
                                    }
                                }
                                onClicked: {
                                    row.controller.changeCalendarColor(row.channelId, index + 1, modelData);
                                    palette.close();
                                }
                            }
                        }
                    }
                }
            }
            SymbolButton {
                objectName: "channel.delete"
                systemImage: "trash"
                tip: "Delete calendar"
                onClicked: deleteConfirm.open()
            }
        }
    }

    ChannelConfirmDialog {
        id: deleteConfirm
        objectName: "channel.deleteConfirm"
        parent: T.Overlay.overlay
        titleText: "Delete \u201c" + row.name + "\u201d?"
        message: "This deletes the calendar and its events on the provider."
        confirmText: "Delete Calendar"
        destructive: true
        onConfirmed: row.controller.deleteCalendar(row.channelId)
    }

    component SymbolButton: AbstractButton {
        id: symbolButton
        property string systemImage: ""
        property color tint: Theme.textTertiary
        property string tip: ""
        Accessible.name: tip
        implicitWidth: 16
        implicitHeight: 16
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        ToolTipArea { text: parent.tip }
        contentItem: SymbolIcon {
            name: symbolButton.systemImage
            color: symbolButton.tint
        }
    }
}
