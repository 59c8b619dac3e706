// Shown while the account is pending deletion: when it goes for good, and a way to cancel.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.SettingsCards

Rectangle {
    id: banner
    objectName: "settings.pendingDeletion"
    required property AccountSettingsController controller
    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.08)
    border.width: 1
    border.color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.3)
    clip: true
    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                name: "exclamationmark.triangle.fill"
                color: Theme.danger
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: "Your account is scheduled for deletion"
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "settings.pendingDeletion.purge"
                    visible: banner.controller.purgeText !== ""
                    Layout.fillWidth: true
                    text: banner.controller.purgeText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textPrimary
                }
            }
        }
        Text {
            objectName: "settings.pendingDeletion.error"
            visible: banner.controller.cancelDeletionError !== ""
            Layout.fillWidth: true
            text: banner.controller.cancelDeletionError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            color: Theme.danger
        }
        RowLayout {
            CardButton {
                objectName: "settings.pendingDeletion.cancel"
                title: banner.controller.cancellingDeletion ? "Cancelling\u2026" : "Cancel deletion"
                loading: banner.controller.cancellingDeletion
                onClicked: banner.controller.cancelDeletion()
            }
            Item { Layout.fillWidth: true }
        }
    }
}
