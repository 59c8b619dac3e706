// One conversation of a message list, on one line: the selection box, the pin star, the kind of
// the newest message, its provider's logo, its priority, the sender, the subject over the
// preview, and the time; the divider under it and the keyboard cursor's ring over it. Remote
// text is shown as plain text only. A long list makes many rows, so the row is a few painted
// items placed by hand that take their colours from the theme themselves, and it has no pointer
// handling or loaders of its own: the list's one mouse area, tooltip, context menu and drag item
// serve every row, asking the row which cell a point is in.
import QtQuick
import Corvanta.Ui
import Corvanta.Inbox

Rectangle {
    id: row
    objectName: "inbox.row"

    // A list row's values, by the list model's role names.
    required property string key
    required property string sender
    required property string title
    required property string countText
    required property string previewText
    required property bool isPinned
    required property string kind
    required property string priority
    required property bool hasSource
    required property bool hasLogo
    required property string logoFormat
    required property string logoContent
    required property string logoInitial
    required property color logoTint
    required property string timeText
    required property string snoozeText
    required property bool isUnread
    required property bool isSelected
    required property bool isFocused
    // The row's model item: the cells only a tooltip or a screen reader shows (the kind's,
    // priority's and source's names, the full date) are read from it when asked for, not when
    // the row is made.
    required property var model
    property bool isTrash: false
    // The pointer is over the row (set by the list).
    property bool hovered: false
    // What a press on the row drags (the list sets both when the row is pressed, as the
    // selection may have changed since the row was made): the conversations' text form, and the
    // label of its picture.
    property string dragText
    property var dragLabel: ({ symbol: "envelope", text: "" })
    // The accessible stand-ins of the painted cells, which the list adds while a screen reader
    // reads.
    property Item standIns: null

    readonly property bool pinned: isPinned
    // The cells, 12 apart inside the 16-point insets: the painted cells at 0, 36, 64, 100 and
    // 136, and the sender's 150 points at 168, of their 318 points from x 16; the text column
    // from x 346.

    width: 720
    height: 58
    color: row.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
         : row.hovered ? Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.05)
         : "transparent"
    Accessible.role: Accessible.ListItem
    Accessible.name: row.sender + ", " + row.title
    Accessible.selected: row.isSelected

    // Which cell a point of the row is in: "select", "pin", "kind", "logo", "priority", "time"
    // or "row".
    function cellAt(px, py) {
        if (py < glyphs.y - 6 || py > glyphs.y + glyphs.height + 6)
            return px >= text.timeX ? "time" : "row";
        const gx = px - glyphs.x;
        if (gx >= 0 - 4 && gx < 0 + 28) return "select";
        if (gx >= 36 - 4 && gx < 36 + 20) return "pin";
        if (gx >= 64 && gx < 64 + 24) return "kind";
        if (gx >= 100 && gx < 100 + 24) return "logo";
        if (gx >= 136 && gx < 136 + 20) return "priority";
        return px >= text.timeX ? "time" : "row";
    }
    function tipOf(cell) {
        switch (cell) {
        case "pin": return row.isTrash ? "" : (row.pinned ? "Unpin from top" : "Pin to top");
        case "kind": return row.model.kindName;
        case "logo": return row.model.sourceTooltip;
        case "priority": return row.model.priorityName;
        case "time": return row.model.timeTooltip;
        default: return "";
        }
    }

    InboxRowGlyphs {
        id: glyphs
        objectName: "inbox.row.glyphs"
        x: 16
        y: 17
        width: 318
        height: 24
        selected: row.isSelected
        pinned: row.pinned
        trash: row.isTrash
        kind: row.kind
        priority: row.priority
        hasSource: row.hasSource
        hasLogo: row.hasLogo
        logoInitial: row.logoInitial
        logoTint: row.logoTint
        logoFormat: row.logoFormat
        logoContent: row.logoContent
        sender: row.sender
        unread: row.isUnread
        themed: true
    }

    // The subject with the count above one message and the unread dot, over the preview with
    // the snoozed-until badge while a snooze is running; the time at the trailing edge. The
    // lines are "inbox.row.subject", "inbox.row.preview" and "inbox.row.time"; it also draws the
    // divider, "inbox.row.divider", which every row carries, the last one too.
    InboxRowText {
        id: text
        objectName: "inbox.row.text"
        title: row.title
        countText: row.countText
        unread: row.isUnread
        previewText: row.previewText
        snoozeText: row.snoozeText
        timeText: row.timeText
    }

    // The keyboard cursor: a stroked rounded ring 1 point inside the row's bounds, made the first
    // time the row has the cursor (most rows never do).
    property Item focusRing: null
    function makeFocusRing() {
        if (row.isFocused && row.focusRing === null)
            row.focusRing = focusRingComponent.createObject(row);
    }
    onIsFocusedChanged: row.makeFocusRing()
    Component.onCompleted: row.makeFocusRing()
    Component {
        id: focusRingComponent
        Rectangle {
            objectName: "inbox.row.focusRing"
            visible: row.isFocused
            anchors.fill: parent
            anchors.margins: 1
            radius: 8
            color: "transparent"
            border.width: 1.5
            border.color: Theme.accent
        }
    }

}
