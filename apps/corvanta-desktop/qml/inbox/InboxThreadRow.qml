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

InboxThreadRowItem {
    id: row
    objectName: "inbox.row"

    // The row's values, by the list model's role names, are the item's own required
    // properties: key, sender, title, countText, previewText, isPinned, kind, priority,
    // hasSource, hasLogo, logoFormat, logoContent, logoInitial, logoTint, timeText, snoozeText,
    // isUnread, isSelected and isFocused; it also has isTrash, hovered, pinned, dragText,
    // dragLabel, standIns and the keyboard cursor's ring, focusRing ("inbox.row.focusRing"). Its children are the painted cells, "inbox.row.glyphs", and the
    // subject with the count above one message and the unread dot over the preview with the
    // snoozed-until badge, the time at the trailing edge and the divider, "inbox.row.text"
    // (the lines "inbox.row.subject", "inbox.row.preview", "inbox.row.time" and
    // "inbox.row.divider", which every row carries, the last one too).
    // The row's model item: the cells only a tooltip or a screen reader shows (the kind's,
    // priority's and source's names, the full date) are read from it when asked for, not when
    // the row is made.
    required property var model

    // The cells, 12 apart inside the 16-point insets: the painted cells at 0, 36, 64, 100 and
    // 136, and the sender's 150 points at 168, of their 318 points from x 16, 24 high from
    // y 17; the text column from x 346.
    // While a screen reader reads, the item gives itself its accessible values: a list item
    // named "sender, title", selected as the row is.

    // Which cell a point of the row is in: "select", "pin", "kind", "logo", "priority", "time"
    // or "row".
    function cellAt(px, py) {
        if (py < 17 - 6 || py > 17 + 24 + 6)
            return px >= row.timeX ? "time" : "row";
        const gx = px - 16;
        if (gx >= 0 - 4 && gx < 0 + 28) return "select";
        if (gx >= 36 - 4 && gx < 36 + 20) return "pin";
        if (gx >= 64 && gx < 64 + 24) return "kind";
        if (gx >= 100 && gx < 100 + 24) return "logo";
        if (gx >= 136 && gx < 136 + 20) return "priority";
        return px >= row.timeX ? "time" : "row";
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
}
