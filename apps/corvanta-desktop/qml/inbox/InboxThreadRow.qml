// One conversation of a message list, on one line: the selection box, the pin star, the kind of
// the newest message, its provider's logo, its priority, the sender, the subject over the
// preview, and the time; the divider under it, the keyboard cursor's ring over it and the drag
// it offers. Remote text is shown as plain text only. A long list makes many rows, so the fixed
// cells are one painted item, children are placed by hand, and the row makes no loaders: the
// tooltip, the context menu and the drag's item belong to the list, which the row tells where
// the pointer is and what it drags.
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
    required property string kindName
    required property string priority
    required property string priorityName
    required property bool hasSource
    required property string sourceTooltip
    required property bool hasLogo
    required property string logoFormat
    required property string logoContent
    required property string logoInitial
    required property color logoTint
    required property string timeText
    required property string snoozeText
    required property string timeTooltip
    required property bool isUnread
    required property bool isSelected
    required property bool isFocused
    property bool isTrash: false
    // Answers dragText(key) and dragPreview(key), read when the row is pressed, as the
    // selection may have changed since the row was made; none: the row offers no drag.
    property var dragSource: null
    // The list's one drag item, which the row's press moves while it drags.
    property Item dragItem: null
    property string dragText
    property var dragLabel: ({ symbol: "envelope", text: "" })
    readonly property bool dragActive: press.drag.active

    // A click on the row, and on its selection box, with the keyboard modifiers held.
    signal tapped(int modifiers)
    signal toggleSelect(int modifiers)
    signal pinToggled()
    // The context menu at a point of the row.
    signal menuRequested(real x, real y)
    // A press that may start a drag of `dragText` with the label `dragLabel`.
    signal dragPrepared()
    // The tooltip of the cell under the pointer ("" hides it), at a point of the row.
    signal tip(string text, real x, real y)
    // The row's own actions call these just before they take it out, and when they fail; the
    // list hides the row and shows it again.
    signal actionWillRemove()
    signal actionResolutionFailed()

    readonly property bool pinned: isPinned
    // The cells, 12 apart inside the 16-point insets (the painted cells at 0, 36, 64, 100 and
    // 136, and the sender's 150 points at 168, of their 318 points).
    readonly property real glyphsX: 16
    readonly property real textX: glyphsX + 318 + 12

    width: 720
    height: 58
    color: row.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
         : press.containsMouse ? Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.05)
         : "transparent"
    Accessible.role: Accessible.ListItem
    Accessible.name: row.sender + ", " + row.title
    Accessible.selected: row.isSelected

    // Which cell a point of the row is in: "select", "pin", "kind", "logo", "priority", "time"
    // or "row".
    function cellAt(px, py) {
        if (py < glyphs.y - 6 || py > glyphs.y + glyphs.height + 6)
            return px >= time.x ? "time" : "row";
        const gx = px - glyphs.x;
        if (gx >= 0 - 4 && gx < 0 + 28) return "select";
        if (gx >= 36 - 4 && gx < 36 + 20) return "pin";
        if (gx >= 64 && gx < 64 + 24) return "kind";
        if (gx >= 100 && gx < 100 + 24) return "logo";
        if (gx >= 136 && gx < 136 + 20) return "priority";
        return px >= time.x ? "time" : "row";
    }
    function tipOf(cell) {
        switch (cell) {
        case "pin": return row.isTrash ? "" : (row.pinned ? "Unpin from top" : "Pin to top");
        case "kind": return row.kindName;
        case "logo": return row.sourceTooltip;
        case "priority": return row.priorityName;
        case "time": return time.tooltip;
        default: return "";
        }
    }

    MouseArea {
        id: press
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        // The selection box and the star take the pointing hand; the rest of the row too.
        cursorShape: Qt.PointingHandCursor
        // A drag on a row drags the conversation; the list scrolls by wheel and scroll bar.
        preventStealing: true
        drag.target: row.dragText.length > 0 ? row.dragItem : null
        drag.threshold: 8
        property string lastTip: ""
        onPositionChanged: mouse => {
            const text = row.tipOf(row.cellAt(mouse.x, mouse.y));
            if (text !== lastTip) {
                lastTip = text;
                row.tip(text, mouse.x, mouse.y);
            }
        }
        onExited: if (lastTip.length > 0) { lastTip = ""; row.tip("", 0, 0); }
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                row.menuRequested(mouse.x, mouse.y);
                return;
            }
            // The box and the star run only their own action, never the row's.
            const cell = row.cellAt(mouse.x, mouse.y);
            if (cell === "select")
                row.toggleSelect(mouse.modifiers);
            else if (cell === "pin") {
                if (!row.isTrash)
                    row.pinToggled();
            } else
                row.tapped(mouse.modifiers);
        }
        onPressed: mouse => {
            if (mouse.button !== Qt.LeftButton)
                return;
            row.dragText = row.dragSource ? row.dragSource.dragText(row.key) : "";
            if (row.dragText.length > 0) {
                if (row.dragSource.dragPreview)
                    row.dragLabel = row.dragSource.dragPreview(row.key);
                row.dragPrepared();
            }
        }
    }

    InboxRowGlyphs {
        id: glyphs
        objectName: "inbox.row.glyphs"
        x: row.glyphsX
        y: (row.height - height) / 2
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
        ink: Theme.textPrimary
        fontFamily: Theme.fontFamily
        pixelSize: Theme.subheadline
        accent: Theme.accent
        muted: Theme.textTertiary
        tile: Theme.subtleFill
    }

    // The subject with the count above one message and the unread dot.
    InboxRowBadge {
        id: title
        objectName: "inbox.row.subject"
        x: row.textX
        y: 12
        width: Math.max(0, time.x - 12 - x)
        height: implicitHeight
        text: row.title
        color: Theme.textPrimary
        pixelSize: Theme.subheadline
        bold: row.isUnread
        trailText: row.countText
        trailColor: Theme.textTertiary
        trailPixelSize: Theme.caption
        dot: row.isUnread
        dotColor: Theme.accent
        fontFamily: Theme.fontFamily
    }
    // The preview with the snoozed-until badge while a snooze is running.
    InboxRowBadge {
        id: preview
        objectName: "inbox.row.preview"
        x: row.textX
        y: title.y + title.height + 2
        width: title.width
        height: implicitHeight
        text: row.previewText
        color: Theme.textTertiary
        pixelSize: Theme.caption
        trailText: row.snoozeText
        trailSymbol: row.snoozeText.length > 0 ? "moon.zzz.fill" : ""
        trailColor: Theme.accent
        trailPixelSize: Theme.caption
        fontFamily: Theme.fontFamily
    }

    Text {
        id: time
        objectName: "inbox.row.time"
        property string tooltip: row.timeTooltip
        anchors.right: row.right
        anchors.rightMargin: 16
        anchors.verticalCenter: row.verticalCenter
        text: row.timeText
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textTertiary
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

}
