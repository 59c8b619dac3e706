// The sidebar's update notice: the download card while an update downloads, the restart card
// once it is ready, nothing otherwise.
import QtQuick
import Corvanta.Ui
import Corvanta.Workspace

Item {
    id: view
    required property UpdateBanner banner
    readonly property int card: banner ? banner.card : UpdateBanner.None
    visible: card !== UpdateBanner.None
    width: parent ? parent.width : 0
    height: visible ? box.height + 6 : 0

    Rectangle {
        id: box
        objectName: "update.card"
        // The restart card is a button (its press restarts, as a click does); the download's
        // card only reads.
        Accessible.role: view.card === UpdateBanner.Restart ? Accessible.Button : Accessible.StaticText
        Accessible.name: (view.banner ? view.banner.versionLine + ", " : "")
                         + (view.card === UpdateBanner.Restart ? "Restart to update" : "Downloading update...")
        Accessible.focusable: view.card === UpdateBanner.Restart
        Accessible.onPressAction: if (view.card === UpdateBanner.Restart) view.banner.restart()
        x: 16
        width: parent.width - 32
        height: content.implicitHeight + 24
        radius: 8
        color: view.card === UpdateBanner.Restart
               ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
               : Qt.rgba(1, 1, 1, 0.04)
        border.width: view.card === UpdateBanner.Restart ? 1 : 0
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
        Row {
            id: content
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Spinner {
                visible: view.card === UpdateBanner.Downloading
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
            }
            SymbolIcon {
                visible: view.card === UpdateBanner.Restart
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.clockwise.circle.fill"
                color: Theme.accent
                width: Theme.title3
                height: Theme.title3
            }
            Column {
                spacing: 2
                Text {
                    objectName: "update.version"
                    text: view.banner ? view.banner.versionLine : ""
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                }
                Text {
                    text: view.card === UpdateBanner.Restart ? "Restart to update" : "Downloading update..."
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: Theme.textSecondary
                }
            }
        }
        SymbolIcon {
            visible: view.card === UpdateBanner.Restart
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.right"
            color: Theme.textSecondary
            width: Theme.footnote
            height: Theme.footnote
        }
        TapHandler {
            enabled: view.card === UpdateBanner.Restart
            onTapped: view.banner.restart()
        }
    }
}
