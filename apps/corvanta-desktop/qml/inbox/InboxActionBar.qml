// The action bar under the header row: the filter menu, the clear-filter button, "Sweep…",
// the save-view button, a gap, the layout menu and, while conversations are selected, the
// count with the bulk actions. When the selection group does not fit beside the controls it
// goes to a line of its own under them.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Workspace
import Corvanta.Inbox

Item {
    id: bar
    objectName: "inbox.actionBar"
    required property InboxController controller
    readonly property string kind: controller.filterKind
    readonly property bool matching: controller.isMatchingSelection
    readonly property bool hasSelection: controller.selectedCount > 0
    // A help text with the action's current chord; re-read whenever a chord changes.
    function hint(title, actionId) {
        bar.controller.shortcutsRevision
        return bar.controller.labelWithShortcut(title, actionId)
    }
    readonly property bool fitsOnOneLine: !hasSelection
        || controls.implicitWidth + 12 + selectionGroup.implicitWidth <= width
    implicitWidth: controls.implicitWidth
    implicitHeight: fitsOnOneLine ? Math.max(controls.implicitHeight, hasSelection ? selectionGroup.implicitHeight : 0)
                                  : controls.implicitHeight + 8 + selectionGroup.implicitHeight


    RowLayout {
    id: controls
    width: bar.hasSelection && bar.fitsOnOneLine ? bar.width - 12 - selectionGroup.implicitWidth : bar.width
    height: implicitHeight
    spacing: 12
    InboxFilterMenu {
        id: filterMenu
        controller: bar.controller
    }
    Item {
        objectName: "inbox.clearFilter"
        Accessible.role: Accessible.Button
        Accessible.name: "Clear filter"
        Accessible.focusable: true
        Accessible.onPressAction: bar.controller.clearFilter()
        visible: bar.kind !== "all"
        implicitWidth: 18
        implicitHeight: 18
        SymbolIcon {
            anchors.fill: parent
            name: "xmark.circle.fill"
            color: Theme.textTertiary
        }
        TapHandler { onTapped: bar.controller.clearFilter() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        ToolTipArea { text: "Clear filter" }
    }
    PressableButton {
        id: sweepButton
        objectName: "inbox.sweepMenu"
        visible: bar.controller.debouncedSearchText.length === 0 && bar.kind !== "snoozed" && bar.kind !== "trash"
        hasBackground: false
        foreground: Theme.textPrimary
        text: "Sweep…"
        onClicked: sweepMenu.popup(sweepButton, 0, sweepButton.height + 4)
        AppMenu {
            id: sweepMenu
            objectName: "inbox.sweepMenu.menu"
            AppMenu {
                title: "Older than 7 days"
                InboxMenuItem { text: "Archive"; onTriggered: bar.controller.startSweepNamed(7, "archive") }
                InboxMenuItem { text: "Mark read"; onTriggered: bar.controller.startSweepNamed(7, "markRead") }
            }
            AppMenu {
                title: "Older than 30 days"
                InboxMenuItem { text: "Archive"; onTriggered: bar.controller.startSweepNamed(30, "archive") }
                InboxMenuItem { text: "Mark read"; onTriggered: bar.controller.startSweepNamed(30, "markRead") }
            }
            AppMenu {
                title: "Older than 90 days"
                InboxMenuItem { text: "Archive"; onTriggered: bar.controller.startSweepNamed(90, "archive") }
                InboxMenuItem { text: "Mark read"; onTriggered: bar.controller.startSweepNamed(90, "markRead") }
            }
        }
    }
    PressableButton {
        objectName: "inbox.saveView"
        hasBackground: false
        foreground: Theme.accent
        text: bar.controller.hasActiveSavedView ? "Update View" : "Save View"
        onClicked: bar.controller.openSaveViewPrompt()
        ToolTipArea { text: bar.controller.hasActiveSavedView ? "Update the saved view" : "Save this view" }
        leftPadding: 26
        SymbolIcon {
            objectName: "inbox.saveView.symbol"
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: bar.controller.hasActiveSavedView ? "bookmark.fill" : "bookmark"
            color: Theme.accent
        }
    }
    Item { Layout.fillWidth: true }
    PressableButton {
        id: layoutButton
        objectName: "inbox.layoutMenu"
        hasBackground: false
        foreground: Theme.textPrimary
        text: "View"
        leftPadding: 26
        onClicked: layoutMenu.popup(layoutButton, 0, layoutButton.height + 4)
        ToolTipArea { text: bar.controller.splitInboxSections ? "View: Grouped" : "View: Default" }
        SymbolIcon {
            objectName: "inbox.layoutMenu.symbol"
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: bar.controller.splitInboxSections ? "rectangle.split.3x1" : "list.bullet"
            color: Theme.textPrimary
        }
        AppMenu {
            id: layoutMenu
            objectName: "inbox.layoutMenu.menu"
            title: "Message layout"
            InboxMenuItem {
                objectName: "inbox.layout.default"
                text: "Default"; symbol: "list.bullet"
                checkable: true; checked: !bar.controller.splitInboxSections
                onTriggered: bar.controller.splitInboxSections = false
            }
            InboxMenuItem {
                objectName: "inbox.layout.grouped"
                text: "Grouped"; symbol: "rectangle.split.3x1"
                checkable: true; checked: bar.controller.splitInboxSections
                onTriggered: bar.controller.splitInboxSections = true
            }
        }
    }
    }
    // The selection group.
    Row {
        id: selectionGroup
        objectName: "inbox.selectionGroup"
        x: bar.fitsOnOneLine ? controls.width + 12 : 0
        y: bar.fitsOnOneLine ? Math.round((controls.height - height) / 2) : controls.height + 8
        visible: bar.hasSelection
        spacing: 8
        Text {
            objectName: "inbox.selectionCount"
            anchors.verticalCenter: parent.verticalCenter
            text: bar.controller.selectedCount + " selected"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            color: Theme.textSecondary
        }
        AppButton {
            objectName: "inbox.bulk.restore"
            visible: bar.kind === "trash"
            title: "Restore to Inbox"; icon: "arrow.uturn.backward"
            buttonStyle: ButtonKit.Primary; size: ButtonKit.Small
            onAction: bar.controller.restoreSelected()
            ToolTipArea { text: "Restore the selected conversations" }
        }
        AppButton {
            objectName: "inbox.bulk.read"
            visible: bar.kind !== "trash"
            title: bar.controller.selectionHasUnread ? "Mark as Read" : "Mark as Unread"
            icon: bar.controller.selectionHasUnread ? "checkmark.circle" : "circle"
            buttonStyle: ButtonKit.Secondary; size: ButtonKit.Small
            onAction: bar.controller.bulkToggleRead()
            ToolTipArea { text: bar.hint(parent.title, "triage_toggle_read") }
        }
        AppButton {
            objectName: "inbox.bulk.done"
            visible: bar.kind !== "trash"
            title: "Mark Done"; icon: "checkmark.circle"
            buttonStyle: ButtonKit.Secondary; size: ButtonKit.Small
            onAction: bar.controller.bulkMarkDone()
            ToolTipArea { text: bar.hint("Mark Done", "triage_mark_done") }
        }
        InboxSnoozePicker {
            id: snoozeButton
            objectName: "inbox.bulk.snooze"
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.kind !== "trash" && bar.kind !== "snoozed"
            // Snoozing acts on loaded rows only, so it waits while everything matching is chosen.
            enabled: !bar.matching
            onChosen: (preset) => bar.controller.selectSnoozePresetAt(preset)
            ToolTipArea { text: bar.hint("Snooze", "triage_snooze_menu") }
        }
        AppButton {
            objectName: "inbox.bulk.unsnooze"
            visible: bar.kind === "snoozed"
            title: "Unsnooze"; icon: "alarm"
            enabled: !bar.matching
            buttonStyle: ButtonKit.Secondary; size: ButtonKit.Small
            onAction: bar.controller.bulkUnsnooze()
        }
        AppButton {
            objectName: "inbox.bulk.track"
            visible: bar.kind !== "trash"
            title: "Track as Activity"; icon: "text.badge.checkmark"
            enabled: !bar.matching
            buttonStyle: ButtonKit.Primary; size: ButtonKit.Small
            onAction: bar.controller.bulkTrackAsActivity()
            ToolTipArea { text: bar.hint("Track as Activity", "convert_to_activity") }
        }
        AppButton {
            objectName: "inbox.bulk.delete"
            visible: bar.kind !== "trash"
            title: "Delete"; icon: "trash"
            buttonStyle: ButtonKit.Destructive; size: ButtonKit.Small
            onAction: bar.controller.requestBulkDelete()
            ToolTipArea { text: bar.hint("Delete", "triage_delete") }
        }
        AppButton {
            objectName: "inbox.bulk.clear"
            title: "Clear"
            buttonStyle: ButtonKit.Secondary; size: ButtonKit.Small
            onAction: bar.controller.clearSelectionFromBar()
            ToolTipArea { text: "Clear selection (esc)" }
        }
    }
}
