// The properties panel beside an activity's detail: the rows of its type (kind, status,
// priority, colour, group; or the calendar and colour of an event), the scheduling section with
// its repeat controls, and the delete button. Every choice goes straight to the panel's model,
// which saves through the detail; the panel draws the stored activity.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.ActivityEditors

Item {
    id: panel
    objectName: "activity.properties"
    // An ActivityPropertiesPanel.
    required property ActivityPropertiesModel model
    // The detail's status action button ("Start", "Complete", "Reopen"), if it has one.
    property Component statusActionButton: null
    implicitWidth: 260
    implicitHeight: column.implicitHeight

    component Caption: Text {
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
        color: Theme.textSecondary
    }
    component Segments: Rectangle {
        id: seg
        property var labels: []
        property var values: []
        property var current
        property bool locked: false
        signal chosen(var value)
        Layout.fillWidth: true
        implicitHeight: 28
        implicitWidth: 200
        radius: 7
        color: Theme.subtleFill
        RowLayout {
            anchors.fill: parent
            anchors.margins: 2
            spacing: 2
            Repeater {
                model: seg.labels
                delegate: Rectangle {
                    id: segment
                    required property int index
                    required property string modelData
                    readonly property bool selected: seg.values[index] === seg.current
                    objectName: seg.objectName + "." + seg.values[index]
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData
                    Accessible.checkable: true
                    Accessible.checked: selected
                    Accessible.focusable: !seg.locked
                    Accessible.onPressAction: if (!seg.locked) seg.chosen(seg.values[segment.index])
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: segmentText.implicitWidth + 12
                    radius: 5
                    color: selected ? Theme.cardBackground : "transparent"
                    opacity: seg.locked ? 0.5 : 1
                    Text {
                        id: segmentText
                        anchors.centerIn: parent
                        text: segment.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.textPrimary
                    }
                    TapHandler {
                        enabled: !seg.locked
                        onTapped: seg.chosen(seg.values[segment.index])
                    }
                }
            }
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 12
        visible: panel.model.hasActivity

        // Kind (tasks and reminders).
        Segments {
            objectName: "activity.properties.type"
            visible: panel.model.rows.indexOf("type") >= 0
            labels: [qsTr("Task"), qsTr("Reminder")]
            values: ["task", "reminder"]
            current: panel.model.activityType
            onChosen: (value) => panel.model.chooseType(value)
        }
        // Status, with the detail's action button.
        RowLayout {
            objectName: "activity.properties.status"
            visible: panel.model.rows.indexOf("status") >= 0
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                objectName: "activity.properties.status.working"
                visible: panel.model.statusIndicator === "working"
                width: 8
                height: 8
                radius: 4
                color: Theme.success
            }
            SymbolIcon {
                objectName: "activity.properties.status.completed"
                visible: panel.model.statusIndicator === "completed"
                width: Theme.footnote
                height: Theme.footnote
                name: "checkmark.circle.fill"
                color: Theme.textSecondary
            }
            Text {
                objectName: "activity.properties.status.label"
                text: panel.model.statusLabel
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: panel.model.statusIndicator === "working" ? Theme.textPrimary
                                                                 : Theme.textSecondary
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            Loader {
                enabled: !panel.model.completionFeedback
                sourceComponent: panel.statusActionButton
            }
        }
        ColumnLayout {
            visible: panel.model.rows.indexOf("priority") >= 0
            Layout.fillWidth: true
            spacing: 6
            Caption { text: qsTr("Priority") }
            Segments {
                objectName: "activity.properties.priority"
                labels: ["High", "Normal", "Low"]
                values: ["high", "normal", "low"]
                current: panel.model.priority
                onChosen: (value) => panel.model.choosePriority(value)
            }
        }
        // The calendar of an event, read-only.
        ColumnLayout {
            objectName: "activity.properties.calendar"
            visible: panel.model.rows.indexOf("calendar") >= 0
            Layout.fillWidth: true
            spacing: 6
            Caption { text: qsTr("Calendar") }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: Math.max(calendarTexts.implicitHeight, logo.visible ? 28 : 0) + 16
                radius: 6
                color: Theme.secondaryBackground
                SourceLogoView {
                    id: logo
                    objectName: "activity.properties.calendar.logo"
                    visible: panel.model.hasSource
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    size: 28
                    name: panel.model.sourceName
                    slug: panel.model.sourceSlug
                    logo: panel.model.sourceLogo === undefined ? null : panel.model.sourceLogo
                }
                ColumnLayout {
                    id: calendarTexts
                    anchors.left: logo.visible ? logo.right : parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.margins: 8
                    spacing: 1
                    Text {
                        objectName: "activity.properties.calendar.name"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: panel.model.calendarName
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        font.weight: Font.Medium
                        color: Theme.textPrimary
                    }
                    Text {
                        objectName: "activity.properties.calendar.source"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: panel.model.sourceName
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        color: Theme.textSecondary
                    }
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Caption { text: qsTr("Color") }
            RowLayout {
                objectName: "activity.properties.colors"
                spacing: 8
                Repeater {
                    model: panel.model.colorOptions
                    delegate: Item {
                        id: swatch
                        required property string modelData
                        readonly property bool selected: panel.model.color === modelData
                        objectName: "activity.properties.color." + modelData
                        // Read as the colour's name, checked while it is the activity's.
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.charAt(0).toUpperCase() + modelData.slice(1)
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.focusable: true
                        Accessible.onPressAction: panel.model.chooseColor(swatch.modelData)
                        width: 20
                        height: 20
                        Rectangle {
                            anchors.centerIn: parent
                            width: 14
                            height: 14
                            radius: 7
                            color: panel.model.swatchColor(swatch.modelData)
                        }
                        Rectangle {
                            anchors.fill: parent
                            visible: swatch.selected
                            radius: 10
                            color: "transparent"
                            border.width: 2
                            border.color: Theme.accent
                        }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: panel.model.chooseColor(swatch.modelData) }
                    }
                }
            }
        }
        ColumnLayout {
            visible: panel.model.rows.indexOf("group") >= 0
            Layout.fillWidth: true
            spacing: 6
            Caption { text: qsTr("Group") }
            AppDropdown {
                objectName: "activity.properties.group"
                Layout.fillWidth: true
                options: panel.model.groupOptions.map(g => ({ value: g.id, label: g.name }))
                // The label reads the model's name: a stale group shows "Ungrouped".
                placeholder: panel.model.groupName
                selection: null
                onActivated: (value) => panel.model.chooseGroup(value)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            Layout.preferredHeight: 1
            color: Theme.border
        }
        ActivityPropertiesScheduling {
            Layout.fillWidth: true
            model: panel.model
        }
        Item { Layout.fillWidth: true; Layout.preferredHeight: 12 }
        Item {
            objectName: "activity.properties.delete"
            Accessible.role: Accessible.Button
            Accessible.name: panel.model.deleteLabel
            Accessible.focusable: true
            Accessible.onPressAction: panel.model.requestDelete()
            Layout.fillWidth: true
            implicitHeight: deleteLabel.implicitHeight + 16
            RowLayout {
                id: deleteLabel
                anchors.centerIn: parent
                spacing: 6
                SymbolIcon {
                    Layout.preferredWidth: Theme.footnote
                    Layout.preferredHeight: Theme.footnote
                    name: "trash"
                    color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.8)
                }
                Text {
                    text: panel.model.deleteLabel
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.8)
                }
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: panel.model.requestDelete() }
        }
    }
}
