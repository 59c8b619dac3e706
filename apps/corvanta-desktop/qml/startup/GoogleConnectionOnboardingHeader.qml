// The banner above the add-connection step for a user who signed in with Google: the mark, a
// headline and one line on what connecting brings, across the whole width.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: banner
    objectName: "onboarding.googleConnectionPrompt"
    implicitHeight: row.implicitHeight + 24
    color: Theme.cardBackground
    Accessible.role: Accessible.StaticText
    Accessible.name: headline.text + " " + detail.text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 12
        Avatar {
            initials: "G"
            tint: Ui.sourceFallbackColor("google")
            size: 36
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                id: headline
                Layout.fillWidth: true
                text: "Connect the rest of your Google account"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                id: detail
                Layout.fillWidth: true
                text: "Bring Gmail, Calendar, and Contacts together in Corvanta."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.border
    }
}
