// The rules card of the Automations page: the header with "New rule", the global switch and
// one row per rule (name, summary or notice, hit count and last run, unsubscribe date), each
// with its switch, "Edit" and delete. Wrapped texts sit in positioners, whose heights follow
// the texts as they wrap.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Automation

ColumnLayout {
    id: section
    objectName: "automations.rules"
    required property AutomationSettings settings
    spacing: 12

    component Caption: Text {
        width: parent ? parent.width : 0
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
    }
    component Divider: Rectangle {
        x: 12
        width: parent ? parent.width - 12 : 0
        height: 1
        color: Theme.border
    }
    component LinkButton: Button {
        id: linkButton
        flat: true
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
        contentItem: Text {
            text: linkButton.text
            font: linkButton.font
            color: parent.enabled ? Theme.accent : Theme.labelDisabled
            textFormat: Text.PlainText
        }
        background: Item {}
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: "Rules"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Item { Layout.fillWidth: true }
        LinkButton {
            objectName: "automations.newRule"
            text: "New rule"
            onClicked: section.settings.openEditor("")
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        implicitHeight: card.height
        radius: 10
        color: Theme.cardBackground
        border.color: Theme.border
        border.width: 1
        clip: true

        Column {
            id: card
            width: parent.width
            spacing: 0

            Item {
                width: parent.width
                height: Math.max(globalTexts.height, globalSwitch.height) + 24
                Column {
                    id: globalTexts
                    x: 12
                    y: 12
                    width: parent.width - 36 - globalSwitch.width
                    spacing: 2
                    Text {
                        width: parent.width
                        text: "Enable automations"
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        font.weight: Font.Medium
                        color: Theme.textPrimary
                    }
                    Caption {
                        text: "When off, rules stay saved but Corvanta will not run them."
                    }
                }
                AutomationSwitch {
                    id: globalSwitch
                    objectName: "automations.enabled"
                    Accessible.name: "Automations"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    checked: section.settings.automationsEnabled
                    onToggled: section.settings.setAutomationsEnabled(checked)
                }
            }
            Divider {}

            Item {
                visible: section.settings.rules.length === 0
                width: parent.width
                height: visible ? emptyText.height + 24 : 0
                Caption {
                    id: emptyText
                    objectName: "automations.empty"
                    x: 12
                    y: 12
                    width: parent.width - 24
                    text: "No rules yet. Create one here, or approve a suggestion from Assistant. Every run will appear below and can be reviewed."
                }
            }

            Repeater {
                model: section.settings.rules
                delegate: Column {
                    id: row
                    required property var modelData
                    width: card.width

                    Item {
                        objectName: "automations.rule"
                        width: parent.width
                        height: Math.max(texts.height, ruleSwitch.height) + 24
                        AutomationSwitch {
                            id: ruleSwitch
                            objectName: "automations.ruleSwitch"
                            Accessible.name: row.modelData.name
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            checked: row.modelData.enabled
                            enabled: !row.modelData.needsUpdate
                            onToggled: section.settings.setRuleEnabled(row.modelData.id, checked)
                        }
                        Column {
                            id: texts
                            x: ruleSwitch.x + ruleSwitch.width + 12
                            y: 12
                            width: buttons.x - x - 12
                            spacing: 2
                            Text {
                                objectName: "automations.ruleName"
                                width: parent.width
                                text: row.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.footnote
                                font.weight: Font.Medium
                                color: Theme.textPrimary
                            }
                            Caption {
                                objectName: "automations.ruleSummary"
                                text: row.modelData.notice !== "" ? row.modelData.notice : row.modelData.summary
                                color: row.modelData.notice !== "" ? Theme.warning : Theme.textSecondary
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                            Caption {
                                objectName: "automations.ruleHandled"
                                text: row.modelData.handled
                            }
                            Caption {
                                objectName: "automations.ruleUnsubscribed"
                                visible: row.modelData.unsubscribed !== ""
                                text: row.modelData.unsubscribed
                            }
                        }
                        Row {
                            id: buttons
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            LinkButton {
                                objectName: "automations.ruleEdit"
                                text: "Edit"
                                enabled: !row.modelData.needsUpdate
                                onClicked: section.settings.openEditor(row.modelData.id)
                            }
                            Button {
                                Accessible.onPressAction: if (enabled) clicked()
                                objectName: "automations.ruleDelete"
                                flat: true
                                width: 28
                                height: 28
                                anchors.verticalCenter: parent.verticalCenter
                                ToolTip.visible: hovered
                                ToolTip.text: "Delete rule"
                                Accessible.name: "Delete rule"
                                contentItem: SymbolIcon {
                                    name: "trash"
                                    color: Theme.danger
                                }
                                background: Item {}
                                onClicked: section.settings.deleteRule(row.modelData.id)
                            }
                        }
                    }
                    Divider { visible: !row.modelData.isLast }
                }
            }
        }
    }
}
