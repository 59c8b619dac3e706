// One of the user's connections: logo, name, status dot and text, a chevron, and a warning when
// one of its channels reports an error. Clicking calls `tapped`.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

CardRowButton {
    id: rowButton
    required property string connectionId
    required property string connectionName
    required property string statusText
    // "green", "orange", "red" or "gray".
    required property string statusTone
    required property bool needsAttention
    required property string sourceName
    required property string sourceSlug
    required property var logo
    signal tapped()
    objectName: "connection.row." + connectionId
    Accessible.name: connectionName + ", " + statusText
    onClicked: tapped()

    SourceLogoView {
        Layout.alignment: Qt.AlignVCenter
        size: 48
        name: rowButton.sourceName
        slug: rowButton.sourceSlug
        logo: rowButton.logo
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Text {
            objectName: "connection.name"
            Layout.fillWidth: true
            text: rowButton.connectionName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        RowLayout {
            spacing: 6
            StatusDot {
                objectName: "connection.statusDot"
                size: 8
                color: rowButton.statusTone === "green" ? Theme.success
                     : rowButton.statusTone === "orange" ? Theme.warning
                     : rowButton.statusTone === "red" ? Theme.danger : Theme.textTertiary
            }
            Text {
                objectName: "connection.status"
                Layout.fillWidth: true
                text: rowButton.statusText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
        }
    }
    SymbolIcon {
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: Theme.subheadline
        Layout.preferredHeight: Theme.subheadline
        name: "chevron.right"
        color: Theme.textTertiary
    }
    SymbolIcon {
        objectName: "connection.warning"
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: Theme.subheadline
        Layout.preferredHeight: Theme.subheadline
        visible: rowButton.needsAttention
        name: "exclamationmark.triangle.fill"
        color: Theme.warning
        ToolTipArea { text: qsTr("One or more channels need attention") }
    }
}
