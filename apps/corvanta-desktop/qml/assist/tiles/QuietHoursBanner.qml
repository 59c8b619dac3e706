// The banner of the messages that arrived during quiet hours; pressing it anywhere reviews them.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: banner
    // The whole banner is the Review button.
    Accessible.role: Accessible.Button
    Accessible.name: "Review"
    Accessible.description: "Arrived during quiet hours, " + banner.count
                            + (banner.count === 1 ? " message" : " messages")
    Accessible.focusable: true
    Accessible.onPressAction: banner.review()
    required property int count
    signal review()

    // Indigo, as the system draws it.
    readonly property color indigo: "#5856D6"
    implicitHeight: row.implicitHeight + 24
    radius: 10
    color: Qt.rgba(indigo.r, indigo.g, indigo.b, 0.07)
    border.color: Qt.rgba(indigo.r, indigo.g, indigo.b, 0.25)
    border.width: 1

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        SymbolIcon {
            name: "moon.zzz.fill"
            color: banner.indigo
            implicitWidth: 18
            implicitHeight: 18
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: "Arrived during quiet hours"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "assist.quietHours.count"
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: banner.count + (banner.count === 1 ? " message" : " messages")
                      + " waiting in your inbox"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.textSecondary
            }
        }
        Text {
            text: "Review"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.accent
        }
    }
    MouseArea {
        objectName: "assist.quietHours.button"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: banner.review()
    }
}
