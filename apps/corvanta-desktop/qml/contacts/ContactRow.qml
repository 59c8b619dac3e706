// One contact of the list: the initials badge, the name with a star for favourites, and the
// relationship and company beneath (a middle dot between them when both are there). Every
// text is the contact's own, shown as plain text.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Item {
    id: row
    required property string displayName
    required property string initials
    required property bool isFavorite
    // Null when the contact has none; an empty text still shows (as nothing).
    required property var relationship
    required property var company
    readonly property bool hasRelationship: relationship !== null && relationship !== undefined
    readonly property bool hasCompany: company !== null && company !== undefined
    implicitHeight: layout.implicitHeight + 8
    implicitWidth: layout.implicitWidth

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Avatar {
            id: badge
            objectName: "contact.row.avatar"
            initials: row.initials
            // The platform's standard blue.
            tint: "#007AFF"
            size: 40
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            // The name, with the star right after its text for favourites.
            Item {
                id: nameRow
                Layout.fillWidth: true
                implicitHeight: name.implicitHeight
                readonly property real starRoom: row.isFavorite ? Theme.caption + 6 : 0
                // The width the column beside the badge is given, known from the row's own
                // width before the layouts place anything: the name wraps once, at that width.
                // (Wrapped at a passing width of nothing, a new row's name is a line per word,
                // and the row can keep that height after the name is back on one line.)
                readonly property real columnWidth: Math.max(0, row.width - badge.implicitWidth
                                                                - layout.spacing)
                // The name's one-line width, measured apart from the wrapped text.
                TextMetrics {
                    id: nameMetrics
                    font: name.font
                    text: row.displayName
                }
                Text {
                    id: name
                    objectName: "contact.row.name"
                    width: Math.min(Math.ceil(nameMetrics.advanceWidth) + 1,
                                    nameRow.columnWidth - nameRow.starRoom)
                    text: row.displayName
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
                SymbolIcon {
                    objectName: "contact.row.favorite"
                    visible: row.isFavorite
                    x: name.contentWidth + 6
                    y: (Math.min(name.implicitHeight, name.font.pixelSize * 1.3) - height) / 2
                    width: Theme.caption
                    height: Theme.caption
                    name: "star.fill"
                    // The platform's standard yellow.
                    color: "#FFCC00"
                }
            }
            RowLayout {
                objectName: "contact.row.detail"
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "contact.row.relationship"
                    visible: row.hasRelationship
                    text: row.hasRelationship ? row.relationship : ""
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "contact.row.separator"
                    visible: row.hasRelationship && row.hasCompany
                    text: qsTr("·")
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "contact.row.company"
                    Layout.fillWidth: true
                    visible: row.hasCompany
                    text: row.hasCompany ? row.company : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
                Item { Layout.fillWidth: !row.hasCompany; implicitHeight: Theme.caption }
            }
        }
    }
}
