// The rows of a section: the open ones, the rest toggle with the further ones, or the
// placeholder when there are none. Kept while collapsed, so the rows' state survives.
import QtQuick
import Corvanta.Ui

Column {
    id: content
    required property var section
    required property string placeholderText
    width: parent ? parent.width : 0
    spacing: 6

    ActivityPlaceholder {
        visible: content.section.showsPlaceholder
        section: content.section
        text: content.placeholderText
    }
    Repeater {
        model: content.section.rows
        ActivityRow {
            section: content.section
            zoneKind: 2
        }
    }
    SidebarActivityRestToggle {
        visible: content.section.restCount > 0
        section: content.section
    }
    Repeater {
        model: content.section.showingRest ? content.section.restRows : null
        ActivityRow {
            section: content.section
            zoneKind: 3
        }
    }
}
