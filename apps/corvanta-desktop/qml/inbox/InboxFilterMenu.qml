// The filter chip and its menu: the fixed filters, the scoped channel's labels or folders,
// the capabilities and the sources of the loaded conversations.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Inbox

Item {
    id: root
    objectName: "inbox.filterMenu"
    required property InboxController controller
    readonly property alias menu: menu
    implicitWidth: chip.implicitWidth
    implicitHeight: chip.implicitHeight

    Rectangle {
        id: chip
        objectName: "inbox.filterChip"
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: root.controller.filterTitle
        Accessible.focusable: true
        Accessible.onPressAction: menu.popup(chip, 0, chip.height + 4)
        implicitWidth: chipRow.implicitWidth + 24
        implicitHeight: chipRow.implicitHeight + 12
        radius: 6
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.10)
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "line.3.horizontal.decrease.circle"
                color: Theme.accent
                width: 16
                height: 16
            }
            Text {
                objectName: "inbox.filterChip.title"
                anchors.verticalCenter: parent.verticalCenter
                text: root.controller.filterTitle
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.accent
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.down"
                color: Theme.accent
                width: 10
                height: 10
            }
        }
        TapHandler { onTapped: menu.popup(chip, 0, chip.height + 4) }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    AppMenu {
        id: menu
        objectName: "inbox.filterMenu.menu"
        delegate: InboxMenuItem {}
        InboxMenuItem { objectName: "inbox.filter.all"; text: "All Messages"; symbol: "tray.fill"; onTriggered: root.controller.chooseFilter("all") }
        AppMenuSeparator {}
        InboxMenuItem { objectName: "inbox.filter.unread"; text: "Unread"; symbol: "circle.fill"; onTriggered: root.controller.chooseFilter("unread") }
        InboxMenuItem { text: "High Priority"; symbol: "exclamationmark.circle.fill"; onTriggered: root.controller.chooseFilter("priority") }
        InboxMenuItem { text: "Needs Reply"; symbol: "arrowshape.turn.up.left.fill"; onTriggered: root.controller.chooseFilter("needsReply") }
        InboxMenuItem { objectName: "inbox.filter.snoozed"; text: "Snoozed"; symbol: "moon.zzz"; onTriggered: root.controller.chooseFilter("snoozed") }
        AppMenuSeparator {}
        InboxMenuItem { objectName: "inbox.filter.trash"; text: "Trash"; symbol: "trash"; onTriggered: root.controller.chooseFilter("trash") }
    }

    // The sections that depend on the loaded conversations and the scoped channel, rebuilt
    // whenever their entries change.
    readonly property string labelSection: controller.labelSection
    readonly property var labelEntries: controller.labelEntries
    readonly property var capabilityEntries: controller.capabilityEntries
    readonly property var sourceEntries: controller.sourceEntries
    property var dynamicItems: []
    onLabelSectionChanged: Qt.callLater(rebuild)
    onLabelEntriesChanged: Qt.callLater(rebuild)
    onCapabilityEntriesChanged: Qt.callLater(rebuild)
    onSourceEntriesChanged: Qt.callLater(rebuild)
    Component.onCompleted: rebuild()

    Component { id: separatorComponent; AppMenuSeparator {} }
    Component { id: itemComponent; InboxMenuItem {} }
    Component { id: submenuComponent; AppMenu { delegate: InboxMenuItem {} } }

    function addSubmenu(title, entries, kind) {
        const sub = submenuComponent.createObject(null, { title: title })
        for (let i = 0; i < entries.length; ++i) {
            const index = i
            const entry = itemComponent.createObject(null, {
                text: entries[i].name,
                symbol: entries[i].icon !== undefined ? entries[i].icon : ""
            })
            entry.triggered.connect(() => root.controller.chooseFilter(kind, index))
            sub.addItem(entry)
        }
        menu.addMenu(sub)
        return sub
    }

    function rebuild() {
        for (const old of dynamicItems) {
            if (old.sub) menu.removeMenu(old.obj)
            else menu.removeItem(old.obj)
        }
        const added = []
        function separator() {
            const s = separatorComponent.createObject(null)
            menu.addItem(s)
            added.push({ obj: s, sub: false })
        }
        if (labelSection === "labels" || labelSection === "folders") {
            separator()
            added.push({ sub: true, obj: addSubmenu(labelSection === "folders" ? "By Folder" : "By Label",
                                  labelEntries, "label") })
        } else if (labelSection === "loading") {
            separator()
            const t = itemComponent.createObject(null, { text: "Loading labels and folders…", enabled: false })
            menu.addItem(t)
            added.push({ obj: t, sub: false })
        } else if (labelSection === "retry") {
            separator()
            const r = itemComponent.createObject(null, { text: "Retry Labels" })
            r.triggered.connect(() => root.controller.loadScopedChannelLabels())
            menu.addItem(r)
            added.push({ obj: r, sub: false })
        }
        if (capabilityEntries.length > 0) {
            separator()
            added.push({ sub: true, obj: addSubmenu("By Capability", capabilityEntries, "capability") })
        }
        if (sourceEntries.length > 0) {
            separator()
            added.push({ sub: true, obj: addSubmenu("By Source", sourceEntries, "source") })
        }
        dynamicItems = added
    }
}
