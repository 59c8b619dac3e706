// A section's header: its symbol and upper-case title in the tertiary caption, what the caller
// adds after them (a count), and an "Open" link at the end when `openable`.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

RowLayout {
    id: header
    property string symbol
    property string title
    property bool openable: true
    default property alias extra: extras.data
    signal open()

    Layout.fillWidth: true
    spacing: 6

    SymbolIcon {
        name: header.symbol
        color: Theme.textTertiary
        implicitWidth: Theme.caption
        implicitHeight: Theme.caption
    }
    Text {
        text: header.title.toUpperCase()
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
        color: Theme.textTertiary
    }
    Row { id: extras; spacing: 4 }
    Item { Layout.fillWidth: true }
    PressableButton {
        objectName: header.objectName + ".open"
        visible: header.openable
        hasBackground: false
        padding: 0
        leftPadding: 0
        rightPadding: 0
        text: "Open"
        font.pixelSize: Theme.caption
        font.weight: Font.Medium
        onClicked: header.open()
    }
}
