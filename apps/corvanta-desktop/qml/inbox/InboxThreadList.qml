// The inbox's scrolling column of conversations: one flat run, or split into "Needs reply",
// "Priority" and "Everything else" with headers that scroll with the rows. It centres the
// keyboard cursor's row when the cursor moves, animates rows in and out (not with reduced
// motion), reports each row as it appears so the next page loads near the end, and lets rows
// be dragged onto the sidebar. Both models are keyed, so rows that stay keep their delegates.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Inbox

Item {
    id: list
    objectName: "inbox.list"

    // The screen's InboxController (the rows reach it through the models' invokables).
    property InboxController controller: null
    // InboxThreadListModel: the visible threads; InboxThreadSectionsModel over it.
    property InboxThreadListModel threadModel: null
    property InboxThreadSectionsModel sectionsModel: null
    readonly property bool split: threadModel !== null && threadModel.splitSections
    readonly property var shownModel: split ? sectionsModel : threadModel
    readonly property int motionMs: Theme.reduceMotion ? 0 : 200
    property alias view: view

    Accessible.role: Accessible.List
    Accessible.name: "Conversations"

    // Centres the row of `key`, animated unless motion is reduced.
    function centreOn(key) {
        if (!list.shownModel)
            return;
        const row = list.shownModel.rowOfKey(key);
        if (row < 0)
            return;
        scroll.stop();
        // The rows' changes laid out first, so that the place the scroll starts from is one of
        // the layout it ends in.
        view.forceLayout();
        const from = view.contentY;
        const origin = view.originY;
        view.positionViewAtIndex(row, ListView.Center);
        const to = view.contentY;
        // Positioning may lay the rows out afresh from another origin (a row at the top just
        // left): the old place is then no place in the new layout, and an animation from it
        // would scroll through rows far off (loading pages on the way) and end off the row. A
        // move of more than a screenful jumps too: sliding through rows nobody reads would make
        // them all, and the pages they ask for would come in above the row while it slides.
        if (list.motionMs === 0 || from === to || view.originY !== origin
                || Math.abs(to - from) > view.height)
            return;
        view.contentY = from;
        scroll.from = from;
        scroll.to = to;
        scroll.start();
    }

    Connections {
        target: list.threadModel
        function onFollowCursor(key) { list.centreOn(key); }
    }

    NumberAnimation {
        id: scroll
        target: view
        property: "contentY"
        duration: list.motionMs
        easing.type: Easing.InOutQuad
    }

    ListView {
        id: view
        objectName: "inbox.listView"
        anchors.fill: parent
        clip: true
        // The view takes its model once the first page is in, so that the page shows at once
        // as the view's first rows; later rows that come and go animate.
        property bool filled: list.threadModel !== null && list.threadModel.count > 0
        model: filled ? list.shownModel : null
        Connections {
            target: list.threadModel
            function onCountChanged() {
                if (list.threadModel.count > 0)
                    view.filled = true;
            }
        }
        spacing: 0
        // The rows beyond the view are made once the first page is up, not with it.
        cacheBuffer: 0
        // The list may be gone by the time the call comes (the person opened a conversation).
        onCountChanged: if (count > 0 && cacheBuffer === 0) Qt.callLater(() => { if (view) view.cacheBuffer = 380; })
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "inbox.list.scrollBar"
            z: 1
            policy: view.contentHeight > view.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        section.property: list.split ? "sectionTitle" : ""
        section.criteria: ViewSection.FullString
        section.labelPositioning: ViewSection.InlineLabels
        section.delegate: Item {
            required property string section
            objectName: "inbox.sectionHeader"
            width: view.width
            height: header.implicitHeight + 16
            Text {
                id: header
                x: 12
                y: 8
                width: parent.width - 24
                text: parent.section
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                color: Theme.textSecondary
            }
        }

        // Rows come in from and leave towards the trailing edge, fading.
        add: Transition {
            enabled: list.motionMs > 0
            NumberAnimation { property: "x"; from: view.width; to: 0; duration: list.motionMs; easing.type: Easing.InOutQuad }
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: list.motionMs; easing.type: Easing.InOutQuad }
        }
        remove: Transition {
            enabled: list.motionMs > 0
            NumberAnimation { property: "x"; to: view.width; duration: list.motionMs; easing.type: Easing.InOutQuad }
            NumberAnimation { property: "opacity"; to: 0; duration: list.motionMs; easing.type: Easing.InOutQuad }
        }
        move: Transition {
            enabled: list.motionMs > 0
            NumberAnimation { properties: "x,y"; duration: list.motionMs; easing.type: Easing.InOutQuad }
        }
        displaced: Transition {
            enabled: list.motionMs > 0
            NumberAnimation { properties: "x,y"; duration: list.motionMs; easing.type: Easing.InOutQuad }
            NumberAnimation { property: "opacity"; to: 1; duration: list.motionMs }
        }

        // A cell's own action, for a click on it or a screen reader's press on its stand-in:
        // the box toggles the row of `key` in the selection, the star pins (not in the trash).
        function pressCell(key, cell, modifiers) {
            if (cell === "select")
                list.threadModel.toggleRow(key, modifiers === undefined ? Qt.NoModifier : modifiers);
            else if (cell === "pin" && !list.threadModel.isTrash && list.controller)
                list.controller.toggleRowPin(key);
        }

        delegate: InboxThreadRow {
            required property int position
            // -1 once the row has left the model (while it slides out).
            required property int index

            width: view.width
            isTrash: list.threadModel !== null && list.threadModel.isTrash
            // A screen reader's activate on the row opens it, as a plain click does.
            Accessible.onPressAction: list.threadModel.clickRow(key, Qt.NoModifier)
            Component.onCompleted: {
                list.threadModel.rowAppeared(position);
                if (reader.active)
                    list.addStandIns(this);
            }
        }

        // One mouse area over the rows serves them all: the rows take no pointer events, and
        // its presses come before the view's own flicking. It hovers, clicks, opens
        // the context menu, shows the cells' tooltips and starts drags; a drag on a row drags
        // the conversation, and the list scrolls by wheel and scroll bar.
        // A click acts on the row and cell the press landed on, as drawn at that moment: rows
        // slide while the list reflows (a row leaving above, a page coming in), and the view's
        // own lookup places a sliding row where it is going, not where it is seen.
        MouseArea {
            id: rowPointer
            objectName: "inbox.list.pointer"
            // Over the whole view, not only the rows' extent: a row sliding up to a place near
            // the top (a search that left only it) is drawn below the rows' new end until it
            // gets there. Above the content (the view would take a press that went past it),
            // under the scroll bar.
            parent: view
            z: 0
            x: 0
            y: 0
            width: view.width
            height: view.height
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            cursorShape: list.hoverRow ? Qt.PointingHandCursor : Qt.ArrowCursor
            preventStealing: true
            drag.target: list.dragRow && list.dragRow.dragText.length > 0 ? dragProxy : null
            drag.threshold: 8
            property string lastTip: ""
            // The conversation and cell under the last press, which its click acts on.
            property string pressedKey: ""
            property string pressedCell: ""

            // The row drawn under a point of the area, or null: the rows' places as shown, a
            // row sliding out not counted.
            function rowAt(mx, my) {
                const inContent = rowPointer.mapToItem(view.contentItem, mx, my);
                const cx = inContent.x;
                const cy = inContent.y;
                const items = view.contentItem.children;
                for (let i = items.length - 1; i >= 0; --i) {
                    const item = items[i];
                    if (item.objectName === "inbox.row" && item.visible && item.index >= 0 &&
                            cx >= item.x && cx < item.x + item.width &&
                            cy >= item.y && cy < item.y + item.height)
                        return item;
                }
                return null;
            }
            function track(mouse) {
                const row = rowAt(mouse.x, mouse.y);
                list.setHoverRow(row);
                let text = "";
                let at = Qt.point(0, 0);
                if (row) {
                    at = rowPointer.mapToItem(row, mouse.x, mouse.y);
                    text = row.tipOf(row.cellAt(at.x, at.y));
                }
                if (text !== lastTip) {
                    lastTip = text;
                    list.showTip(row, text, at.x, at.y);
                }
            }
            onPositionChanged: mouse => track(mouse)
            onExited: {
                list.setHoverRow(null);
                if (lastTip.length > 0) {
                    lastTip = "";
                    list.showTip(null, "", 0, 0);
                }
            }
            onPressed: mouse => {
                const row = rowAt(mouse.x, mouse.y);
                if (row) {
                    const at = rowPointer.mapToItem(row, mouse.x, mouse.y);
                    pressedKey = row.key;
                    pressedCell = row.cellAt(at.x, at.y);
                } else {
                    pressedKey = "";
                    pressedCell = "";
                }
                if (mouse.button !== Qt.LeftButton)
                    return;
                list.dragRow = row;
                if (!row)
                    return;
                row.dragText = list.threadModel.dragText(row.key);
                if (row.dragText.length > 0) {
                    if (list.threadModel.dragPreview)
                        row.dragLabel = list.threadModel.dragPreview(row.key);
                    list.prepareDrag(row);
                }
            }
            onClicked: mouse => {
                const key = pressedKey;
                const cell = pressedCell;
                if (key.length === 0)
                    return;
                if (mouse.button === Qt.RightButton) {
                    list.openRowMenu(rowPointer, key, mouse.x, mouse.y);
                    return;
                }
                // The box and the star run only their own action, never the row's.
                if (cell === "select" || cell === "pin")
                    view.pressCell(key, cell, mouse.modifiers);
                else
                    list.threadModel.clickRow(key, mouse.modifiers);
            }
        }
    }

    // While a screen reader reads, each row has stand-ins over its painted cells: the selection
    // box and the pin star as buttons, and the kind by its name. A reader's press runs the
    // cell's own action, as a click on the cell does.
    InboxScreenReader {
        id: reader
        onActiveChanged: {
            if (!reader.active)
                return;
            const items = view.contentItem.children;
            for (let i = 0; i < items.length; ++i) {
                if (items[i].objectName === "inbox.row")
                    list.addStandIns(items[i]);
            }
        }
    }
    function addStandIns(row) {
        if (row.standIns === null)
            row.standIns = standIns.createObject(row, { row: row });
    }
    Component {
        id: standIns
        Item {
            id: standIn
            required property InboxThreadRow row
            anchors.fill: parent
            Item {
                objectName: "inbox.row.selectCell"
                x: 16 - 4
                y: 17
                width: 28
                height: 24
                Accessible.role: Accessible.Button
                Accessible.name: standIn.row.isSelected ? "Deselect message" : "Select message"
                Accessible.onPressAction: view.pressCell(standIn.row.key, "select")
            }
            Item {
                objectName: "inbox.row.pinCell"
                x: 16 + 36 - 4
                y: 17
                width: 24
                height: 24
                // In the trash the star is gone and does nothing.
                visible: !standIn.row.isTrash
                Accessible.role: Accessible.Button
                Accessible.name: standIn.row.pinned ? "Pinned to top" : "Pin to top"
                Accessible.onPressAction: view.pressCell(standIn.row.key, "pin")
            }
            Item {
                objectName: "inbox.row.kindCell"
                x: 16 + 64
                y: 17
                width: 24
                height: 24
                Accessible.role: Accessible.Graphic
                Accessible.name: standIn.row.model.kindName
            }
        }
    }

    // The row under the pointer, which shows the hover tint.
    property Item hoverRow: null
    function setHoverRow(row) {
        if (list.hoverRow === row)
            return;
        if (list.hoverRow)
            list.hoverRow.hovered = false;
        list.hoverRow = row;
        if (row)
            row.hovered = true;
    }

    // The one drag item of the rows, moved by the list's mouse area: the conversations' text form under
    // both plain-text types, which the sidebar and the activity lists read, and the picture of
    // its label (the subject, or the number of conversations).
    // The pressed row.
    property InboxThreadRow dragRow: null
    function prepareDrag(rowItem) {
        if (!list.dragPicture)
            list.dragPicture = dragPictureComponent.createObject(list);
        const picture = list.dragPicture;
        picture.text = rowItem.dragLabel.text;
        picture.symbol = rowItem.dragLabel.symbol;
        // Shown only for its picture.
        picture.visible = true;
        picture.grabToImage(result => {
            dragProxy.Drag.imageSource = result.url;
            picture.visible = false;
        });
    }
    Item {
        id: dragProxy
        objectName: "inbox.row.dragSource"
        width: 1
        height: 1
        Drag.active: rowPointer.drag.active && list.dragRow !== null
        Drag.dragType: Drag.Automatic
        Drag.supportedActions: Qt.CopyAction | Qt.MoveAction
        Drag.mimeData: list.dragRow ? ({ "text/plain;charset=utf-8": list.dragRow.dragText, "text/plain": list.dragRow.dragText }) : ({})
    }
    // The drag's label, made at the first press on a row.
    property Item dragPicture: null
    Component {
        id: dragPictureComponent
        Rectangle {
            objectName: "inbox.row.dragPreview"
            property alias text: dragLabelText.text
            property alias symbol: dragLabelSymbol.name
            // Drawn off the list's area, and only while its picture is taken; the picture is shown
            // under the pointer.
            visible: false
            x: -10000
            width: dragLabelRow.implicitWidth + 16
            height: dragLabelRow.implicitHeight + 16
            radius: 8
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
            Row {
                id: dragLabelRow
                x: 8
                y: 8
                spacing: 6
                SymbolIcon {
                    id: dragLabelSymbol
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    name: "envelope"
                    color: Theme.accent
                }
                Text {
                    id: dragLabelText
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 260)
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

    // One tooltip and one context menu serve every row, each made when first needed: a list
    // that is only looked at never pays for them.
    property ToolTip rowTip: null
    function showTip(rowItem, text, x, y) {
        if (text.length === 0) {
            if (rowTip)
                rowTip.visible = false;
            return;
        }
        if (!rowTip)
            rowTip = rowTipComponent.createObject(list);
        const at = rowItem.mapToItem(list, x, y);
        rowTip.x = at.x + 8;
        rowTip.y = at.y + 16;
        rowTip.text = text;
        rowTip.visible = true;
    }
    // A source's tooltip is its channel's name, remote text: it shows literally.
    Component {
        id: rowTipComponent
        ToolTip {
            id: tip
            objectName: "inbox.row.tooltip"
            delay: 500
            contentItem: Text {
                objectName: "inbox.row.tooltip.text"
                text: tip.text
                textFormat: Text.PlainText
                font: tip.font
                wrapMode: Text.Wrap
                color: tip.palette.toolTipText
            }
        }
    }

    // The row's menu is built from the controller's entries each time it opens; its "Snooze"
    // entry is the presets' submenu, which cascades from it.
    property Menu rowMenu: null
    function openRowMenu(rowItem, key, x, y) {
        if (!list.controller)
            return;
        if (!rowMenu)
            rowMenu = rowMenuComponent.createObject(list);
        const rowSnoozeMenu = rowMenu.presets;
        rowMenu.key = key;
        for (let i = rowMenu.count - 1; i >= 0; --i) {
            const entry = rowMenu.itemAt(i);
            if (entry && entry.subMenu === rowSnoozeMenu)
                rowMenu.takeMenu(i);
            else
                rowMenu.removeItem(entry);
        }
        for (const entry of list.controller.rowMenu(key)) {
            if (entry.id === "snooze") {
                rowSnoozeMenu.title = entry.title;
                rowMenu.addMenu(rowSnoozeMenu);
            } else {
                // Owned by the menu: an entry without a parent is the script engine's, and a
                // collection of its garbage took it out of the open menu.
                rowMenu.addItem(rowMenuEntry.createObject(rowMenu, { entry: entry }));
            }
        }
        rowMenu.popup(rowItem, x, y);
    }
    Component {
        id: rowMenuEntry
        InboxMenuItem {
            property var entry
            objectName: "inbox.rowMenu." + entry.id
            divider: entry.id === "-"
            text: entry.title
            symbol: entry.symbol
            destructive: entry.destructive
            onTriggered: list.controller.chooseRowMenuItem(list.rowMenu.key, entry.id)
        }
    }
    Component {
        id: rowMenuComponent
        Menu {
            id: menu
            objectName: "inbox.rowMenu"
            property string key: ""
            // The snooze presets, made with the menu.
            readonly property Menu presets: InboxSnoozePresetMenu {
                objectName: "inbox.rowMenu.snoozePresets"
                title: "Snooze"
                onChosen: (preset) => list.controller.chooseRowSnoozePreset(menu.key, preset)
            }
            cascade: true
            background: Rectangle {
                implicitWidth: 200
                color: Theme.cardBackground
                border.color: Theme.border
                radius: 6
            }
            // The entry that opens the snooze submenu.
            delegate: InboxMenuItem {
                objectName: "inbox.rowMenu.snooze"
                symbol: "moon.zzz"
                // The submenu's arrow, in the entry's colour.
                palette.windowText: ink
            }
        }
    }
}
