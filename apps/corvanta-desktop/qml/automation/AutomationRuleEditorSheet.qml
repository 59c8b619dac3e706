// The rule editor sheet: name, the conditions that must all match, the action (with a snooze
// time for "Snooze"), the opt-in for existing messages with its live count, and "Save rule",
// disabled while the input does not validate. Everything comes from `editor`
// (AutomationRuleEditor).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Automation

Rectangle {
    id: sheet
    objectName: "rule.sheet"
    required property AutomationRuleEditor editor
    implicitHeight: content.implicitHeight + 32
    radius: 12
    Accessible.role: Accessible.Dialog
    Accessible.name: editor.title
    // Escape cancels, as Cancel does, from wherever in the sheet the focus is.
    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; sheet.editor.cancel() }
    Component.onCompleted: sheet.forceActiveFocus()
    color: Theme.cardBackground
    border.color: Theme.border

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: sheet.width - 32
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "rule.title"
                text: sheet.editor.title
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title2
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Item { Layout.fillWidth: true }
            Button {
                id: cancelButton
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "rule.cancel"
                text: "Cancel"
                flat: true
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                contentItem: Text {
                    text: cancelButton.text
                    font: cancelButton.font
                    color: Theme.textPrimary
                    textFormat: Text.PlainText
                }
                background: Item {}
                onClicked: sheet.editor.cancel()
            }
        }

        AdaptiveTextField {
            objectName: "rule.name"
            Layout.fillWidth: true
            placeholderText: "Rule name"
            text: sheet.editor.name
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            onTextEdited: sheet.editor.name = text
        }

        ColumnLayout {
            id: conditionsSection
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "When all of these match"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            // A Column, not the layout: the rows are made anew as a condition is added,
            // changed or removed, and a Qt 6.4 layout asked for its size by a resize before it
            // has let go of the old rows reads a freed one.
            Column {
                Layout.fillWidth: true
                visible: conditionRows.count > 0
                spacing: 8
                Repeater {
                    id: conditionRows
                    model: sheet.editor.conditions
                    delegate: RuleConditionRow {
                        required property var modelData
                        width: conditionsSection.width
                        editor: sheet.editor
                        condition: modelData
                        removable: sheet.editor.conditions.length >= 2
                    }
                }
            }
            Button {
                id: addConditionButton
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "rule.addCondition"
                text: "Add condition"
                flat: true
                contentItem: Text {
                    text: addConditionButton.text
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: Theme.accent
                    textFormat: Text.PlainText
                }
                background: Item {}
                onClicked: sheet.editor.addCondition()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "Then"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            RulePicker {
                objectName: "rule.action"
                Layout.preferredWidth: 170
                model: sheet.editor.actionChoices
                currentIndex: indexOfValue(sheet.editor.action)
                onActivated: index => sheet.editor.action = sheet.editor.actionChoices[index].value
            }
            RulePicker {
                objectName: "rule.snooze"
                visible: sheet.editor.action === "snooze"
                Layout.preferredWidth: 170
                model: sheet.editor.snoozeChoices
                currentIndex: indexOfValue(sheet.editor.snoozePreset)
                onActivated: index => sheet.editor.snoozePreset = sheet.editor.snoozeChoices[index].value
            }
            Item { Layout.fillWidth: true }
        }

        RuleCheckBox {
            objectName: "rule.retroactive"
            text: sheet.editor.applyLabel
            checked: sheet.editor.appliesRetroactively
            onToggled: sheet.editor.appliesRetroactively = checked
        }

        Text {
            Layout.fillWidth: true
            text: "Existing messages stay untouched unless you opt in. New matches run automatically and every pass is reversible from Recent activity."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "rule.error"
                Layout.fillWidth: true
                visible: sheet.editor.saveError !== ""
                text: sheet.editor.saveError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.danger
            }
            Item { Layout.fillWidth: true; visible: sheet.editor.saveError === "" }
            Button {
                id: saveButton
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "rule.save"
                text: "Save rule"
                enabled: sheet.editor.canSave
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                contentItem: Text {
                    text: saveButton.text
                    font: saveButton.font
                    color: parent.enabled ? "white" : Theme.labelDisabled
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 96
                    implicitHeight: 32
                    radius: 6
                    color: parent.enabled ? Theme.accent : Theme.strongFill
                }
                onClicked: sheet.editor.save()
            }
        }
    }
}
