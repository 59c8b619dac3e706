// The activity history card: the newest automation runs, newest first, each with its kind icon,
// detail and time, and "Revert" for rule runs inside the 30-day window or the reverted date.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Automation

ColumnLayout {
    id: ledger
    objectName: "automations.ledger"
    required property AutomationSettings settings
    spacing: 12

    component Caption: Text {
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
    }

    Column {
        Layout.fillWidth: true
        spacing: 3
        Text {
            text: "Activity History"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Caption {
            width: parent.width
            wrapMode: Text.Wrap
            text: "A record of changes Corvanta made through rules and scheduling. Eligible rule actions can be reverted for 30 days."
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.height
        radius: 10
        color: Theme.cardBackground
        border.color: Theme.border
        border.width: 1
        clip: true

        Column {
            id: box
            width: parent.width
            spacing: 0

            Item {
                visible: ledger.settings.runs.length === 0
                width: parent.width
                height: visible ? emptyText.height + 24 : 0
                Caption {
                    id: emptyText
                    objectName: "automations.ledgerEmpty"
                    x: 12
                    y: 12
                    width: parent.width - 24
                    wrapMode: Text.Wrap
                    text: "Nothing recorded yet. Actions will appear here when a rule or the scheduler changes something."
                }
            }

            Repeater {
                model: ledger.settings.runs
                delegate: Column {
                    id: run
                    required property var modelData
                    width: box.width

                    Item {
                        objectName: "automations.run"
                        width: parent.width
                        height: Math.max(texts.height, trailing.height) + 24
                        SymbolIcon {
                            id: icon
                            objectName: "automations.runIcon"
                            x: 12
                            width: Theme.body
                            height: Theme.body
                            anchors.verticalCenter: parent.verticalCenter
                            name: run.modelData.icon
                            color: Theme.accent
                        }
                        Column {
                            id: texts
                            x: icon.x + icon.width + 12
                            y: 12
                            width: trailing.x - x - 12
                            spacing: 2
                            Text {
                                objectName: "automations.runDetail"
                                width: parent.width
                                text: run.modelData.detail
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.footnote
                                color: Theme.textPrimary
                            }
                            Caption {
                                width: parent.width
                                text: run.modelData.time
                            }
                        }
                        Item {
                            id: trailing
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: revertedText.visible ? revertedText.implicitWidth
                                 : revertButton.visible ? revertButton.implicitWidth : 0
                            height: revertedText.visible ? revertedText.implicitHeight
                                  : revertButton.visible ? revertButton.implicitHeight : 0
                            Caption {
                                id: revertedText
                                objectName: "automations.runReverted"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                visible: run.modelData.trailing === "reverted"
                                text: run.modelData.reverted
                            }
                            Button {
                                Accessible.onPressAction: if (enabled) clicked()
                                id: revertButton
                                objectName: "automations.runRevert"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                visible: run.modelData.trailing === "revert"
                                text: "Revert"
                                flat: true
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                font.weight: Font.DemiBold
                                contentItem: Text {
                                    text: revertButton.text
                                    font: revertButton.font
                                    color: Theme.accent
                                    textFormat: Text.PlainText
                                }
                                background: Item {}
                                onClicked: ledger.settings.revert(run.modelData.id)
                            }
                        }
                    }
                    Rectangle {
                        x: 12
                        width: parent.width - 12
                        height: 1
                        color: Theme.border
                        visible: !run.modelData.isLast
                    }
                }
            }
        }
    }
}
