// A switch row: the label block taking the width, the switch at the trailing edge; padded 12.
// A disabled row is dimmed and cannot be turned.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Item {
    id: row
    property alias title: label.title
    property alias description: label.description
    property alias note: label.note
    property alias noteColor: label.noteColor
    property bool on: false
    signal turned(bool value)
    width: parent ? parent.width : 0
    implicitHeight: layout.implicitHeight + 24
    opacity: enabled ? 1 : 0.5

    RowLayout {
        id: layout
        x: 12
        y: 12
        width: row.width - 24
        spacing: 12
        SettingsLabelBlock {
            id: label
            Layout.fillWidth: true
        }
        SettingsToggle {
            objectName: row.objectName.length > 0 ? row.objectName + ".switch" : ""
            Accessible.name: row.title
            Layout.alignment: Qt.AlignVCenter
            on: row.on
            onTurned: function (value) { row.turned(value); }
        }
    }
}
