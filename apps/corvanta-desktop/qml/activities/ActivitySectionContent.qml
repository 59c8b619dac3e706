// The rows of a section: the open ones, the rest toggle with the further ones, or the
// placeholder when there are none. Kept while collapsed, so the rows' state survives.
import QtQuick
import Corvanta.Ui
import Corvanta.Activities

Column {
    id: content
    required property ActivitySectionModel section
    required property string placeholderText
    width: parent ? parent.width : 0
    spacing: 6

    // One row menu for the section, made when first asked for and pointed at the row.
    function openMenu(zone, index) {
        menuLoader.active = true;
        menuLoader.item.zoneKind = zone;
        menuLoader.item.rowIndex = index;
        menuLoader.item.popup();
    }
    Loader {
        id: menuLoader
        active: false
        sourceComponent: ActivityRowMenu {
            section: content.section
            zoneKind: 2
            rowIndex: 0
        }
    }

    ActivityPlaceholder {
        visible: content.section.showsPlaceholder
        section: content.section
        text: content.placeholderText
    }
    // One drop zone over the rows: the row under the pointer takes the drop.
    Item {
        id: rowsArea
        width: parent.width
        height: openRows.height
        Column {
            id: openRows
            width: parent.width
            spacing: 6
            Repeater {
                model: content.section.rows
                ActivityRow {
                    section: content.section
                    zoneKind: 2
                    openMenu: content.openMenu
                }
            }
        }
        ActivityRowsDropZone {
            anchors.fill: parent
            section: content.section
            rows: openRows
        }
    }
    SidebarActivityRestToggle {
        visible: content.section.restCount > 0
        section: content.section
    }
    Item {
        width: parent.width
        height: restRows.height
        visible: content.section.showingRest
        Column {
            id: restRows
            width: parent.width
            spacing: 6
            Repeater {
                model: content.section.showingRest ? content.section.restRows : null
                ActivityRow {
                    section: content.section
                    zoneKind: 3
                    openMenu: content.openMenu
                }
            }
        }
        ActivityRowsDropZone {
            anchors.fill: parent
            section: content.section
            rows: restRows
        }
    }
}
