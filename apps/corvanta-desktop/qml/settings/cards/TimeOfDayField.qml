// An hour-and-minute field over a count of minutes after midnight (0 ... 1439). `picked` tells
// the user's choice; the shown value follows `minutes`.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Row {
    id: field
    property int minutes: 0
    signal picked(int minutes)
    // What the two boxes are of ("From", "Until"), for a screen reader.
    property string label: ""
    spacing: 2
    opacity: enabled ? 1 : 0.45
    SpinBox {
        id: hours
        objectName: field.objectName + ".hours"
        Accessible.name: field.label.length > 0 ? field.label + ", hours" : "Hours"
        from: 0
        to: 23
        editable: true
        width: 84
        value: Math.floor(field.minutes / 60)
        textFromValue: function(v) { return (v < 10 ? "0" : "") + v }
        onValueModified: field.picked(value * 60 + mins.value)
    }
    Text {
        text: ":"
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
    }
    SpinBox {
        id: mins
        objectName: field.objectName + ".minutes"
        Accessible.name: field.label.length > 0 ? field.label + ", minutes" : "Minutes"
        from: 0
        to: 59
        editable: true
        width: 84
        value: field.minutes % 60
        textFromValue: function(v) { return (v < 10 ? "0" : "") + v }
        onValueModified: field.picked(hours.value * 60 + value)
    }
}
