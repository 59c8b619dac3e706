// One conversation of a message list, on one line: the selection box, the pin star, the kind of
// the newest message, its provider's logo, its priority, the sender, the subject over the
// preview, and the time; the divider under it, the keyboard cursor's ring over it and the drag
// it offers. Remote text is shown as plain text only. A long list makes many rows, so the fixed
// cells are one painted item, children are placed by hand, and the parts of states not shown
// (logo image, snooze badge, drag) are made only when needed. Tooltips and the context menu
// belong to the list, which is told where the pointer is.
import QtQuick
import Corvanta.Ui
import Corvanta.Inbox

Rectangle {
    id: row
    objectName: "inbox.row"

    // A list row's values, by the list model's role names.
    required property string key
    required property var rowValues
    required property string timeText
    required property string snoozeText
    required property string timeTooltip
    required property bool isUnread
    required property bool isSelected
    required property bool isFocused
    property bool isTrash: false
    // Answers dragText(key), dragCount(key) and dragPreview(key), read when the row is pressed,
    // as the selection may have changed since the row was made; none: the row offers no drag.
    property var dragSource: null
    property string dragText
    property var dragLabel: ({ symbol: "envelope", text: "" })

    // A click on the row, and on its selection box, with the keyboard modifiers held.
    signal tapped(int modifiers)
    signal toggleSelect(int modifiers)
    signal pinToggled()
    // The context menu at a point of the row.
    signal menuRequested(real x, real y)
    // The tooltip of the cell under the pointer ("" hides it), at a point of the row.
    signal tip(string text, real x, real y)
    // The row's own actions call these just before they take it out, and when they fail; the
    // list hides the row and shows it again.
    signal actionWillRemove()
    signal actionResolutionFailed()

    readonly property var v: rowValues || ({})
    readonly property bool pinned: v.pinned === true
    // The cells, 12 apart inside the 16-point insets (the painted cells at 0, 36, 64, 100 and
    // 136 of their 156 points).
    readonly property real glyphsX: 16
    readonly property real senderX: glyphsX + 156 + 12
    readonly property real textX: senderX + 150 + 12

    width: 720
    height: 58
    color: row.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
         : press.containsMouse ? Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.05)
         : "transparent"
    Accessible.role: Accessible.ListItem
    Accessible.name: row.v.sender + ", " + row.v.title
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
        case "kind": return row.v.kindName || "";
        case "logo": return row.v.sourceTooltip || "";
        case "priority": return row.v.priorityName || "";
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
        drag.target: dragLoader.item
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
            if (row.dragText.length > 0 && row.dragSource.dragPreview)
                row.dragLabel = row.dragSource.dragPreview(row.key);
        }
    }

    InboxRowGlyphs {
        id: glyphs
        objectName: "inbox.row.glyphs"
        x: row.glyphsX
        y: (row.height - height) / 2
        width: 156
        height: 24
        selected: row.isSelected
        pinned: row.pinned
        trash: row.isTrash
        kind: row.v.kind || "email"
        priority: row.v.priority || "normal"
        hasSource: row.v.hasSource === true
        accent: Theme.accent
        muted: Theme.textTertiary
    }

    // The provider's logo; the painted cell shows the question mark without a source.
    Loader {
        objectName: "inbox.row.logo"
        active: row.v.hasSource === true
        x: row.glyphsX + 100
        y: glyphs.y
        width: 24
        height: 24
        sourceComponent: SourceLogoView {
            size: 24
            name: row.v.sourceName || ""
            slug: row.v.sourceSlug || ""
            logo: row.v.logo || null
        }
    }

    Text {
        id: sender
        objectName: "inbox.row.sender"
        x: row.senderX
        width: 150
        anchors.verticalCenter: row.verticalCenter
        text: row.v.sender || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        font.weight: row.isUnread ? Font.DemiBold : Font.Normal
        color: Theme.textPrimary
    }

    Text {
        id: title
        objectName: "inbox.row.subject"
        x: row.textX
        y: 12
        // Room is kept for the count and the dot after it.
        width: Math.min(implicitWidth, Math.max(0, time.x - 12 - x - (count.text.length > 0 ? count.implicitWidth + 6 : 0) - (row.isUnread ? 12 : 0)))
        text: row.v.title || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        font.weight: row.isUnread ? Font.DemiBold : Font.Normal
        color: Theme.textPrimary
    }
    Text {
        id: count
        objectName: "inbox.row.count"
        x: title.x + title.width + 6
        anchors.baseline: title.baseline
        text: row.v.count || ""
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textTertiary
    }
    Rectangle {
        objectName: "inbox.row.unread"
        visible: row.isUnread
        x: (count.text.length > 0 ? count.x + count.implicitWidth : title.x + title.width) + 6
        y: title.y + (title.height - height) / 2
        width: 6
        height: 6
        radius: 3
        color: Theme.accent
        Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }

    Text {
        id: preview
        objectName: "inbox.row.preview"
        x: row.textX
        y: title.y + title.height + 2
        width: Math.max(0, time.x - 12 - x - (snooze.item ? snooze.item.implicitWidth + 8 : 0))
        text: row.v.preview || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textTertiary
    }
    // The snoozed-until badge, only while a snooze is running.
    Loader {
        id: snooze
        active: row.snoozeText.length > 0
        x: preview.x + Math.min(preview.implicitWidth, preview.width) + 8
        anchors.verticalCenter: preview.verticalCenter
        sourceComponent: Row {
            objectName: "inbox.row.snoozedUntil"
            spacing: 4
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                name: "moon.zzz.fill"
                color: Theme.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: row.snoozeText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.accent
            }
        }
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

    // The drag source, made while the row is pressed: the conversations' text form under both
    // plain-text types, which the sidebar and the activity lists read, and the label the drag
    // shows (the subject, or the number of conversations).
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
            Component.onCompleted: label.grabToImage(result => { Drag.imageSource = result.url; })
            Rectangle {
                id: label
                objectName: "inbox.row.dragPreview"
                // Drawn off the row's area; only its picture is shown, under the pointer.
                x: -10000
                width: labelRow.implicitWidth + 16
                height: labelRow.implicitHeight + 16
                radius: 8
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                Row {
                    id: labelRow
                    x: 8
                    y: 8
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        name: row.dragLabel.symbol
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, 260)
                        text: row.dragLabel.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        color: Theme.textPrimary
                    }
                }
            }
        }
    }
}
