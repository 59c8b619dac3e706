// The header region: the Inbox and To-Dos tabs, the counts, "Search messages...", the compose
// button; the action bar; the selection or sweep-undo banner.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Inbox

ColumnLayout {
    id: header
    objectName: "inbox.header"
    required property InboxController controller
    readonly property alias searchField: search
    signal openTodos()
    signal openInbox()
    signal compose()
    spacing: 12

    readonly property color countGray: Theme.dark ? Qt.rgba(179 / 255, 179 / 255, 184 / 255, 1)
                                                  : Qt.rgba(0.35, 0.35, 0.4, 1)
    readonly property color subduedGray: Theme.dark ? Qt.rgba(179 / 255, 179 / 255, 179 / 255, 1)
                                                    : Qt.rgba(0.35, 0.35, 0.4, 1)
    readonly property color mutedGray: Theme.dark ? Qt.rgba(128 / 255, 128 / 255, 128 / 255, 1)
                                                  : Qt.rgba(0.5, 0.5, 0.55, 1)

    // The tab being shown: "inbox", or "todos" while the switch to the To-Dos screen runs.
    property string currentTab: "inbox"
    // Switching tabs moves the accent and the capsule over in 0.2 s, then navigates; with
    // Reduce Motion it navigates at once.
    function activateTab(key) {
        if (key === "inbox") {
            header.currentTab = "inbox"
            tabSwitch.stop()
            header.openInbox()
        } else if (Theme.standardMs === 0) {
            header.openTodos()
        } else if (!tabSwitch.running) {
            header.currentTab = key
            tabSwitch.restart()
        }
    }
    Timer {
        id: tabSwitch
        objectName: "inbox.tabSwitch"
        interval: Theme.standardMs
        // The inbox goes with the navigation; without one it stays the current tab.
        onTriggered: {
            header.currentTab = "inbox"
            header.openTodos()
        }
    }

    component Tab: Column {
        id: tab
        property string key
        property string symbol
        property string title
        readonly property bool current: header.currentTab === tab.key
        readonly property color tint: tab.current ? Theme.accent : header.subduedGray
        Accessible.role: Accessible.PageTab
        Accessible.name: tab.title
        Accessible.focusable: true
        Accessible.selectable: true
        Accessible.selected: tab.current
        Accessible.onPressAction: header.activateTab(tab.key)
        spacing: 4
        Row {
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: tab.symbol
                color: tab.tint
                width: Theme.title2
                height: Theme.title2
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: tab.title
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title
                font.weight: Font.DemiBold
                color: tab.tint
                Behavior on color { ColorAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad } }
            }
            TapHandler { onTapped: header.activateTab(tab.key) }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
        Rectangle {
            objectName: tab.objectName + ".capsule"
            width: parent.width
            height: 3
            radius: 1.5
            color: Theme.accent
            opacity: tab.current ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad } }
        }
    }

    RowLayout {
        objectName: "inbox.headerRow"
        Layout.fillWidth: true
        spacing: 16
        Tab {
            objectName: "inbox.tab.inbox"
            Layout.topMargin: 7
            key: "inbox"; symbol: "tray.fill"; title: "Inbox"
        }
        Tab {
            objectName: "inbox.tab.todos"
            Layout.topMargin: 7
            key: "todos"; symbol: "list.bullet.circle.fill"; title: "To-Dos"
        }
        Row {
            objectName: "inbox.counts"
            leftPadding: 8
            spacing: 6
            Accessible.role: Accessible.StaticText
            Accessible.name: header.controller.countsSpoken
            Text {
                objectName: "inbox.counts.total"
                text: String(header.controller.displayedTotal)
                textFormat: Text.PlainText
                font.family: Theme.fontFamily; font.pixelSize: Theme.callout; font.weight: Font.DemiBold
                color: header.countGray
            }
            Text { text: "total"; font.family: Theme.fontFamily; font.pixelSize: Theme.callout; color: header.mutedGray }
            Text { text: "•"; font.family: Theme.fontFamily; font.pixelSize: Theme.callout; color: header.mutedGray }
            Text {
                objectName: "inbox.counts.unread"
                text: String(header.controller.displayedUnread)
                textFormat: Text.PlainText
                font.family: Theme.fontFamily; font.pixelSize: Theme.callout; font.weight: Font.DemiBold
                color: Theme.accent
            }
            Text { text: "unread"; font.family: Theme.fontFamily; font.pixelSize: Theme.callout; color: Theme.accent }
        }
        Item { Layout.fillWidth: true }
        TextField {
            id: search
            objectName: "inbox.search"
            Layout.preferredWidth: 250
            placeholderText: "Search messages..."
            Accessible.name: "Search messages"
            text: header.controller.searchText
            onTextEdited: header.controller.searchText = text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            color: Theme.textPrimary
            placeholderTextColor: Theme.textTertiary
            leftPadding: 28
            rightPadding: clearSearch.visible ? 28 : 8
            selectByMouse: true
            Keys.onEscapePressed: (event) => { search.focus = false; event.accepted = true }
            background: Rectangle {
                radius: 8
                color: Theme.fieldBackground
                border.color: search.activeFocus ? Theme.accent : Theme.fieldBorder
            }
            SymbolIcon {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "magnifyingglass"
                color: Theme.textTertiary
            }
            // Shown while there is text; empties it at once, the settled text follows.
            PressableButton {
                id: clearSearch
                objectName: "inbox.search.clear"
                visible: header.controller.searchText.length > 0
                hasBackground: false
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                padding: 0; leftPadding: 0; rightPadding: 0
                implicitWidth: 16
                implicitHeight: 16
                focusPolicy: Qt.NoFocus
                Accessible.name: "Clear search"
                onClicked: header.controller.searchText = ""
                ToolTipArea { text: "Clear search" }
                contentItem: SymbolIcon {
                    name: "xmark.circle.fill"
                    color: Theme.textTertiary
                }
            }
        }
        PressableButton {
            objectName: "inbox.compose"
            Accessible.name: "Compose"
            hasBackground: true
            cornerRadius: 6
            leftPadding: 8; rightPadding: 8; topPadding: 8; bottomPadding: 8
            implicitWidth: 17 + 16
            implicitHeight: 17 + 16
            onClicked: header.compose()
            ToolTipArea { text: "Compose (Ctrl+N)" }
            SymbolIcon {
                anchors.centerIn: parent
                width: 17
                height: 17
                name: "square.and.pencil"
                color: "white"
            }
        }
    }
    InboxActionBar {
        Layout.fillWidth: true
        controller: header.controller
    }
    InboxAccountFilterMenu {
        visible: header.controller.accountEntries.length >= 2
        controller: header.controller
    }
    InboxSelectionBanner {
        Layout.fillWidth: false
        visible: shown
        banner: header.controller.banner
        onActivated: {
            if (banner.undo) header.controller.undoInboxSweep()
            else header.controller.acceptMatchingSelection()
        }
    }
}
