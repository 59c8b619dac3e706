// The snooze presets as a menu, in their fixed order, each with its symbol: "Later today",
// "Tomorrow", "This weekend", "Next week" and "Pick a date…". The owner turns the chosen
// position into a date (or, for the last one, opens the date sheet).
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Menu {
    id: menu
    signal chosen(int preset)
    background: Rectangle {
        implicitWidth: 200
        color: Theme.cardBackground
        border.color: Theme.border
        radius: 6
    }

    InboxMenuItem { objectName: "snooze.preset.0"; text: "Later today"; symbol: "clock"; onTriggered: menu.chosen(0) }
    InboxMenuItem { objectName: "snooze.preset.1"; text: "Tomorrow"; symbol: "sun.max"; onTriggered: menu.chosen(1) }
    InboxMenuItem { objectName: "snooze.preset.2"; text: "This weekend"; symbol: "beach.umbrella"; onTriggered: menu.chosen(2) }
    InboxMenuItem { objectName: "snooze.preset.3"; text: "Next week"; symbol: "calendar"; onTriggered: menu.chosen(3) }
    InboxMenuItem { objectName: "snooze.preset.4"; text: "Pick a date…"; symbol: "calendar.badge.clock"; onTriggered: menu.chosen(4) }
}
