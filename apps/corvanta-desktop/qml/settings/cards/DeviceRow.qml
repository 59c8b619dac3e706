// One device as a card: icon, name (plain text, elided), type, badges, details and, for every
// device but this one, Sign out.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: row
    required property string deviceId
    required property string accessibleId
    required property string name
    required property string typeLabel
    required property string typeSymbol
    required property bool isCurrent
    required property bool hasPush
    required property string capabilities
    required property string firstSeen
    required property string lastSynced
    required property bool isSigningOut
    signal signOut()
    objectName: accessibleId
    Accessible.name: name
    implicitHeight: content.implicitHeight + 24
    radius: 10
    color: Theme.cardBackground
    border.width: 1
    border.color: Theme.border
    clip: true

    component BadgeText: Rectangle {
        property string label: ""
        property color tint: Theme.accent
        implicitWidth: badgeText.implicitWidth + 12
        implicitHeight: badgeText.implicitHeight + 4
        radius: 4
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: parent.label
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: parent.tint
        }
    }

    RowLayout {
        id: content
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 12
        SymbolIcon {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignTop
            name: row.typeSymbol
            color: Theme.textSecondary
        }
        ColumnLayout {
            // Takes the width left beside the icon and the button, whatever its texts ask.
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    objectName: "settings.devices.row.name"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Layout.maximumWidth: implicitWidth
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    text: row.typeLabel
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
                BadgeText {
                    objectName: "settings.devices.row.current"
                    visible: row.isCurrent
                    label: "This device"
                    tint: Theme.accent
                }
                BadgeText {
                    objectName: "settings.devices.row.push"
                    visible: row.hasPush
                    label: "Push"
                    tint: Theme.success
                }
                Item { Layout.fillWidth: true; Layout.preferredWidth: 0 }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "settings.devices.row.capabilities"
                    visible: row.capabilities !== ""
                    Layout.fillWidth: true
                    text: row.capabilities
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
                Text {
                    Layout.fillWidth: true
                    text: row.firstSeen
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
                Text {
                    Layout.fillWidth: true
                    text: row.lastSynced
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
            }
        }
        CardButton {
            objectName: "settings.devices.row.signOut"
            Layout.alignment: Qt.AlignTop
            visible: !row.isCurrent
            title: "Sign out"
            look: "destructive"
            small: true
            loading: row.isSigningOut
            onClicked: row.signOut()
        }
    }
}
