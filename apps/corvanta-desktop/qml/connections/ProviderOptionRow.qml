// One provider of the catalogue: logo, name, description and capability badges, a chevron.
// Clicking calls `tapped`.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

CardRowButton {
    id: rowButton
    required property string slug
    required property string providerName
    required property string description
    required property var badges
    required property var logo
    signal tapped()
    onClicked: tapped()
    // The row draws its name as a child text: a screen reader names the button by it.
    Accessible.name: providerName

    SourceLogoView {
        Layout.alignment: Qt.AlignVCenter
        size: 48
        name: rowButton.providerName
        slug: rowButton.slug
        logo: rowButton.logo
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Text {
            objectName: "provider.name"
            Layout.fillWidth: true
            text: rowButton.providerName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            objectName: "provider.description"
            Layout.fillWidth: true
            text: rowButton.description
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
        Row {
            objectName: "provider.badges"
            spacing: 4
            visible: rowButton.badges.length > 0
            Repeater {
                model: rowButton.badges
                Badge {
                    required property string modelData
                    text: modelData
                    foreground: Theme.textSecondary
                    background: Theme.strongFill
                }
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
}
