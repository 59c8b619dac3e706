// The reply composer's schedule menu: the preset send times, each sending at its date, then
// "Pick date & time…", which opens the schedule panel one hour from now, and the note on when
// scheduled messages leave.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Outbox

AppMenu {
    id: menu
    required property SchedulePicker picker
    // Read anew each time the menu opens.
    onAboutToShow: presets.model = picker.presets
    Instantiator {
        id: presets
        // What the entries read: inside them the menu's id names the bare menu type.
        readonly property SchedulePicker picker: menu.picker
        model: menu.picker.presets
        delegate: AppMenuItem {
            required property var modelData
            objectName: "schedule.preset." + modelData.label
            text: modelData.label
            onTriggered: presets.picker.sendAt(modelData.date)
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
    AppMenuSeparator {}
    AppMenuItem {
        objectName: "schedule.pick"
        text: "Pick date & time…"
        onTriggered: menu.picker.pickDateAndTime()
    }
    AppMenuItem {
        enabled: false
        text: menu.picker.awakeNote
    }
}
