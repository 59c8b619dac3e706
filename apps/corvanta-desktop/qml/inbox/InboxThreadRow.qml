// One conversation of the inbox list: its selection control, senders, age, subject and preview,
// the divider under it, the keyboard cursor's ring over it and the drag it offers. Remote text
// is shown as plain text only. Children are placed by hand: a long list makes many rows.
import QtQuick
import Corvanta.Ui

Item {
    id: row
    objectName: "inbox.row"

    // A list row's values, by the list model's role names.
    required property string key
    required property string participants
    required property string subject
    required property string preview
    required property string timeText
    required property string channelName
    required property bool isUnread
    required property bool isFavorite
    required property bool isSelected
    required property bool isFocused
    property bool isTrash: false
    // Answers dragText(key) and dragCount(key) (the conversations a drag of the row carries),
    // read when the row is pressed, as the selection may have changed since the row was made;
    // none: the row offers no drag.
    property var dragSource: null
    property string dragText
    property int dragCount: 1

    // A click on the row, and on its selection control, with the keyboard modifiers held.
    signal tapped(int modifiers)
    signal toggleSelect(int modifiers)
    // The row's own quick actions call these just before they take it out, and when they
    // fail; the list hides the row and shows it again.
    signal actionWillRemove()
    signal actionResolutionFailed()

    readonly property real contentX: 46
    width: 360
    height: 76
    Accessible.role: Accessible.ListItem
    Accessible.name: row.participants + ", " + row.subject
    Accessible.selected: row.isSelected

    Rectangle {
        objectName: "inbox.row.highlight"
        anchors.fill: parent
        color: row.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
             : press.containsMouse ? Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.05)
             : "transparent"
    }

    MouseArea {
        id: press
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        // A drag on a row drags the conversation; the list scrolls by wheel and scroll bar.
        preventStealing: true
        drag.target: dragLoader.item
        drag.threshold: 8
        onClicked: mouse => row.tapped(mouse.modifiers)
        onPressed: {
            row.dragText = row.dragSource ? row.dragSource.dragText(row.key) : "";
            row.dragCount = row.dragSource ? row.dragSource.dragCount(row.key) : 1;
            if (row.dragText.length > 0)
                // The drag shows the row itself, at half size.
                row.grabToImage(result => { if (dragLoader.item) dragLoader.item.Drag.imageSource = result.url; },
                                Qt.size(row.width / 2, row.height / 2));
        }
    }

    // The selection control: a ring, filled with a check when selected.
    Item {
        objectName: "inbox.row.select"
        x: 14
        y: 10
        width: 26
        height: 26
        SymbolIcon {
            anchors.centerIn: parent
            width: 18
            height: 18
            name: row.isSelected ? "checkmark.circle.fill" : "circle"
            color: row.isSelected ? Theme.accent : Theme.textTertiary
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: mouse => row.toggleSelect(mouse.modifiers)
        }
    }

    Rectangle {
        objectName: "inbox.row.unread"
        visible: row.isUnread
        x: 5
        y: 20
        width: 6
        height: 6
        radius: 3
        color: Theme.accent
    }

    Text {
        id: names
        objectName: "inbox.row.participants"
        x: row.contentX
        y: 10
        width: Math.max(0, meta.x - x - 8)
        text: row.participants.length > 0 ? row.participants : row.channelName
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        font.weight: row.isUnread ? Font.DemiBold : Font.Normal
        color: Theme.textPrimary
    }

    Item {
        id: meta
        x: row.width - width - 12
        y: 12
        width: metaRow.width
        height: metaRow.height
        Row {
            id: metaRow
            spacing: 4
            SymbolIcon {
                visible: row.isTrash
                anchors.verticalCenter: parent.verticalCenter
                name: "trash"
                width: Theme.caption
                height: Theme.caption
                color: Theme.textTertiary
            }
            SymbolIcon {
                visible: row.isFavorite
                anchors.verticalCenter: parent.verticalCenter
                name: "star.fill"
                width: Theme.caption
                height: Theme.caption
                color: Theme.warning
            }
            Text {
                objectName: "inbox.row.time"
                text: row.timeText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
        }
    }

    Text {
        objectName: "inbox.row.subject"
        x: row.contentX
        y: names.y + names.height + 1
        width: row.width - x - 12
        text: row.subject
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
        font.weight: row.isUnread ? Font.Medium : Font.Normal
        color: Theme.textPrimary
    }

    Text {
        objectName: "inbox.row.preview"
        x: row.contentX
        y: row.height - height - 10
        width: row.width - x - 12
        text: row.preview
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
    }

    // Every row carries its divider, the last one too.
    Rectangle {
        objectName: "inbox.row.divider"
        x: 0
        y: row.height - 1
        width: row.width
        height: 1
        color: Theme.border
    }

    // The keyboard cursor: a stroked rounded ring 1 point inside the row's bounds.
    Rectangle {
        objectName: "inbox.row.focusRing"
        visible: row.isFocused
        x: 1
        y: 1
        width: row.width - 2
        height: row.height - 2
        radius: 8
        color: "transparent"
        border.width: 1.5
        border.color: Theme.accent
    }

    // The drag source, made while the row is pressed: the conversations' text form under both
    // plain-text types, which the sidebar and the activity lists read.
    Loader {
        id: dragLoader
        active: row.dragText.length > 0 && (press.pressed || press.drag.active)
        sourceComponent: Item {
            objectName: "inbox.row.dragSource"
            width: 1
            height: 1
            Drag.active: press.drag.active
            Drag.dragType: Drag.Automatic
            Drag.supportedActions: Qt.CopyAction | Qt.MoveAction
            Drag.mimeData: ({ "text/plain;charset=utf-8": row.dragText, "text/plain": row.dragText })
        }
    }
}
