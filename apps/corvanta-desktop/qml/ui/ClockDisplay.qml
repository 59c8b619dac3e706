// The sidebar's small clock: the time in large light type over the weekday and the date, in
// the user's locale, of `now` (bound to the application's minute clock, so that the clock
// redraws each time it moves).
import QtQuick
import Corvanta.Ui

Column {
    id: clock
    objectName: "clock"
    required property date now

    spacing: 4

    Text {
        objectName: "clock.time"
        anchors.horizontalCenter: parent.horizontalCenter
        text: Ui.shortTime(clock.now)
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 28
        font.weight: Font.Light
        color: Theme.textPrimary
    }
    Text {
        objectName: "clock.date"
        anchors.horizontalCenter: parent.horizontalCenter
        text: clock.now.toLocaleDateString(Qt.locale(), "dddd") + ", "
              + clock.now.toLocaleDateString(Qt.locale(), "MMMM d")
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        color: Theme.textSecondary
    }
}
