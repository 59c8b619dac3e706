// One condition of the rule editor: the field picker, the value control of that field (a check
// box for "unread", pickers for "account" and "label", a text field otherwise) and, while the
// list holds two or more conditions, the remove button.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Automation

RowLayout {
    id: row
    objectName: "rule.condition"
    required property AutomationRuleEditor editor
    required property var condition
    required property int index
    property bool removable: false
    spacing: 8

    function indexOfValue(choices, value) {
        for (let i = 0; i < choices.length; ++i) {
            if (choices[i].value === value)
                return i;
        }
        return -1;
    }

    RulePicker {
        objectName: "rule.conditionField"
        Layout.preferredWidth: 170
        model: row.editor.fieldChoices
        currentIndex: row.condition.fieldIndex
        displayText: currentIndex < 0 ? "" : currentText
        onActivated: index => row.editor.setConditionField(row.index, row.editor.fieldChoices[index].value)
    }

    RuleCheckBox {
        objectName: "rule.conditionUnread"
        visible: row.condition.field === "unread"
        text: "Unread"
        checked: row.condition.value === "true"
        onToggled: row.editor.setConditionValue(row.index, checked ? "true" : "false")
    }
    RulePicker {
        objectName: "rule.conditionAccount"
        visible: row.condition.field === "account"
        Layout.fillWidth: true
        model: row.editor.accountChoices
        Accessible.name: "Account"
        currentIndex: Math.max(0, row.indexOfValue(row.editor.accountChoices, row.condition.value.toLowerCase()))
        onActivated: index => row.editor.setConditionValue(row.index, row.editor.accountChoices[index].value)
    }
    RulePicker {
        objectName: "rule.conditionLabel"
        visible: row.condition.field === "label"
        Layout.fillWidth: true
        model: row.editor.labelChoices
        Accessible.name: "Label"
        currentIndex: Math.max(0, row.indexOfValue(row.editor.labelChoices, row.condition.value))
        onActivated: index => row.editor.setConditionValue(row.index, row.editor.labelChoices[index].value)
    }
    AdaptiveTextField {
        objectName: "rule.conditionValue"
        visible: row.condition.field !== "unread" && row.condition.field !== "account"
                 && row.condition.field !== "label"
        Layout.fillWidth: true
        text: row.condition.value
        placeholderText: row.condition.placeholder
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
        onTextEdited: row.editor.setConditionValue(row.index, text)
    }
    Button {
        Accessible.onPressAction: if (enabled) clicked()
        objectName: "rule.conditionRemove"
        visible: row.removable
        flat: true
        implicitWidth: 28
        implicitHeight: 28
        Accessible.name: "Remove condition"
        contentItem: SymbolIcon {
            name: "minus.circle"
            color: Theme.textSecondary
        }
        background: Item {}
        onClicked: row.editor.removeCondition(row.index)
    }
}
