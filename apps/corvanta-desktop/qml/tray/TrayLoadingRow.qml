// The row a section shows until its first load ends.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

RowLayout {
    property string text
    spacing: 8
    Layout.topMargin: 4
    Layout.bottomMargin: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    BusyIndicator { implicitWidth: 14; implicitHeight: 14; running: visible }
    Text {
        text: parent.text
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
    }
}
