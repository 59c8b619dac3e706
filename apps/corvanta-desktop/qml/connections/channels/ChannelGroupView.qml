// The channels of one kind: a header with the kind's symbol, its name and how many channels
// are switched on, one row per channel, and, for calendars with controls, "New Calendar".
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanta.Ui
import Corvanta.ChannelManager

ColumnLayout {
    id: group
    objectName: "channel.group." + label
    required property ChannelManagerController controller
    required property string label
    required property string iconName
    required property string countText
    required property bool hasCalendarControls
    required property ChannelRowsModel rows
    property bool canRename: false

    property bool showNewCalendar: false
    property string newCalendarName: ""

    spacing: 8

    RowLayout {
        objectName: "channel.groupHeader"
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        spacing: 6
        SymbolIcon {
            name: group.iconName
            color: Theme.textSecondary
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }
        Text {
            objectName: "channel.groupTitle"
            text: group.label
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "channel.groupCount"
            text: group.countText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.labelTertiary
        }
    }

    // A Column, not the layout: the rows are made anew whenever the channels are read again,
    // and a Qt 6.4 layout asked for its size by a resize before it has let go of the old rows
    // reads a freed one.
    Column {
        Layout.fillWidth: true
        visible: channelRows.count > 0
        spacing: 8
        Repeater {
            id: channelRows
            model: group.rows
            delegate: ChannelRow {
                width: group.width
                controller: group.controller
                canRename: group.canRename
                hasCalendarControls: group.hasCalendarControls
            }
        }
    }

    AbstractButton {
        objectName: "channel.newCalendar"
        Accessible.name: "New Calendar"
        visible: group.hasCalendarControls
        Layout.topMargin: 4
        implicitWidth: newRow.implicitWidth
        implicitHeight: newRow.implicitHeight
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        contentItem: RowLayout {
            id: newRow
            spacing: 4
            SymbolIcon {
                name: "plus"
                color: Theme.accent
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
            }
            Text {
                text: "New Calendar"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.accent
            }
        }
        onClicked: {
            group.newCalendarName = "";
            nameField.text = "";
            group.showNewCalendar = true;
            newCalendar.open();
        }
    }

    Dialog {
        id: newCalendar
        objectName: "channel.newCalendarPrompt"
        parent: T.Overlay.overlay
        anchors.centerIn: T.Overlay.overlay
        modal: true
        width: 360
        padding: 20
        onClosed: group.showNewCalendar = false
        background: Rectangle {
            radius: 12
            color: Theme.cardBackground
            border.width: 1
            border.color: Theme.border
        }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                text: "New Calendar"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.callout
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "Creates a new calendar on this account."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
            TextField {
                id: nameField
                objectName: "channel.newCalendarName"
                Accessible.name: "Calendar name"
                Layout.fillWidth: true
                placeholderText: "Calendar name"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textPrimary
                placeholderTextColor: Theme.labelTertiary
                background: Rectangle {
                    implicitHeight: 32
                    radius: 6
                    color: Theme.fieldBackground
                    border.width: 1
                    border.color: Theme.fieldBorder
                }
                onTextEdited: group.newCalendarName = text
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                PressableButton {
                    objectName: "channel.newCalendarCancel"
                    text: "Cancel"
                    hasBackground: false
                    foreground: Theme.textSecondary
                    onClicked: newCalendar.close()
                }
                PressableButton {
                    objectName: "channel.newCalendarCreate"
                    text: "Create"
                    onClicked: {
                        const trimmed = group.newCalendarName.trim();
                        if (trimmed.length > 0)
                            group.controller.createCalendar(trimmed);
                        newCalendar.close();
                    }
                }
            }
        }
    }
}
