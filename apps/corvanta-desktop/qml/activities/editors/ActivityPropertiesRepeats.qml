// The repeat controls: the "Repeats" menu of presets and, for any other rule or once "Custom" is
// chosen, the custom editor (frequency, interval, weekdays). A rule that holds more than the
// fields show is said in words above them; one the editor cannot rewrite without losing parts
// of it shows a note and only the presets.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.ActivityEditors

ColumnLayout {
    id: repeats
    objectName: "activity.repeats"
    required property ActivityPropertiesModel model
    readonly property bool locked: model.recurrenceReadOnly
    spacing: 6

    component Caption: Text {
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
        color: Theme.textSecondary
    }

    Caption { text: qsTr("Repeats") }
    AppDropdown {
        objectName: "activity.repeats.preset"
        Layout.fillWidth: true
        options: repeats.model.repeatOptions
        selection: repeats.model.repeatPreset
        onActivated: (value) => repeats.model.choosePreset(value)
    }

    ColumnLayout {
        objectName: "activity.repeats.editor"
        visible: repeats.model.showsRecurrenceEditor
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        spacing: 12

        Text {
            objectName: "activity.repeats.summary"
            visible: text !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: repeats.model.recurrenceSummary
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            color: Theme.textPrimary
        }
        Text {
            objectName: "activity.repeats.readOnlyNote"
            visible: repeats.locked
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: repeats.model.recurrenceNote
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: Theme.warning
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            opacity: repeats.locked ? 0.5 : 1
            Caption { text: qsTr("Frequency") }
            RowLayout {
                objectName: "activity.repeats.frequency"
                Layout.fillWidth: true
                spacing: 2
                Repeater {
                    model: ["Daily", "Weekly", "Monthly", "Yearly"]
                    delegate: Rectangle {
                        id: freq
                        required property int index
                        required property string modelData
                        objectName: "activity.repeats.frequency." + modelData
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData
                        Accessible.checkable: true
                        Accessible.checked: repeats.model.recurrenceFrequency === index
                        Accessible.focusable: !repeats.locked
                        Accessible.onPressAction: if (!repeats.locked) repeats.model.setRecurrenceFrequency(freq.index)
                        Layout.fillWidth: true
                        implicitHeight: 26
                        radius: 5
                        color: repeats.model.recurrenceFrequency === index ? Theme.accent
                                                                            : Theme.subtleFill
                        Text {
                            anchors.centerIn: parent
                            text: freq.modelData
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            color: repeats.model.recurrenceFrequency === freq.index
                                   ? "white" : Theme.textPrimary
                        }
                        TapHandler {
                            enabled: !repeats.locked
                            onTapped: repeats.model.setRecurrenceFrequency(freq.index)
                        }
                    }
                }
            }
        }
        RowLayout {
            spacing: 8
            opacity: repeats.locked ? 0.5 : 1
            Text {
                text: qsTr("Repeat every")
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
            TextField {
                id: interval
                objectName: "activity.repeats.interval"
                Accessible.name: qsTr("Repeat every")
                enabled: !repeats.locked
                Layout.preferredWidth: 48
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Theme.footnote
                color: Theme.textPrimary
                text: String(repeats.model.recurrenceInterval)
                background: Rectangle {
                    radius: 5
                    color: Theme.fieldBackground
                    border.width: 1
                    border.color: Theme.fieldBorder
                }
                // A refused number puts the stored interval back.
                onEditingFinished: {
                    if (!repeats.model.setRecurrenceInterval(text))
                        text = String(repeats.model.recurrenceInterval);
                }
            }
            Text {
                objectName: "activity.repeats.unit"
                text: repeats.model.recurrenceIntervalUnit
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
        }
        ColumnLayout {
            visible: repeats.model.recurrenceFrequency === 1
            spacing: 6
            opacity: repeats.locked ? 0.5 : 1
            Caption { text: qsTr("On Days") }
            RowLayout {
                objectName: "activity.repeats.days"
                spacing: 6
                Repeater {
                    model: ["M", "T", "W", "T", "F", "S", "S"]
                    delegate: Rectangle {
                        id: day
                        required property int index
                        required property string modelData
                        readonly property bool selected: repeats.model.recurrenceWeekdays[index] === true
                        objectName: "activity.repeats.day." + index
                        // Read as the whole weekday (the letter alone is ambiguous); the first is Monday.
                        Accessible.role: Accessible.CheckBox
                        Accessible.name: Qt.locale().standaloneDayName((index + 1) % 7)
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.focusable: !repeats.locked
                        Accessible.onPressAction: if (!repeats.locked) repeats.model.toggleRecurrenceWeekday(day.index)
                        Accessible.onToggleAction: if (!repeats.locked) repeats.model.toggleRecurrenceWeekday(day.index)
                        width: 24
                        height: 24
                        radius: 12
                        color: selected ? Theme.accent : Theme.cardBackground
                        border.width: selected ? 0 : 1
                        border.color: Theme.border
                        Text {
                            anchors.centerIn: parent
                            text: day.modelData
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            font.weight: Font.Bold
                            color: day.selected ? "white" : Theme.textPrimary
                        }
                        TapHandler {
                            enabled: !repeats.locked
                            onTapped: repeats.model.toggleRecurrenceWeekday(day.index)
                        }
                    }
                }
            }
        }
    }
}
