// A section's one-line note ("Nothing in-flight right now.", the count of rows left out).
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Text {
    property bool tertiary: false
    Layout.fillWidth: true
    Layout.topMargin: 4
    Layout.bottomMargin: 4
    textFormat: Text.PlainText
    elide: Text.ElideRight
    font.family: Theme.fontFamily
    font.pixelSize: Theme.caption
    color: tertiary ? Theme.textTertiary : Theme.textSecondary
}
