// A row's context menu: focus, move to a group, a new group, out of the group, the colour.
// Built from the current values each time it opens.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Activities

Menu {
    id: menu
    required property ActivitySectionModel section
    required property int zoneKind
    required property int rowIndex
    property var groups: []
    property bool offersFocus: true
    property bool offersRemove: false
    property string checkedColor: ""
    readonly property var colorNames: ["blue", "green", "orange", "purple", "red", "teal", "mint",
        "pink", "indigo"]

    // An entry whose text is the user's: drawn as plain text (the style's own label takes
    // markup, and an image tag in it can bring the application down).
    component PlainMenuItem: MenuItem {
        id: entry
        contentItem: Text {
            text: entry.text
            textFormat: Text.PlainText
            font: entry.font
            color: entry.down || entry.highlighted ? entry.palette.highlightedText
                                                   : entry.palette.windowText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }

    onAboutToShow: {
        groups = section.menuGroups(zoneKind, rowIndex);
        offersFocus = section.menuOffersFocus();
        offersRemove = section.menuOffersRemove(zoneKind, rowIndex);
        checkedColor = section.menuCheckedColor(zoneKind, rowIndex);
    }

    MenuItem {
        objectName: "activity.menu.focus"
        visible: menu.offersFocus
        height: visible ? implicitHeight : 0
        text: qsTr("Start focus")
        onTriggered: menu.section.startFocus(menu.zoneKind, menu.rowIndex)
    }
    MenuSeparator {
        visible: menu.offersFocus
        height: visible ? implicitHeight : 0
    }
    Menu {
        title: qsTr("Move to Group")
        Repeater {
            id: groupEntries
            model: menu.groups
            // The entries act through here: inside them the menu's id names the bare menu type.
            function assign(groupId) {
                menu.section.assignToGroup(menu.zoneKind, menu.rowIndex, groupId);
            }
            PlainMenuItem {
                required property var modelData
                objectName: "activity.menu.group"
                // Group names are the user's, shown as they are.
                text: (modelData.checked ? "\u2713 " : "") + modelData.name
                onTriggered: groupEntries.assign(modelData.groupId)
            }
        }
        MenuSeparator {
            visible: menu.groups.length > 0
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            text: qsTr("New Group\u2026")
            onTriggered: newGroup.open()
        }
        MenuSeparator {
            visible: menu.offersRemove
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            visible: menu.offersRemove
            height: visible ? implicitHeight : 0
            text: qsTr("Remove from Group")
            onTriggered: menu.section.removeFromGroup(menu.zoneKind, menu.rowIndex)
        }
    }
    Menu {
        title: qsTr("Color")
        Repeater {
            id: colorEntries
            model: menu.colorNames
            readonly property string checkedColor: menu.checkedColor
            function choose(name) {
                menu.section.setColor(menu.zoneKind, menu.rowIndex, name);
            }
            MenuItem {
                required property string modelData
                text: (colorEntries.checkedColor === modelData ? "\u2713 " : "")
                      + modelData.charAt(0).toUpperCase() + modelData.slice(1)
                onTriggered: colorEntries.choose(modelData)
            }
        }
    }

    NewGroupPopover {
        id: newGroup
        onCommitted: name => {
            if (menu.section.createGroupFor(menu.zoneKind, menu.rowIndex, name))
                newGroup.close();
        }
    }
}
