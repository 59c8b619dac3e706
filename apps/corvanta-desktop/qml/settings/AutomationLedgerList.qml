// The activity history card: the newest automation runs, newest first, each with its kind icon,
// detail and time, and "Revert" for rule runs inside the 30-day window or the reverted date.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

ColumnLayout {
    id: ledger
    objectName: "automations.ledger"
    required property QtObject settings
    spacing: 12

    ColumnLayout {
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
        Text {
            Layout.fillWidth: true
            text: "A record of changes Corvanta made through rules and scheduling. Eligible rule actions can be reverted for 30 days."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight
        radius: 10
        color: Theme.cardBackground
        border.color: Theme.border
        border.width: 1
        clip: true

        ColumnLayout {
            id: box
            width: parent.width
            spacing: 0

            Text {
                objectName: "automations.ledgerEmpty"
                visible: ledger.settings.runs.length === 0
                Layout.fillWidth: true
                Layout.margins: 12
                text: "Nothing recorded yet. Actions will appear here when a rule or the scheduler changes something."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }

            Repeater {
                model: ledger.settings.runs
                delegate: ColumnLayout {
                    id: run
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 0
                    RowLayout {
                        objectName: "automations.run"
                        Layout.fillWidth: true
                        Layout.margins: 12
                        spacing: 12
                        SymbolIcon {
                            objectName: "automations.runIcon"
                            Layout.preferredWidth: Theme.body
                            Layout.preferredHeight: Theme.body
                            name: run.modelData.icon
                            color: Theme.accent
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "automations.runDetail"
                                Layout.fillWidth: true
                                text: run.modelData.detail
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.footnote
                                color: Theme.textPrimary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: run.modelData.time
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textSecondary
                            }
                        }
                        Text {
                            objectName: "automations.runReverted"
                            visible: run.modelData.trailing === "reverted"
                            text: run.modelData.reverted
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            color: Theme.textSecondary
                        }
                        Button {
                            objectName: "automations.runRevert"
                            visible: run.modelData.trailing === "revert"
                            text: "Revert"
                            flat: true
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            font.weight: Font.DemiBold
                            contentItem: Text {
                                text: parent.text
                                font: parent.font
                                color: Theme.accent
                                textFormat: Text.PlainText
                            }
                            background: Item {}
                            onClicked: ledger.settings.revert(run.modelData.id)
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        implicitHeight: 1
                        color: Theme.border
                        visible: !run.modelData.isLast
                    }
                }
            }
        }
    }
}
