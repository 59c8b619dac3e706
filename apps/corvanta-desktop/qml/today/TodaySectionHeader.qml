// A Today column header: the symbol, the title and, when given, the count in a capsule.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

RowLayout {
    id: header
    required property string symbol
    required property string title
    // -1: no count capsule.
    property int count: -1
    spacing: 6
    SymbolIcon {
        name: header.symbol
        color: Theme.textSecondary
        implicitWidth: 16
        implicitHeight: 16
    }
    Text {
        text: header.title
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.body
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    Rectangle {
        objectName: "today.header.count"
        visible: header.count >= 0
        implicitWidth: countText.implicitWidth + 12
        implicitHeight: countText.implicitHeight + 2
        radius: height / 2
        color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g, Theme.textSecondary.b, 0.12)
        Text {
            id: countText
            anchors.centerIn: parent
            text: String(header.count)
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
    }
    Item { Layout.fillWidth: true }
}
