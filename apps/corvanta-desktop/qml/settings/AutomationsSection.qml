// The rules card of the Automations page: the header with "New rule", the global switch and
// one row per rule (name, summary or notice, hit count and last run, unsubscribe date), each
// with its switch, "Edit" and delete.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

ColumnLayout {
    id: section
    objectName: "automations.rules"
    required property QtObject settings
    spacing: 12

    component Caption: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 12
        implicitHeight: 1
        color: Theme.border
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
        Button {
            objectName: "automations.newRule"
            text: "New rule"
            flat: true
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            contentItem: Text {
                text: parent.text
                font: parent.font
                color: Theme.accent
                textFormat: Text.PlainText
            }
            background: Item {}
            onClicked: section.settings.openEditor("")
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        implicitHeight: card.implicitHeight
        radius: 10
        color: Theme.cardBackground
        border.color: Theme.border
        border.width: 1
        clip: true

        ColumnLayout {
            id: card
            width: parent.width
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: "Enable automations"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        font.weight: Font.Medium
                        color: Theme.textPrimary
                    }
                    Caption {
                        text: "When off, rules stay saved but Corvanta will not run them."
                    }
                }
                Switch {
                    objectName: "automations.enabled"
                    checked: section.settings.automationsEnabled
                    onToggled: section.settings.setAutomationsEnabled(checked)
                }
            }
            Divider {}

            Caption {
                objectName: "automations.empty"
                visible: section.settings.rules.length === 0
                Layout.margins: 12
                text: "No rules yet. Create one here, or approve a suggestion from Assistant. Every run will appear below and can be reviewed."
            }

            Repeater {
                model: section.settings.rules
                delegate: ColumnLayout {
                    id: row
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 0
                    RowLayout {
                        objectName: "automations.rule"
                        Layout.fillWidth: true
                        Layout.margins: 12
                        spacing: 12
                        Switch {
                            objectName: "automations.ruleSwitch"
                            checked: row.modelData.enabled
                            enabled: !row.modelData.needsUpdate
                            onToggled: section.settings.setRuleEnabled(row.modelData.id, checked)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "automations.ruleName"
                                Layout.fillWidth: true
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
                        Button {
                            objectName: "automations.ruleEdit"
                            text: "Edit"
                            flat: true
                            enabled: !row.modelData.needsUpdate
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.footnote
                            contentItem: Text {
                                text: parent.text
                                font: parent.font
                                color: parent.enabled ? Theme.accent : Theme.labelDisabled
                                textFormat: Text.PlainText
                            }
                            background: Item {}
                            onClicked: section.settings.openEditor(row.modelData.id)
                        }
                        Button {
                            objectName: "automations.ruleDelete"
                            flat: true
                            implicitWidth: 28
                            implicitHeight: 28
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
                    Divider { visible: !row.modelData.isLast }
                }
            }
        }
    }
}
