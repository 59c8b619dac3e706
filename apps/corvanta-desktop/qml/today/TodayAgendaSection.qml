// One agenda section of the Today column: the header with the count, and a card with one row
// per item; a row opens its activity or conversation. Activity lists are drawn by the activity
// lists' own flat row over `activityRows` (a click anywhere opens; it has no check circle);
// pinned conversations by the inbox's row over `pinnedRows`, each row with its own pointer
// handling: a tap opens, the star pins or unpins, the cells show their tooltips, and a right
// click opens the row's menu with its snooze presets and the custom snooze date.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Activities
import Corvanta.Inbox
import Corvanta.Today

ColumnLayout {
    id: agenda
    required property string sectionKey
    required property string symbol
    required property string title
    // [{ id, title, detail, selected }]
    required property var rows
    // The list's rows; null for conversations.
    property TodayActivityRows activityRows: null
    // The conversations' rows; null for activities.
    property TodayPinnedThreads pinnedRows: null
    readonly property bool simpleRows: agenda.activityRows === null && agenda.pinnedRows === null
    signal open(string id)
    visible: agenda.rows.length > 0
    spacing: 8

    TodaySectionHeader {
        Layout.fillWidth: true
        symbol: agenda.symbol
        title: agenda.title
        count: agenda.rows.length
    }
    Rectangle {
        objectName: "today." + agenda.sectionKey + ".card"
        Layout.fillWidth: true
        implicitHeight: (agenda.activityRows ? activityColumn.implicitHeight
                         : agenda.pinnedRows ? pinnedColumn.implicitHeight
                         : rowColumn.implicitHeight) + 2
        radius: 10
        color: Theme.cardBackground
        border.width: 1
        border.color: Theme.border
        clip: true
        Column {
            id: activityColumn
            visible: agenda.activityRows !== null
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 1
            Repeater {
                model: agenda.activityRows ? agenda.activityRows.rows : null
                delegate: ActivityListRow {
                    objectName: "today." + agenda.sectionKey + ".row." + index
                    section: agenda.activityRows
                    // A further row: no drags out of the Today column. The flat row of the
                    // activity list: a click anywhere opens the activity, nothing completes it.
                    zoneKind: 3
                }
            }
        }
        Column {
            id: pinnedColumn
            visible: agenda.pinnedRows !== null
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 1
            Repeater {
                model: agenda.pinnedRows ? agenda.pinnedRows.rows : null
                delegate: InboxThreadRow {
                    id: pinnedRow
                    required property int index
                    objectName: "today." + agenda.sectionKey + ".row." + index
                    width: pinnedColumn.width
                    // The row's own pointer handling: it hovers, opens, pins, shows the cells'
                    // tooltips and opens its menu. The selection box selects nothing here.
                    MouseArea {
                        objectName: "today." + agenda.sectionKey + ".row.pointer"
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        cursorShape: Qt.PointingHandCursor
                        function track(x, y) {
                            agenda.showTip(pinnedRow, pinnedRow.tipOf(pinnedRow.cellAt(x, y)), x, y)
                        }
                        onContainsMouseChanged: {
                            pinnedRow.hovered = containsMouse
                            if (containsMouse)
                                track(mouseX, mouseY)
                            else
                                agenda.showTip(null, "", 0, 0)
                        }
                        onPositionChanged: mouse => track(mouse.x, mouse.y)
                        onClicked: mouse => {
                            if (mouse.button === Qt.RightButton) {
                                agenda.openRowMenu(pinnedRow, mouse.x, mouse.y)
                                return
                            }
                            const cell = pinnedRow.cellAt(mouse.x, mouse.y)
                            if (cell === "pin")
                                agenda.pinnedRows.toggleRowPin(pinnedRow.key)
                            else if (cell !== "select")
                                agenda.open(pinnedRow.key)
                        }
                    }
                }
            }
        }
        // Every inbox row draws its divider, the last one too: that one is covered, so that the
        // card's outline is the only line under the last row.
        Rectangle {
            visible: agenda.pinnedRows !== null && pinnedColumn.height > 0
            x: 1
            y: pinnedColumn.y + pinnedColumn.height - 1
            width: parent.width - 2
            height: 1
            color: Theme.cardBackground
        }
        // A Column, not a layout: the rows are made anew whenever the section is read again,
        // and a Qt 6.4 layout asked for its size by a resize before it has let go of the old
        // rows reads a freed one.
        Column {
            id: rowColumn
            visible: agenda.simpleRows
            // Inside the outline, so a highlighted row never covers it.
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 1
            spacing: 0
            Repeater {
                model: agenda.simpleRows ? agenda.rows : []
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "today." + agenda.sectionKey + ".row." + index
                    width: rowColumn.width
                    implicitHeight: rowText.implicitHeight + 16
                    radius: 9
                    color: row.modelData.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g,
                                                            Theme.accent.b, 0.12)
                         : rowHover.hovered ? Theme.subtleFill : "transparent"
                    HoverHandler { id: rowHover }
                    RowLayout {
                        id: rowText
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 8
                        Text {
                            objectName: "today.row.title"
                            Layout.fillWidth: true
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.callout
                            color: Theme.textPrimary
                        }
                        Text {
                            objectName: "today.row.detail"
                            Layout.maximumWidth: 240
                            text: row.modelData.detail
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.footnote
                            color: Theme.textSecondary
                        }
                    }
                    Rectangle {
                        visible: row.index > 0
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 12
                        height: 1
                        color: Theme.border
                    }
                    TapHandler { onTapped: agenda.open(row.modelData.id) }
                }
            }
        }
    }
    // One tooltip and one menu serve the pinned rows, each made when first needed.
    property ToolTip rowTip: null
    property string tipText: ""
    function showTip(rowItem, text, x, y) {
        if (text === agenda.tipText)
            return
        agenda.tipText = text
        if (text.length === 0) {
            if (agenda.rowTip)
                agenda.rowTip.visible = false
            return
        }
        if (!agenda.rowTip)
            agenda.rowTip = rowTipComponent.createObject(agenda)
        const at = rowItem.mapToItem(agenda, x, y)
        agenda.rowTip.x = at.x + 8
        agenda.rowTip.y = at.y + 16
        agenda.rowTip.text = text
        agenda.rowTip.visible = true
    }
    // A source's tooltip is its channel's name, remote text: it shows literally.
    Component {
        id: rowTipComponent
        ToolTip {
            id: tip
            objectName: "today." + agenda.sectionKey + ".row.tooltip"
            delay: 500
            contentItem: Text {
                objectName: "today." + agenda.sectionKey + ".row.tooltip.text"
                text: tip.text
                textFormat: Text.PlainText
                font: tip.font
                wrapMode: Text.Wrap
                color: tip.palette.toolTipText
            }
        }
    }

    // The row's menu, built from the row's entries each time it opens; its "Snooze" entry is
    // the presets' submenu.
    property Menu rowMenu: null
    function openRowMenu(rowItem, x, y) {
        if (!agenda.rowMenu)
            agenda.rowMenu = rowMenuComponent.createObject(agenda)
        const menu = agenda.rowMenu
        menu.key = rowItem.key
        for (let i = menu.count - 1; i >= 0; --i) {
            const entry = menu.itemAt(i)
            if (entry && entry.subMenu === menu.presets)
                menu.takeMenu(i)
            else
                menu.removeItem(entry)
        }
        for (const entry of agenda.pinnedRows.rowMenu(rowItem.key)) {
            if (entry.id === "snooze") {
                menu.presets.title = entry.title
                menu.addMenu(menu.presets)
            } else {
                menu.addItem(rowMenuEntry.createObject(null, { entry: entry }))
            }
        }
        menu.popup(rowItem, x, y)
    }
    Component {
        id: rowMenuEntry
        InboxMenuItem {
            property var entry
            objectName: "today." + agenda.sectionKey + ".rowMenu." + entry.id
            divider: entry.id === "-"
            text: entry.title
            symbol: entry.symbol
            destructive: entry.destructive
            onTriggered: agenda.pinnedRows.chooseRowMenuItem(agenda.rowMenu.key, entry.id)
        }
    }
    Component {
        id: rowMenuComponent
        Menu {
            id: menu
            objectName: "today." + agenda.sectionKey + ".rowMenu"
            property string key: ""
            readonly property Menu presets: InboxSnoozePresetMenu {
                objectName: "today." + agenda.sectionKey + ".rowMenu.snoozePresets"
                title: "Snooze"
                onChosen: (preset) => agenda.pinnedRows.chooseRowSnoozePreset(menu.key, preset)
            }
            cascade: true
            background: Rectangle {
                implicitWidth: 200
                color: Theme.cardBackground
                border.color: Theme.border
                radius: 6
            }
            delegate: InboxMenuItem {
                symbol: "moon.zzz"
                palette.windowText: ink
            }
        }
    }

    // The custom snooze date of a row's "Pick a date…", hidden until then.
    Loader {
        // Takes no place in the column: the sheet shows over the window.
        visible: false
        active: agenda.pinnedRows !== null
        sourceComponent: InboxSnoozeDateSheet {
            shown: agenda.pinnedRows.snoozeSheetVisible
            onPicked: (value) => agenda.pinnedRows.snoozeUntil(value.getTime() / 1000)
            onCancelled: agenda.pinnedRows.cancelCustomSnooze()
        }
    }
}
