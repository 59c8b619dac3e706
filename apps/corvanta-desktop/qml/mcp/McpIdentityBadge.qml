// How sure the core is of who a client is: a symbol, a summary line and the core's one line of
// provenance (selectable), on a tint of the badge's colour.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: badge
    objectName: "identity.badge"
    // A client row of the MCP service.
    required property var client
    readonly property string confidence: client ? client.identityConfidence : ""
    readonly property string detail: client ? client.identityDetail : ""
    readonly property color tone: confidence === "verified" ? Theme.success : Theme.warning
    readonly property string summary: confidence === "verified"
        ? "Corvanta verified this program's signature."
        : confidence === "unsigned"
          ? "This program isn't signed, so Corvanta can't confirm what it is."
          : "Corvanta couldn't identify this program at all."
    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.08)

    RowLayout {
        id: row
        x: 12
        y: 12
        width: badge.width - 24
        spacing: 8
        SymbolIcon {
            objectName: "identity.symbol"
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: Theme.callout + 2
            Layout.preferredHeight: Theme.callout + 2
            name: badge.confidence === "verified" ? "checkmark.circle.fill"
                : badge.confidence === "unsigned" ? "questionmark.circle"
                : "exclamationmark.triangle"
            color: badge.tone
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "identity.summary"
                Layout.fillWidth: true
                text: badge.summary
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.callout
                color: Theme.textPrimary
            }
            TextEdit {
                objectName: "identity.detail"
                Layout.fillWidth: true
                visible: badge.detail.length > 0
                text: badge.detail
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
        }
    }
}
