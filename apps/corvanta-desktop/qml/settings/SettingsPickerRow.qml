// A picker row: the label block, then a drop-down of `options` ({ value, label }) of a fixed
// width. A stored value that is none of the options shows `placeholder` and stays as it is
// until the user picks an entry.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Item {
    id: row
    property alias title: label.title
    property alias description: label.description
    property var options: []
    property var value
    property string placeholder: ""
    property int pickerWidth: 120
    signal picked(var value)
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
        AppDropdown {
            id: picker
            objectName: row.objectName.length > 0 ? row.objectName + ".picker" : ""
            Layout.preferredWidth: row.pickerWidth
            Layout.alignment: Qt.AlignVCenter
            options: row.options
            selection: row.value
            placeholder: row.placeholder
            onActivated: function (value) {
                picker.selection = Qt.binding(function () { return row.value; });
                row.picked(value);
            }
        }
    }
}
