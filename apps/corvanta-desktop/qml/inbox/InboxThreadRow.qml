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

    // The selection control's box: a click there toggles the row's selection.
    readonly property rect selectBox: Qt.rect(14, 10, 26, 26)

    MouseArea {
        id: press
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        // A drag on a row drags the conversation; the list scrolls by wheel and scroll bar.
        preventStealing: true
        drag.target: dragLoader.item
        drag.threshold: 8
        onClicked: mouse => {
            const box = row.selectBox;
            if (mouse.x >= box.x && mouse.x < box.x + box.width && mouse.y >= box.y && mouse.y < box.y + box.height)
                row.toggleSelect(mouse.modifiers);
            else
                row.tapped(mouse.modifiers);
        }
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
    Rectangle {
        objectName: "inbox.row.select"
        x: row.selectBox.x + 4
        y: row.selectBox.y + 4
        width: 18
        height: 18
        radius: 9
        color: row.isSelected ? Theme.accent : "transparent"
        border.width: row.isSelected ? 0 : 1.5
        border.color: Theme.textTertiary
        SymbolIcon {
            visible: row.isSelected
            anchors.centerIn: parent
            width: 12
            height: 12
            name: "checkmark"
            color: "white"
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
        width: Math.max(0, trash.x - x - 8)
        text: row.participants.length > 0 ? row.participants : row.channelName
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        font.weight: row.isUnread ? Font.DemiBold : Font.Normal
        color: Theme.textPrimary
    }

    Text {
        id: time
        objectName: "inbox.row.time"
        anchors.right: row.right
        anchors.rightMargin: 12
        y: 12
        text: row.timeText
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
    }
    SymbolIcon {
        id: star
        visible: row.isFavorite
        anchors.right: time.left
        anchors.rightMargin: 4
        anchors.verticalCenter: time.verticalCenter
        name: "star.fill"
        width: row.isFavorite ? Theme.caption : 0
        height: Theme.caption
        color: Theme.warning
    }
    SymbolIcon {
        id: trash
        visible: row.isTrash
        anchors.right: star.left
        anchors.rightMargin: row.isFavorite ? 4 : 0
        anchors.verticalCenter: time.verticalCenter
        name: "trash"
        width: row.isTrash ? Theme.caption : 0
        height: Theme.caption
        color: Theme.textTertiary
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
