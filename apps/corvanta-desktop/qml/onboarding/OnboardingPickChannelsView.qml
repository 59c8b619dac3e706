// First-run step "Choose what to sync": the channels of the active connections by capability,
// each with a switch; Continue sends the changes and stores them, "Skip for now" leaves the
// step as it is. Channel texts come from providers: plain text, one line, elided.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Onboarding

Item {
    id: view
    objectName: "onboarding.pickChannels"
    required property OnboardingPickChannelsController controller
    implicitWidth: 600
    implicitHeight: 600

    Component.onCompleted: controller.seedPendingEnabled()

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 40
        anchors.bottomMargin: 40
        spacing: 16

        // A plain column: its height follows the wrapped explanation.
        Column {
            objectName: "pickChannels.header"
            Layout.fillWidth: true
            spacing: 8
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "checkmark.seal.fill"
                color: Theme.accent
                width: 64
                height: 64
            }
            Text {
                objectName: "pickChannels.title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Choose what to sync")
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title2
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                x: 40
                width: parent.width - 80
                text: qsTr("Toggle off anything you'd rather Corvanta skip. You can change this later in Connections.")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
        }

        ScrollView {
            id: scroll
            objectName: "pickChannels.list"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.maximumWidth: 520
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            contentWidth: availableWidth

            ColumnLayout {
                id: groupsColumn
                width: scroll.availableWidth
                spacing: 12
                Item { Layout.preferredHeight: 0 }
                // The groups and their rows stack in Columns, not in layouts: they are made anew
                // whenever the channels are read again, and a Qt 6.4 layout asked for its size by a
                // resize before it has let go of the old rows reads a freed one.
                Column {
                    Layout.fillWidth: true
                    visible: groupRepeater.count > 0
                    spacing: 12
                    Repeater {
                        id: groupRepeater
                        model: view.controller.groups
                        delegate: ColumnLayout {
                            id: group
                            required property var modelData
                            x: 16
                            width: groupsColumn.width - 32
                            spacing: 8
                            Text {
                                objectName: "pickChannels.groupTitle"
                                Layout.fillWidth: true
                                text: group.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                font.weight: Font.DemiBold
                                color: Theme.textSecondary
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: rows.implicitHeight
                                color: Theme.cardBackground
                                radius: 6
                                border.width: 1
                                border.color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g,
                                                      Theme.textTertiary.b, 0.2)
                                Column {
                                    id: rows
                                    width: parent.width
                                    spacing: 0
                                    Repeater {
                                        model: group.modelData.rows
                                        delegate: ColumnLayout {
                                            id: row
                                            required property var modelData
                                            required property int index
                                            width: rows.width
                                            spacing: 0
                                            RowLayout {
                                                Layout.fillWidth: true
                                                Layout.margins: 12
                                                spacing: 12
                                                ColumnLayout {
                                                    Layout.fillWidth: true
                                                    spacing: 2
                                                    Text {
                                                        objectName: "pickChannels.rowTitle"
                                                        Layout.fillWidth: true
                                                        text: row.modelData.title
                                                        textFormat: Text.PlainText
                                                        elide: Text.ElideRight
                                                        maximumLineCount: 1
                                                        font.family: Theme.fontFamily
                                                        font.pixelSize: Theme.subheadline
                                                        font.weight: Font.Medium
                                                        color: Theme.textPrimary
                                                    }
                                                    Text {
                                                        objectName: "pickChannels.rowSubtitle"
                                                        Layout.fillWidth: true
                                                        visible: text.length > 0
                                                        text: row.modelData.subtitle
                                                        textFormat: Text.PlainText
                                                        elide: Text.ElideRight
                                                        maximumLineCount: 1
                                                        font.family: Theme.fontFamily
                                                        font.pixelSize: Theme.caption
                                                        color: Theme.textSecondary
                                                    }
                                                }
                                                Switch {
                                                    Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
                                                    id: toggle
                                                    objectName: "pickChannels.switch"
                                                    Accessible.name: row.modelData.title
                                                    Layout.alignment: Qt.AlignVCenter
                                                    padding: 0
                                                    implicitWidth: 36
                                                    implicitHeight: 20
                                                    checked: view.controller.revision >= 0 && view.controller.isChannelOn(row.modelData.id)
                                                    indicator: Rectangle {
                                                        implicitWidth: 36
                                                        implicitHeight: 20
                                                        radius: 10
                                                        color: toggle.checked ? Theme.accent : Theme.strongFill
                                                        Rectangle {
                                                            x: toggle.checked ? parent.width - width - 2 : 2
                                                            anchors.verticalCenter: parent.verticalCenter
                                                            width: 16
                                                            height: 16
                                                            radius: 8
                                                            color: "white"
                                                        }
                                                    }
                                                    onToggled: view.controller.setChannelEnabled(row.modelData.id, checked)
                                                }
                                            }
                                            Rectangle {
                                                Layout.fillWidth: true
                                                Layout.preferredHeight: 1
                                                visible: row.index < group.modelData.rows.length - 1
                                                color: Theme.border
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                Item { Layout.preferredHeight: 0 }
            }
        }

        Text {
            objectName: "pickChannels.error"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            visible: text.length > 0
            text: view.controller.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.danger
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            spacing: 12
            PressableButton {
                objectName: "pickChannels.skip"
                hasBackground: false
                foreground: Theme.textSecondary
                text: qsTr("Skip for now")
                enabled: !view.controller.isSaving
                onClicked: view.controller.skip()
            }
            Item { Layout.fillWidth: true }
            PressableButton {
                id: continueButton
                objectName: "pickChannels.continue"
                hasBackground: true
                dimsWhenDisabled: false
                fill: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b,
                              view.controller.canContinue ? 1 : 0.5)
                implicitWidth: 200
                implicitHeight: 44
                font.pixelSize: Theme.callout
                font.weight: Font.DemiBold
                text: view.controller.isSaving ? "" : qsTr("Continue")
                enabled: view.controller.canContinue
                onClicked: view.controller.save()
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: view.controller.isSaving
                    running: visible
                    scale: 0.8
                    implicitWidth: 28
                    implicitHeight: 28
                    palette.dark: "white"
                }
            }
        }
    }
}
