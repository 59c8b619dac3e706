#!/usr/bin/env python3
"""Breaks a copy of the desktop's QML and expects qmllint_check.py to fail on each break.

Usage: qmllint_check_test.py QMLLINT QML_DIR BUILD_DIR

Each case misspells one member a screen reads from its controller, or one handler of a
Connections block, in a copy of qml/; the check over the copy must fail and name each one at its
file. All cases go into one copy, linted once.
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("qmllint_check.py")

# (file, text in it, the text misspelt, what the check must report at that file, and the class
# named there)
CASES = [
    (
        "qml/thread/ThreadDetailView.qml",
        "alwaysLoadRemoteImages: messageDelegate.controller.alwaysLoadRemoteImages",
        "alwaysLoadRemoteImages: messageDelegate.controller.alwaysLoadRemoteImage",
        'Property "alwaysLoadRemoteImage" not found on type',
        "ThreadDetailController",
    ),
    (
        "qml/compose/window/ComposeMessageView.qml",
        "text: view.controller.title",
        "text: view.controller.titel",
        'Property "titel" not found on type',
        "ComposeWindowController",
    ),
    (
        "qml/messageshome/MessagesHomeView.qml",
        "visible: !home.controller.hasAccounts",
        "visible: !home.controller.hasAcounts",
        'Property "hasAcounts" not found on type',
        "MessagesHomeController",
    ),
    (
        "qml/settings/cards/AccountSettingsPage.qml",
        "Component.onCompleted: controller.appear()",
        "Component.onCompleted: controller.apear()",
        'Property "apear" not found on type',
        "AccountSettingsController",
    ),
    (
        "qml/settings/cards/BriefingSettingsPage.qml",
        "Component.onCompleted: controller.appear()",
        "Component.onCompleted: controller.apear()",
        'Property "apear" not found on type',
        "BriefingSettingsController",
    ),
    (
        "qml/settings/cards/DevicesSettingsPage.qml",
        "model: page.controller.devices",
        "model: page.controller.device",
        'Property "device" not found on type',
        "DevicesSettingsController",
    ),
    (
        "qml/settings/cards/DevicesSettingsPage.qml",
        "onClosed: page.pairing && page.pairing.close()",
        "onClosed: page.pairing && page.pairing.clse()",
        'Property "clse" not found on type',
        "HolderPairingController",
    ),
    (
        "qml/settings/cards/DangerZoneSection.qml",
        "visible: !section.controller.deletionExpanded",
        "visible: !section.controller.deletionExpandd",
        'Property "deletionExpandd" not found on type',
        "AccountSettingsController",
    ),
    (
        "qml/today/TodayDeckSection.qml",
        "visible: section.controller.showsDeckSection",
        "visible: section.controller.showDeckSection",
        'Property "showDeckSection" not found on type',
        "TodayController",
    ),
    (
        "qml/today/TodayView.qml",
        "Component.onDestruction: root.controller.disappear()",
        "Component.onDestruction: root.controller.disapear()",
        'Property "disapear" not found on type',
        "TodayController",
    ),
    (
        "qml/contacts/ContactMergeSheet.qml",
        "made = screen.makeMergeSheet(primaryId, secondaryId);",
        "made = screen.makeMergeSheets(primaryId, secondaryId);",
        'Property "makeMergeSheets" not found on type',
        "ContactsController",
    ),
    (
        "qml/compose/inline/InlineReplyPanel.qml",
        "Component.onCompleted: controller.appear()",
        "Component.onCompleted: controller.apear()",
        'Property "apear" not found on type',
        "InlineReplyController",
    ),
    (
        "qml/outbox/ScheduleSendMenu.qml",
        "text: menu.picker.awakeNote",
        "text: menu.picker.awakeNot",
        'Property "awakeNot" not found on type',
        "SchedulePicker",
    ),
    (
        "qml/ai/ChatView.qml",
        "text: view.screen.modelName",
        "text: view.screen.modelNam",
        'Property "modelNam" not found on type',
        "ChatScreen",
    ),
    # The conversation the chat screen holds, one member further.
    (
        "qml/ai/ChatView.qml",
        "text: view.screen.chat.errorMessage",
        "text: view.screen.chat.errorMesage",
        'Property "errorMesage" not found on type',
        "CorvantaChatViewModel",
    ),
    (
        "qml/ai/InsightsView.qml",
        "model: view.insights.tiles",
        "model: view.insights.tile",
        'Property "tile" not found on type',
        "InsightsModel",
    ),
    (
        "qml/workspace/ThreadWorkspaceView.qml",
        "visible: view.pane && view.pane.state === ThreadPaneController.Detail",
        "visible: view.pane && view.pane.stat === ThreadPaneController.Detail",
        'Property "stat" not found on type',
        "ThreadPaneController",
    ),
    (
        "qml/workspace/Workspace.qml",
        'active: root.workspace.caseName === "thread"',
        'active: root.workspace.casename === "thread"',
        'Property "casename" not found on type',
        "Workspace",
    ),
    (
        "qml/workspace/MessageGroupDetailView.qml",
        'text: view.detail ? view.detail.title : ""',
        'text: view.detail ? view.detail.titel : ""',
        'Property "titel" not found on type',
        "MessageGroupDetailController",
    ),
    (
        "qml/activities/ActivityList.qml",
        "readonly property ActivityListPresentation presentation: controller.presentation",
        "readonly property ActivityListPresentation presentation: controller.presentatoin",
        'Property "presentatoin" not found on type',
        "ActivityListController",
    ),
    (
        "qml/activities/ActivityListAttachSheet.qml",
        "enabled: sheet.controller.canAdd",
        "enabled: sheet.controller.canAd",
        'Property "canAd" not found on type',
        "ActivityMessageSearchController",
    ),
    (
        "qml/activitydetail/ActivityDetailView.qml",
        "function askDelete() { if (view.detail.requestDelete()) deleteDialog.open() }",
        "function askDelete() { if (view.detail.requestDelet()) deleteDialog.open() }",
        'Property "requestDelet" not found on type',
        "ActivityDetailModel",
    ),
    (
        "qml/tray/TrayPopupContent.qml",
        "visible: !root.popup.hasSession",
        "visible: !root.popup.hasSesion",
        'Property "hasSesion" not found on type',
        "TrayPopup",
    ),
    (
        "qml/tray/TrayPopupAssistSection.qml",
        "text: String(section.assist.count)",
        "text: String(section.assist.cont)",
        'Property "cont" not found on type',
        "TrayPopupAssist",
    ),
    (
        "qml/inbox/InboxThreadList.qml",
        "threadModel !== null && threadModel.splitSections",
        "threadModel !== null && threadModel.splitSection",
        'Property "splitSection" not found on type',
        "InboxThreadListModel",
    ),
    (
        "qml/compose/window/RecipientAutocompleteField.qml",
        "text: row.model.label",
        "text: row.model.labl",
        'Property "labl" not found on type',
        "RecipientFieldModel",
    ),
    # The application's time pulse, as the calendar screen reads it.
    (
        "qml/calendar/CalendarScreen.qml",
        "readonly property date now: pulse !== null ? pulse.now : screen.now",
        "readonly property date now: pulse !== null ? pulse.nw : screen.now",
        'Property "nw" not found on type',
        "AppTimePulse",
    ),
    # The contacts screen as the editor's pane and the duplicate review read it.
    (
        "qml/contacts/editor/ContactDetailPane.qml",
        "            screen.attachEditor(editor)",
        "            screen.attachEditr(editor)",
        'Property "attachEditr" not found on type',
        "ContactEditorScreen",
    ),
    (
        "qml/contacts/editor/DuplicateContactsSheet.qml",
        "property bool isScanning: screen ? screen.isScanningDuplicates : false",
        "property bool isScanning: screen ? screen.isScanningDuplicate : false",
        'Property "isScanningDuplicate" not found on type',
        "ContactEditorScreen",
    ),
    # Members read through a file's id inside a delegate or an inline component.
    (
        "qml/activities/ActivityList.qml",
        "onTriggered: screen.controller.snoozeSelectedPreset(index)",
        "onTriggered: screen.controller.snoozeSelectedPrest(index)",
        'Property "snoozeSelectedPrest" not found on type',
        "ActivityListController",
    ),
    (
        "qml/activities/ActivityListAttachSheet.qml",
        "onToggle: sheet.controller.toggle(modelData.messageId)",
        "onToggle: sheet.controller.toggel(modelData.messageId)",
        'Property "toggel" not found on type',
        "ActivityMessageSearchController",
    ),
    # The activity list's presentation and what it holds: the board, its lanes, the sectioned
    # list and the new-group sheet.
    (
        "qml/activities/ActivityList.qml",
        "ActivityBoard { board: screen.presentation.board }",
        "ActivityBoard { board: screen.presentation.bord }",
        'Property "bord" not found on type',
        "ActivityListPresentation",
    ),
    (
        "qml/activities/ActivityBoard.qml",
        "readonly property real laneWidth: boardView.board.columnWidth(width)",
        "readonly property real laneWidth: boardView.board.columnWidh(width)",
        'Property "columnWidh" not found on type',
        "ActivityBoardModel",
    ),
    (
        "qml/activities/ActivityBoard.qml",
        "visible: boardView.board.reminders.count > 0",
        "visible: boardView.board.reminders.cont > 0",
        'Property "cont" not found on type',
        "KanbanCardsModel",
    ),
    (
        "qml/activities/ActivitySectionedList.qml",
        "readonly property int nextIndex: listView.sections.nextHeaderAfter(topIndex)",
        "readonly property int nextIndex: listView.sections.nextHeaderAftr(topIndex)",
        'Property "nextHeaderAftr" not found on type',
        "ActivitySectionListModel",
    ),
    (
        "qml/activities/NewGroupSheet.qml",
        "enabled: popup.sheet.canCreate",
        "enabled: popup.sheet.canCreat",
        'Property "canCreat" not found on type',
        "NewGroupSheet",
    ),
    # A handler in a block nested in the screen, on the screen's controller.
    (
        "qml/thread/ThreadDetailView.qml",
        "function onInlineReplyChanged()",
        "function onInlineReplyChange()",
        'Connections handler "onInlineReplyChange": no signal "inlineReplyChange" on type',
        "ThreadDetailController",
    ),
    # A handler of a property's change signal, on a controller typed before.
    (
        "qml/palette/CommandPalette.qml",
        "function onSelectedIndexChanged()",
        "function onSelectedIndexChange()",
        'Connections handler "onSelectedIndexChange": no signal "selectedIndexChange" on type',
        "CommandPaletteController",
    ),
    # Handlers on targets typed since: each misspelt handler names a signal the target's class
    # lacks.
    (
        "qml/compose/inline/InlineReplyPanel.qml",
        "function onFocusBodyRequested()",
        "function onFocusBodyRequest()",
        'Connections handler "onFocusBodyRequest": no signal "focusBodyRequest" on type',
        "InlineReplyController",
    ),
    (
        "qml/activitydetail/ActivityDetailView.qml",
        "function onCloseRequested()",
        "function onCloseRequest()",
        'Connections handler "onCloseRequest": no signal "closeRequest" on type',
        "ActivityDetailModel",
    ),
    (
        "qml/tray/TrayPopupWindow.qml",
        "function onDismissRequested()",
        "function onDismisRequested()",
        'Connections handler "onDismisRequested": no signal "dismisRequested" on type',
        "TrayPopup",
    ),
    (
        "qml/workspace/Workspace.qml",
        "function onRouteChanged()",
        "function onRouteChange()",
        'Connections handler "onRouteChange": no signal "routeChange" on type',
        "Workspace",
    ),
    (
        "qml/inbox/InboxThreadList.qml",
        "function onFollowCursor(key)",
        "function onFollowCurser(key)",
        'Connections handler "onFollowCurser": no signal "followCurser" on type',
        "InboxThreadListModel",
    ),
    (
        "qml/compose/window/RecipientAutocompleteField.qml",
        "function onFocusRequested()",
        "function onFocusRequest()",
        'Connections handler "onFocusRequest": no signal "focusRequest" on type',
        "RecipientFieldModel",
    ),
    (
        "qml/activities/ActivityList.qml",
        "function onRowTapped() { list.forceActiveFocus() }",
        "function onRowTaped() { list.forceActiveFocus() }",
        'Connections handler "onRowTaped": no signal "rowTaped" on type',
        "ActivityListController",
    ),
    # The application's style hints, typed where QtQuick's Application holds them.
    (
        "qml/activities/ActivityGroupSection.qml",
        "interval: Application.styleHints.mouseDoubleClickInterval",
        "interval: Application.styleHints.mouseDoubleClickIntervl",
        'Property "mouseDoubleClickIntervl" not found on type',
        "QStyleHints",
    ),
    # A menu's entries made by a Repeater or an Instantiator read through the maker's id (inside
    # them the menu's own id names the bare menu type), and the section the row menu acts on.
    (
        "qml/activities/ActivityRowMenu.qml",
        "onTriggered: groupEntries.assign(modelData.groupId)",
        "onTriggered: groupEntries.asign(modelData.groupId)",
        'Property "asign" not found on type',
        "Repeater",
    ),
    (
        "qml/activities/ActivityRowMenu.qml",
        "text: (colorEntries.checkedColor === modelData",
        "text: (colorEntries.checkedColour === modelData",
        'Property "checkedColour" not found on type',
        "Repeater",
    ),
    (
        "qml/activities/ActivityRowMenu.qml",
        "menu.section.setColor(menu.zoneKind, menu.rowIndex, name);",
        "menu.section.setColour(menu.zoneKind, menu.rowIndex, name);",
        'Property "setColour" not found on type',
        "ActivitySectionModel",
    ),
    (
        "qml/outbox/ScheduleSendMenu.qml",
        "onTriggered: presets.picker.sendAt(modelData.date)",
        "onTriggered: presets.picker.sendAtt(modelData.date)",
        'Property "sendAtt" not found on type',
        "SchedulePicker",
    ),
    # The focused text field the menu bar's Undo asks first.
    (
        "qml/main/AppMenuBar.qml",
        "(focusedInput !== null && focusedInput.canUndo)",
        "(focusedInput !== null && focusedInput.canUndoo)",
        'Property "canUndoo" not found on type',
        "QQuickTextInput",
    ),
    # The sections of the sidebar's activity groups.
    (
        "qml/activities/ActivitySectionContent.qml",
        "visible: content.section.showsPlaceholder",
        "visible: content.section.showPlaceholder",
        'Property "showPlaceholder" not found on type',
        "ActivitySectionModel",
    ),
    (
        "qml/workspace/SidebarRemindersSection.qml",
        "model: block.section.restRows",
        "model: block.section.restRow",
        'Property "restRow" not found on type',
        "ActivitySectionModel",
    ),
    # A handler on a section typed since.
    (
        "qml/activities/ActivityGroupSection.qml",
        "function onFocusNameField()",
        "function onFocusNameFeild()",
        'Connections handler "onFocusNameFeild": no signal "focusNameFeild" on type',
        "ActivitySectionModel",
    ),
    # The sidebar's controller, its update notice, saved views and the application's clock.
    (
        "qml/workspace/Sidebar.qml",
        "onAction: root.sidebar.openInbox()",
        "onAction: root.sidebar.openInbx()",
        'Property "openInbx" not found on type',
        "Sidebar",
    ),
    (
        "qml/workspace/Sidebar.qml",
        "now: root.timePulse !== null ? root.timePulse.now : new Date()",
        "now: root.timePulse !== null ? root.timePulse.nw : new Date()",
        'Property "nw" not found on type',
        "AppTimePulse",
    ),
    (
        "qml/workspace/UpdateBannerView.qml",
        'text: view.banner ? view.banner.versionLine : ""',
        'text: view.banner ? view.banner.versionLin : ""',
        'Property "versionLin" not found on type',
        "UpdateBanner",
    ),
    (
        "qml/workspace/SavedViewsSidebarSection.qml",
        "onClicked: block.store.openView(modelData.id)",
        "onClicked: block.store.openViw(modelData.id)",
        'Property "openViw" not found on type',
        "SavedViewStore",
    ),
    # The MCP service as its settings pane and approval presenter read it, and a conversation's
    # attachment preview.
    (
        "qml/mcp/McpSettingsView.qml",
        "Component.onCompleted: service.refresh()",
        "Component.onCompleted: service.refesh()",
        'Property "refesh" not found on type',
        "McpServerService",
    ),
    (
        "qml/mcp/McpApprovalPresenter.qml",
        "onDeny: presenter.service.revokeClient(client.id)",
        "onDeny: presenter.service.revokeClent(client.id)",
        'Property "revokeClent" not found on type',
        "McpServerService",
    ),
    (
        "qml/thread/AttachmentPreviewWindow.qml",
        "onClosing: win.preview.close()",
        "onClosing: win.preview.clos()",
        'Property "clos" not found on type',
        "AttachmentPreview",
    ),
    (
        "qml/outbox/SyncStatusDetail.qml",
        "onClicked: detail.status.retryAll()",
        "onClicked: detail.status.retryAl()",
        'Property "retryAl" not found on type',
        "SyncStatusView",
    ),
    # The Today screen's card actions as its unsubscribe confirmation reads them, the schedule
    # panel's picker (either composer's) and an activity row's section (any list's).
    (
        "qml/today/actions/UnsubscribeConfirmation.qml",
        "visible: dialog.actions.showUnsubscribeConfirmation",
        "visible: dialog.actions.showUnsubscribeConfirmaton",
        'Property "showUnsubscribeConfirmaton" not found on type',
        "TodayCardActions",
    ),
    (
        "qml/outbox/SchedulePickerPanel.qml",
        "text: panel.picker.awakeNote",
        "text: panel.picker.awakeNot",
        'Property "awakeNot" not found on type',
        "SchedulePanelModel",
    ),
    (
        "qml/activities/ActivityRow.qml",
        "Accessible.onPressAction: row.section.tapRow(row.zoneKind, row.index)",
        "Accessible.onPressAction: row.section.tapRw(row.zoneKind, row.index)",
        'Property "tapRw" not found on type',
        "ActivityRowActions",
    ),
]


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    qmllint, qml_dir, build_dir = argv[0], pathlib.Path(argv[1]).resolve(), argv[2]
    with tempfile.TemporaryDirectory(prefix="qmllint-test-") as scratch:
        work = pathlib.Path(scratch)
        shutil.copytree(qml_dir, work / "qml")
        shutil.copy(qml_dir.parent / ".qmllint.ini", work / ".qmllint.ini")
        for name, text, misspelt, _, _ in CASES:
            path = work / name
            source = path.read_text(encoding="utf-8")
            if source.count(text) != 1:
                print(f"{name}: expected one {text!r}, found {source.count(text)}")
                return 1
            path.write_text(source.replace(text, misspelt), encoding="utf-8")
        run = subprocess.run(
            [sys.executable, str(CHECK), qmllint, str(work / "qml"), build_dir],
            capture_output=True,
            text=True,
        )
    lines = run.stdout.splitlines()
    failures = 0
    if run.returncode != 1:
        print(f"the check over the broken copy exited {run.returncode}, not 1")
        failures += 1
    for name, _, misspelt, expected, type_name in CASES:
        if not any(
            line.startswith(f"{name}:") and expected in line and f'{type_name}"' in line
            for line in lines
        ):
            print(f"not reported: {name}: {expected} {type_name} (after writing {misspelt!r})")
            failures += 1
    if failures:
        print("--- the check's output:\n" + run.stdout + run.stderr)
        return 1
    print(f"qmllint check: all {len(CASES)} broken members reported")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
