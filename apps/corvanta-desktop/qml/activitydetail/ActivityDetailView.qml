// The detail screen of one activity: the AI status row, the title with the saved badge and
// Close, the meeting row, the notes, then the checklist and references (tasks, reminders) or the
// event section (events), and the properties column at the right. Every text from the user's
// data is plain text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.ActivityDetail

Item {
    id: view
    required property ActivityDetailModel detail
    // The properties column (type, priority, calendar, colour, group, scheduling) goes here.
    property Component propertiesColumn: null
    // Deletes the activity; an event asks first.
    function askDelete() { if (view.detail.requestDelete()) deleteDialog.open() }
    signal closeRequested()
    // "Add Messages" is offered when the host can show the message search sheet.
    property bool canAddMessages: false
    signal addMessagesRequested()

    Connections {
        target: view.detail
        function onCloseRequested() { view.closeRequested() }
    }

    component SectionHeader: Row {
        property string icon
        property string title
        spacing: 6
        SymbolIcon {
            visible: parent.icon.length > 0
            name: parent.icon
            width: Theme.footnote; height: Theme.footnote
            color: Theme.textSecondary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: parent.title
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.textSecondary
            textFormat: Text.PlainText
        }
    }

    component IconLabel: Row {
        property string symbol
        property string label
        property color tint: Theme.accent
        spacing: 6
        SymbolIcon {
            name: parent.symbol
            width: Theme.footnote; height: Theme.footnote
            color: parent.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: parent.label
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            font.weight: Font.Medium
            color: parent.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    component CardRow: Rectangle {
        radius: 6
        color: Theme.fieldBackground
        border.color: Theme.border
        border.width: 1
        Layout.fillWidth: true
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        RowLayout {
            width: scroll.availableWidth - 48
            x: 24
            y: 24
            spacing: 24

            Column {
                id: mainColumn
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 16

                Rectangle {
                    objectName: "activity.detail.aiStatus"
                    visible: view.detail.aiStatusText.length > 0
                    width: parent.width
                    implicitHeight: 32
                    radius: 8
                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        spacing: 8
                        BusyIndicator {
                            visible: view.detail.generating
                            running: visible
                            width: 16; height: 16
                        }
                        SymbolIcon {
                            visible: !view.detail.generating
                            name: "clock"
                            width: Theme.caption; height: Theme.caption
                            color: Theme.textSecondary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: view.detail.aiStatusText
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            font.weight: Font.Medium
                            color: view.detail.generating ? Theme.accent : Theme.textSecondary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }

                RowLayout {
                    width: parent.width
                    spacing: 12
                    TextField {
                        id: titleField
                        objectName: "activity.detail.title"
                        Layout.fillWidth: true
                        text: view.detail.title
                        placeholderTextColor: Theme.textTertiary
                        placeholderText: qsTr("Activity title")
                        Accessible.name: qsTr("Activity title")
                        font.pixelSize: Theme.title
                        font.bold: true
                        color: Theme.textPrimary
                        background: Rectangle {
                            radius: 6
                            color: titleField.activeFocus
                                   ? Qt.rgba(Theme.border.r, Theme.border.g, Theme.border.b, 0.3)
                                   : "transparent"
                        }
                        onTextEdited: view.detail.editTitle(text)
                        onAccepted: view.detail.commitTitle()
                        onActiveFocusChanged: view.detail.focusChanged(activeFocus ? "title" : "")
                        // A title too long for the field shows its beginning until it is edited
                        // (a text set from outside puts the cursor, and the view, at its end).
                        onTextChanged: if (!activeFocus) cursorPosition = 0
                        Component.onCompleted: {
                            cursorPosition = 0
                            if (view.detail.titleFocusRequested)
                                forceActiveFocus()
                        }
                        Connections {
                            target: view.detail
                            function onChanged() {
                                if (view.detail.titleFocusRequested && !titleField.activeFocus)
                                    titleField.forceActiveFocus()
                            }
                        }
                    }
                    // Enters and leaves with a fade and a scale from 0.92 at its trailing
                    // edge (0.2 s), at once under Reduce Motion.
                    CountBadge {
                        objectName: "activity.detail.savedIndicator"
                        readonly property bool shown: view.detail.didJustSave
                        visible: opacity > 0
                        opacity: shown ? 1 : 0
                        scale: shown ? 1 : 0.92
                        transformOrigin: Item.Right
                        Behavior on opacity {
                            enabled: !Theme.reduceMotion
                            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                        }
                        Behavior on scale {
                            enabled: !Theme.reduceMotion
                            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                        }
                        icon: "checkmark.circle.fill"
                        text: qsTr("Saved")
                        tint: Theme.success
                    }
                    Button {
                        Accessible.onPressAction: if (enabled) clicked()
                        objectName: "activity.detail.close"
                        Accessible.name: qsTr("Close")
                        flat: true
                        implicitWidth: 32; implicitHeight: 32
                        ToolTip.text: qsTr("Close")
                        ToolTip.visible: hovered
                        background: Rectangle {
                            radius: 16
                            color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g,
                                           Theme.textTertiary.b, 0.18)
                        }
                        contentItem: SymbolIcon {
                            name: "xmark"
                            color: Theme.textSecondary
                        }
                        onClicked: view.detail.close()
                    }
                }

                Rectangle {
                    objectName: "activity.detail.meeting"
                    visible: view.detail.meetingLabel.length > 0
                    width: parent.width
                    implicitHeight: 64
                    radius: 10
                    color: Theme.secondaryBackground
                    Accessible.name: view.detail.meetingLabel
                    Accessible.description: qsTr("Opens the meeting link")
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 12
                        SymbolIcon {
                            name: "person.2.fill"
                            width: Theme.callout; height: Theme.callout
                            color: Theme.accent
                        }
                        Text {
                            Layout.fillWidth: true
                            text: view.detail.meetingLabel
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.callout
                            font.weight: Font.Medium
                            color: Theme.textPrimary
                        }
                        Button {
                            Accessible.onPressAction: if (enabled) clicked()
                            objectName: "activity.detail.join"
                            text: qsTr("Join")
                            highlighted: true
                            onClicked: view.detail.join()
                        }
                    }
                }

                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    Text {
                        text: qsTr("Description")
                        font.pixelSize: Theme.body
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.max(96, Math.min(280, notesArea.implicitHeight))
                        TextArea {
                            id: notesArea
                            objectName: "activity.detail.notes"
                            Accessible.name: qsTr("Description")
                            text: view.detail.notes
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            placeholderTextColor: Theme.textTertiary
                            placeholderText: qsTr("Add a description…")
                            font.pixelSize: Theme.subheadline
                            color: Theme.textPrimary
                            background: Rectangle {
                                radius: 6
                                color: Theme.fieldBackground
                                border.color: notesArea.activeFocus ? Theme.accent : Theme.border
                                border.width: notesArea.activeFocus ? 1.5 : 1
                            }
                            // Only typing saves: the text the program sets schedules nothing.
                            onTextChanged: if (activeFocus) view.detail.editNotes(text)
                            onActiveFocusChanged: view.detail.focusChanged(activeFocus ? "description" : "")
                        }
                    }
                }

                Rectangle { visible: !view.detail.isEvent; width: parent.width; height: 1; color: Theme.border }

                // ---- checklist
                ColumnLayout {
                    id: checklist
                    objectName: "activity.detail.checklist"
                    visible: !view.detail.isEvent
                    width: parent.width
                    spacing: 12

                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            text: qsTr("Checklist")
                            font.pixelSize: Theme.body
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        Item { Layout.fillWidth: true }
                        BusyIndicator {
                            objectName: "activity.checklist.generating"
                            visible: view.detail.regenerating
                            running: visible
                            implicitWidth: 18; implicitHeight: 18
                            padding: 0
                            palette.dark: Theme.textSecondary
                            Accessible.name: qsTr("Generating checklist")
                            ToolTipArea { text: qsTr("Generating checklist") }
                        }
                        Button {
                            id: regenerateButton
                            Accessible.onPressAction: if (enabled) clicked()
                            objectName: "activity.checklist.regenerate"
                            visible: !view.detail.regenerating
                            flat: true
                            text: view.detail.checklist.length > 0 ? qsTr("Regenerate") : qsTr("Generate")
                            contentItem: IconLabel { symbol: "sparkles"; label: regenerateButton.text; tint: Theme.accent }
                            font.pixelSize: Theme.footnote
                            palette.buttonText: Theme.accent
                            ToolTip.text: view.detail.checklist.length > 0
                                          ? qsTr("Regenerate this checklist with AI")
                                          : qsTr("Generate a checklist with AI")
                            ToolTip.visible: hovered
                            onClicked: if (view.detail.requestChecklistGeneration()) regenerateDialog.open()
                        }
                        Text {
                            visible: view.detail.checklist.length > 0
                            text: view.detail.progressText
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            font.weight: Font.Medium
                            color: Theme.textSecondary
                        }
                    }
                    Rectangle {
                        visible: view.detail.checklist.length > 0
                        Layout.fillWidth: true
                        height: 6
                        radius: 4
                        color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.18)
                        Accessible.name: qsTr("Checklist progress")
                        Accessible.description: qsTr("%1 percent").arg(Math.round(view.detail.progress * 100))
                        Rectangle {
                            width: Math.max(0, parent.width * view.detail.progress)
                            height: parent.height
                            radius: 4
                            color: Theme.accent
                        }
                    }

                    Column {
                            id: rows
                            Layout.fillWidth: true
                            Repeater {
                                model: view.detail.checklist
                                delegate: Rectangle {
                                    id: row
                                    required property var modelData
                                    required property int index
                                    objectName: "activity.checklist.row." + modelData.id
                                    // A list item of the checklist, named after the item: its
                                    // menu (the right button) belongs to it.
                                    Accessible.role: Accessible.ListItem
                                    Accessible.name: modelData.title
                                    // The row's context menu.
                                    readonly property alias menu: rowMenu
                                    width: rows.width
                                    height: 40
                                    radius: 6
                                    color: itemField.activeFocus
                                           ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06)
                                           : "transparent"
                                    onYChanged: view.detail.reportRowFrame(modelData.id, y, height)
                                    Component.onCompleted: view.detail.reportRowFrame(modelData.id, y, height)
                                    // Over the row's fields, for the right button only: the
                                    // left button reaches the field, the handle and the buttons.
                                    MouseArea {
                                        objectName: "activity.checklist.menuArea." + row.modelData.id
                                        anchors.fill: parent
                                        z: 3
                                        acceptedButtons: Qt.RightButton
                                        onClicked: mouse => rowMenu.popup(mouse.x, mouse.y)
                                    }
                                    AppMenu {
                                        id: rowMenu
                                        objectName: "activity.checklist.menu." + row.modelData.id
                                        AppMenuItem {
                                            objectName: "activity.checklist.menu.moveUp"
                                            text: qsTr("Move Up")
                                            symbol: "arrow.up"
                                            enabled: row.modelData.canMoveUp
                                            onTriggered: view.detail.stepItem(row.modelData.id, true)
                                        }
                                        AppMenuItem {
                                            objectName: "activity.checklist.menu.moveDown"
                                            text: qsTr("Move Down")
                                            symbol: "arrow.down"
                                            enabled: row.modelData.canMoveDown
                                            onTriggered: view.detail.stepItem(row.modelData.id, false)
                                        }
                                        AppMenuSeparator {}
                                        AppMenuItem {
                                            objectName: "activity.checklist.menu.convert"
                                            text: qsTr("Convert to Activity")
                                            symbol: "arrow.up.forward.app"
                                            onTriggered: view.detail.convertItem(row.modelData.id)
                                        }
                                        AppMenuItem {
                                            objectName: "activity.checklist.menu.delete"
                                            text: qsTr("Delete Item")
                                            symbol: "trash"
                                            destructive: true
                                            onTriggered: view.detail.deleteItem(row.modelData.id)
                                        }
                                    }
                                    ChecklistDropIndicator {
                                        targetId: row.modelData.id
                                        currentTargetId: view.detail.dropTargetId
                                        currentAfter: view.detail.dropAfter
                                        z: 2
                                    }
                                    RowLayout {
                                        anchors.fill: parent
                                        anchors.leftMargin: 8
                                        anchors.rightMargin: 8
                                        spacing: 12
                                        ChecklistDragHandle {
                                            itemId: row.modelData.id
                                            isDragging: view.detail.draggingId === row.modelData.id
                                            canMoveUp: row.modelData.canMoveUp
                                            canMoveDown: row.modelData.canMoveDown
                                            space: rows
                                            onDragChanged: (y) => view.detail.dragTo(itemId, y)
                                            onDragEnded: (y) => view.detail.dragEnd(itemId, y)
                                            onMoveUp: view.detail.stepItem(itemId, true)
                                            onMoveDown: view.detail.stepItem(itemId, false)
                                        }
                                        MouseArea {
                                            objectName: "activity.checklist.toggle." + row.modelData.id
                                            Accessible.role: Accessible.CheckBox
                                            Accessible.name: row.modelData.title
                                            Accessible.checkable: true
                                            Accessible.checked: row.modelData.done
                                            Accessible.focusable: true
                                            Accessible.onPressAction: view.detail.toggleItem(row.modelData.id)
                                            Accessible.onToggleAction: view.detail.toggleItem(row.modelData.id)
                                            implicitWidth: 22; implicitHeight: 22
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: view.detail.toggleItem(row.modelData.id)
                                            SymbolIcon {
                                                anchors.fill: parent
                                                name: row.modelData.done ? "checkmark.circle.fill" : "circle"
                                                color: row.modelData.done ? Theme.success : Theme.textTertiary
                                            }
                                        }
                                        TextField {
                                            id: itemField
                                            Layout.fillWidth: true
                                            Accessible.name: qsTr("Item")
                                            text: row.modelData.title
                                            placeholderTextColor: Theme.textTertiary
                                            placeholderText: qsTr("Item")
                                            font.pixelSize: Theme.subheadline
                                            font.strikeout: row.modelData.done
                                            color: row.modelData.done ? Theme.textTertiary : Theme.textPrimary
                                            background: null
                                            onTextEdited: view.detail.setDraft(row.modelData.id, text)
                                            // After a commit the field shows the stored title again (a
                                            // blank draft restores it).
                                            function commit() {
                                                view.detail.commitDraft(row.modelData.id)
                                                text = Qt.binding(() => row.modelData.title)
                                            }
                                            onAccepted: commit()
                                            onActiveFocusChanged: if (!activeFocus) commit()
                                        }
                                        ToolButton {
                                            id: convertItemButton
                                            Accessible.onPressAction: if (enabled) clicked()
                                            background: Rectangle { radius: 6; color: convertItemButton.hovered ? Theme.subtleFill : "transparent" }
                                            objectName: "activity.checklist.convert." + row.modelData.id
                                            Accessible.name: qsTr("Convert to activity")
                                            implicitWidth: 28; implicitHeight: 28
                                            contentItem: SymbolIcon { name: "arrow.up.forward.app"; color: Theme.textTertiary }
                                            ToolTip.text: qsTr("Convert to activity")
                                            ToolTip.visible: hovered
                                            onClicked: view.detail.convertItem(row.modelData.id)
                                        }
                                        ToolButton {
                                            id: deleteItemButton
                                            Accessible.onPressAction: if (enabled) clicked()
                                            background: Rectangle { radius: 6; color: deleteItemButton.hovered ? Theme.subtleFill : "transparent" }
                                            objectName: "activity.checklist.delete." + row.modelData.id
                                            Accessible.name: qsTr("Delete item")
                                            implicitWidth: 28; implicitHeight: 28
                                            contentItem: SymbolIcon { name: "xmark.circle.fill"; color: Theme.textTertiary }
                                            ToolTip.text: qsTr("Delete item")
                                            ToolTip.visible: hovered
                                            onClicked: view.detail.deleteItem(row.modelData.id)
                                        }
                                    }
                                }
                            }
                        }

                    Rectangle {
                        objectName: "activity.detail.addChecklistItem"
                        Layout.fillWidth: true
                        implicitHeight: 40
                        radius: 6
                        color: Theme.fieldBackground
                        border.color: newItem.activeFocus ? Theme.accent : Theme.border
                        border.width: newItem.activeFocus ? 1.5 : 1
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 12
                            SymbolIcon {
                                name: "plus"
                                width: Theme.callout; height: Theme.callout
                                color: Theme.accent
                            }
                            TextField {
                                id: newItem
                                objectName: "activity.checklist.newItem"
                                Accessible.name: qsTr("Add an item")
                                Layout.fillWidth: true
                                placeholderTextColor: Theme.textTertiary
                                placeholderText: qsTr("Add an item…")
                                font.pixelSize: Theme.subheadline
                                color: Theme.textPrimary
                                background: null
                                onAccepted: { view.detail.addItem(text); text = "" }
                            }
                            Button {
                                Accessible.onPressAction: if (enabled) clicked()
                                visible: newItem.text.trim().length > 0
                                flat: true
                                text: qsTr("Add")
                                onClicked: { view.detail.addItem(newItem.text); newItem.text = "" }
                            }
                        }
                    }
                }

                Rectangle { visible: !view.detail.isEvent; width: parent.width; height: 1; color: Theme.border }

                // ---- references
                ColumnLayout {
                    id: references
                    objectName: "activity.detail.references"
                    visible: !view.detail.isEvent
                    width: parent.width
                    spacing: 12
                    Text {
                        text: qsTr("References")
                        font.pixelSize: Theme.body
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    // The references and messages stack in a Column, not in the layout: they
                    // are made anew whenever the activity is read again, and a Qt 6.4 layout
                    // asked for its size by a resize before it has let go of the old rows reads
                    // a freed one.
                    Column {
                        Layout.fillWidth: true
                        visible: referenceRepeater.count + groupMessageRepeater.count > 0
                        spacing: 12
                        Repeater {
                            id: referenceRepeater
                            model: view.detail.references
                            delegate: CardRow {
                                id: ref
                                required property var modelData
                                width: references.width
                                objectName: "activity.detail.reference." + modelData.id
                                implicitHeight: refRow.implicitHeight + 16
                                RowLayout {
                                    id: refRow
                                    anchors.fill: parent
                                    anchors.leftMargin: 12
                                    anchors.rightMargin: 12
                                    spacing: 12
                                    SymbolIcon {
                                        name: ({ link: "link", thread: "message", contact: "person.2",
                                                document: "doc.on.doc" })[ref.modelData.type] || "envelope"
                                        width: 24; height: 24
                                        color: Theme.accent
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        // An openable reference is a button named by its title.
                                        Accessible.role: ref.modelData.canOpen ? Accessible.Button
                                                                               : Accessible.StaticText
                                        Accessible.name: ref.modelData.title
                                        Accessible.focusable: ref.modelData.canOpen
                                        Accessible.onPressAction: if (ref.modelData.canOpen)
                                            view.detail.openReference(ref.modelData.id)
                                        Accessible.description: !ref.modelData.canOpen ? ""
                                            : ref.modelData.type === "link" ? "Open link" : "Open conversation"
                                        Text {
                                            objectName: "activity.detail.referenceTitle"
                                            Layout.fillWidth: true
                                            text: ref.modelData.title
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: Theme.footnote
                                            font.weight: Font.Medium
                                            color: Theme.textPrimary
                                        }
                                        Text {
                                            visible: ref.modelData.subtitle.length > 0
                                            Layout.fillWidth: true
                                            text: ref.modelData.subtitle
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: Theme.caption
                                            color: Theme.textSecondary
                                        }
                                        TapHandler {
                                            enabled: ref.modelData.canOpen
                                            onTapped: view.detail.openReference(ref.modelData.id)
                                        }
                                        HoverHandler {
                                            enabled: ref.modelData.canOpen
                                            cursorShape: Qt.PointingHandCursor
                                        }
                                    }
                                    ToolButton {
                                        id: removeReferenceButton
                                        Accessible.onPressAction: if (enabled) clicked()
                                        background: Rectangle { radius: 6; color: removeReferenceButton.hovered ? Theme.subtleFill : "transparent" }
                                        implicitWidth: 36; implicitHeight: 36
                                        contentItem: SymbolIcon { name: "xmark.circle.fill"; color: Theme.textTertiary }
                                        ToolTip.text: qsTr("Remove reference")
                                        Accessible.name: qsTr("Remove reference")
                                        ToolTip.visible: hovered
                                        onClicked: view.detail.removeReference(ref.modelData.id)
                                    }
                                }
                            }
                        }
                        Repeater {
                            id: groupMessageRepeater
                            model: view.detail.groupMessages
                            delegate: CardRow {
                                id: groupMessage
                                required property var modelData
                                width: references.width
                                objectName: "activity.detail.groupMessage." + modelData.id
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.title
                                Accessible.description: modelData.sender
                                Accessible.focusable: true
                                Accessible.onPressAction: view.detail.openGroupMessage(groupMessage.modelData.id)
                                implicitHeight: gmRow.implicitHeight + 16
                                // The whole row opens the message; the remove button above it
                                // takes its own clicks.
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: view.detail.openGroupMessage(groupMessage.modelData.id)
                                }
                                RowLayout {
                                    id: gmRow
                                    anchors.fill: parent
                                    anchors.leftMargin: 12
                                    anchors.rightMargin: 12
                                    spacing: 12
                                    SymbolIcon {
                                        name: "envelope"
                                        width: 24; height: 24
                                        color: Theme.accent
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        Text {
                                            Layout.fillWidth: true
                                            text: groupMessage.modelData.title
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: Theme.footnote
                                            font.weight: Font.Medium
                                            color: Theme.textPrimary
                                        }
                                        Text {
                                            visible: text.length > 0
                                            Layout.fillWidth: true
                                            text: groupMessage.modelData.sender
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: Theme.caption
                                            color: Theme.textSecondary
                                        }
                                    }
                                    ToolButton {
                                        id: removeMessageButton
                                        Accessible.onPressAction: if (enabled) clicked()
                                        background: Rectangle { radius: 6; color: removeMessageButton.hovered ? Theme.subtleFill : "transparent" }
                                        implicitWidth: 36; implicitHeight: 36
                                        contentItem: SymbolIcon { name: "xmark.circle.fill"; color: Theme.textTertiary }
                                        ToolTip.text: qsTr("Remove message from group")
                                        Accessible.name: qsTr("Remove message from group")
                                        ToolTip.visible: hovered
                                        onClicked: view.detail.removeGroupMessage(groupMessage.modelData.id)
                                    }
                                }
                            }
                        }
                    }
                    RowLayout {
                        visible: !addLinkForm.visible
                        spacing: 12
                        Button {
                            id: openAddLinkButton
                            Accessible.onPressAction: if (enabled) clicked()
                            objectName: "activity.detail.addLink"
                            text: qsTr("Add Link")
                            contentItem: IconLabel { symbol: "link.badge.plus"; label: openAddLinkButton.text; tint: Theme.accent }
                            flat: true
                            onClicked: { addLinkForm.visible = true; linkTitle.forceActiveFocus() }
                        }
                        Button {
                            id: addMessagesButton
                            Accessible.onPressAction: if (enabled) clicked()
                            objectName: "activity.detail.addMessages"
                            text: qsTr("Add Messages")
                            contentItem: IconLabel { symbol: "plus"; label: addMessagesButton.text; tint: Theme.accent }
                            flat: true
                            enabled: view.canAddMessages
                            onClicked: view.addMessagesRequested()
                        }
                    }
                    ColumnLayout {
                        id: addLinkForm
                        visible: false
                        Layout.fillWidth: true
                        spacing: 8
                        TextField {
                            id: linkTitle
                            objectName: "activity.detail.newLinkTitle"
                            Layout.fillWidth: true
                            placeholderTextColor: Theme.textTertiary
                            placeholderText: qsTr("Link title")
                            font.pixelSize: Theme.subheadline
                        }
                        TextField {
                            id: linkUrl
                            objectName: "activity.detail.newLinkURL"
                            Layout.fillWidth: true
                            placeholderTextColor: Theme.textTertiary
                            placeholderText: qsTr("URL")
                            font.pixelSize: Theme.subheadline
                            onAccepted: addLinkButton.clicked()
                        }
                        RowLayout {
                            Button {
                                Accessible.onPressAction: if (enabled) clicked()
                                id: addLinkButton
                                objectName: "activity.detail.addLinkConfirm"
                                text: qsTr("Add")
                                highlighted: true
                                onClicked: {
                                    if (linkTitle.text.trim().length === 0 && linkUrl.text.trim().length === 0)
                                        return
                                    view.detail.addLink(linkTitle.text, linkUrl.text)
                                    linkTitle.text = ""; linkUrl.text = ""
                                    addLinkForm.visible = false
                                }
                            }
                            Button {
                                Accessible.onPressAction: if (enabled) clicked()
                                text: qsTr("Cancel")
                                onClicked: { addLinkForm.visible = false; linkTitle.text = ""; linkUrl.text = "" }
                            }
                        }
                    }
                }

                // ---- event section
                ColumnLayout {
                    objectName: "activity.detail.event"
                    visible: view.detail.isEvent
                    width: parent.width
                    spacing: 12
                    ColumnLayout {
                        visible: view.detail.canAnswer
                        spacing: 8
                        SectionHeader { icon: "person.2"; title: qsTr("Going?") }
                        Row {
                            spacing: 8
                            Repeater {
                                model: [{ raw: "accepted", title: "Accept", icon: "checkmark.circle" },
                                        { raw: "tentative", title: "Maybe", icon: "questionmark.circle" },
                                        { raw: "declined", title: "Decline", icon: "xmark.circle" }]
                                delegate: Button {
                                    required property var modelData
                                    objectName: "activity.detail.rsvp." + modelData.raw
                                    text: modelData.title
                                    checkable: false
                                    highlighted: view.detail.attendance === modelData.raw
                                    onClicked: view.detail.respond(modelData.raw)
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        SectionHeader { title: qsTr("Location") }
                        TextField {
                            objectName: "activity.detail.location"
                            Accessible.name: qsTr("Location")
                            Layout.fillWidth: true
                            background: Rectangle {
                                radius: 6
                                color: Theme.fieldBackground
                                border.color: Theme.border
                            }
                            text: view.detail.location
                            placeholderTextColor: Theme.textTertiary
                            placeholderText: qsTr("Add a location…")
                            font.pixelSize: Theme.subheadline
                            color: Theme.textPrimary
                            onTextEdited: view.detail.setLocation(text)
                        }
                    }
                    ColumnLayout {
                        objectName: "activity.detail.reminders"
                        Layout.fillWidth: true
                        spacing: 8
                        // The header: the bell, "Reminders" and the add menu at the trailing edge.
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            SectionHeader { icon: "bell"; title: qsTr("Reminders") }
                            Item { Layout.fillWidth: true }
                            AbstractButton {
                                id: addReminder
                                objectName: "activity.detail.addReminder"
                                text: qsTr("Add")
                                implicitWidth: addLabel.implicitWidth
                                implicitHeight: addLabel.implicitHeight
                                contentItem: Item {}
                                Row {
                                    id: addLabel
                                    spacing: 4
                                    SymbolIcon {
                                        name: "plus.circle"
                                        width: Theme.footnote; height: Theme.footnote
                                        color: Theme.accent
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Text {
                                        text: addReminder.text
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.footnote
                                        font.weight: Font.Medium
                                        color: Theme.accent
                                    }
                                }
                                HoverHandler { cursorShape: Qt.PointingHandCursor }
                                onClicked: reminderMenu.popup(addReminder, 0, addReminder.height)
                                Menu {
                                    id: reminderMenu
                                    objectName: "activity.detail.addReminder.menu"
                                    Repeater {
                                        model: view.detail.reminderPresets
                                        delegate: MenuItem {
                                            required property var modelData
                                            objectName: "activity.detail.addReminder." + modelData.raw
                                            text: modelData.title
                                            enabled: !modelData.held
                                            onTriggered: view.detail.addReminder(modelData.raw)
                                        }
                                    }
                                }
                            }
                        }
                        Text {
                            objectName: "activity.detail.reminders.empty"
                            visible: view.detail.reminders.length === 0
                            text: qsTr("No reminders")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            color: Theme.textTertiary
                        }
                        // One chip a reminder, the largest offset first.
                        Column {
                            Layout.fillWidth: true
                            visible: view.detail.reminders.length > 0
                            spacing: 6
                            Repeater {
                                model: view.detail.reminders
                                delegate: Rectangle {
                                    id: chip
                                    required property var modelData
                                    objectName: "activity.detail.reminder." + modelData.minutes
                                    height: chipRow.implicitHeight + 8
                                    width: chipRow.implicitWidth + 16
                                    radius: height / 2
                                    color: Theme.fieldBackground
                                    border.color: Theme.border
                                    Row {
                                        id: chipRow
                                        anchors.centerIn: parent
                                        spacing: 6
                                        SymbolIcon {
                                            objectName: "activity.detail.reminder.bell"
                                            name: "bell.fill"
                                            width: Theme.caption; height: Theme.caption
                                            color: Theme.accent
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                        Text {
                                            text: chip.modelData.label
                                            textFormat: Text.PlainText
                                            font.pixelSize: Theme.footnote
                                            color: Theme.textPrimary
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                        MouseArea {
                                            id: removeArea
                                            objectName: "activity.detail.reminder.remove." + chip.modelData.minutes
                                            width: 24; height: 24
                                            anchors.verticalCenter: parent.verticalCenter
                                            hoverEnabled: true
                                            cursorShape: Qt.PointingHandCursor
                                            Accessible.role: Accessible.Button
                                            Accessible.name: qsTr("Remove reminder")
                                            ToolTip.visible: containsMouse
                                            ToolTip.delay: 600
                                            ToolTip.text: qsTr("Remove reminder")
                                            onClicked: view.detail.removeReminder(chip.modelData.method,
                                                                                  chip.modelData.minutes)
                                            SymbolIcon {
                                                anchors.centerIn: parent
                                                width: Theme.caption; height: Theme.caption
                                                name: "xmark.circle.fill"
                                                color: Theme.textTertiary
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Rectangle { Layout.fillHeight: true; width: 1; color: Theme.border }

            // ---- properties column
            ColumnLayout {
                objectName: "activity.detail.properties"
                Layout.preferredWidth: 260
                Layout.maximumWidth: 260
                Layout.alignment: Qt.AlignTop
                spacing: 12
                RowLayout {
                    Layout.fillWidth: true
                    SectionHeader { title: qsTr("Status") }
                    Item { Layout.fillWidth: true }
                    Button {
                        Accessible.onPressAction: if (enabled) clicked()
                        objectName: "activity.detail.statusAction"
                        visible: view.detail.statusActionTitle.length > 0
                        enabled: view.detail.feedbackTitle.length === 0
                        text: view.detail.statusActionTitle
                        highlighted: view.detail.statusActionPrimary
                        onClicked: view.detail.runStatusAction()
                    }
                }
                Loader {
                    Layout.fillWidth: true
                    active: view.propertiesColumn !== null
                    sourceComponent: view.propertiesColumn
                }
                Button {
                    id: deleteButton
                    Accessible.onPressAction: if (enabled) clicked()
                    objectName: "activity.detail.delete"
                    Layout.fillWidth: true
                    // A properties column carries its own delete.
                    visible: view.propertiesColumn === null
                    flat: true
                    text: view.detail.deleteLabel
                    contentItem: IconLabel { symbol: "trash"; label: deleteButton.text; tint: Theme.danger }
                    palette.buttonText: Theme.danger
                    onClicked: view.askDelete()
                }
            }
        }
    }

    // ---- the completion banner, over the content; clicks pass through
    Rectangle {
        id: banner
        objectName: "activity.detail.completionFeedback"
        // Enters with a springy scale from 0.88 and a fade, leaves in 0.2 s; under Reduce
        // Motion it shows and hides at once, without scaling.
        readonly property bool shown: view.detail.feedbackTitle.length > 0
        visible: opacity > 0
        opacity: shown ? 1 : 0
        scale: shown || Theme.reduceMotion ? 1 : 0.88
        Behavior on opacity {
            enabled: !Theme.reduceMotion
            NumberAnimation { duration: banner.shown ? 320 : 200; easing.type: Easing.InOutQuad }
        }
        Behavior on scale {
            enabled: !Theme.reduceMotion
            NumberAnimation {
                duration: banner.shown ? 320 : 200
                easing.type: banner.shown ? Easing.OutBack : Easing.InOutQuad
            }
        }
        // The checkmark bounces once for each new banner.
        onShownChanged: if (shown && !Theme.reduceMotion) bounce.restart()
        anchors.centerIn: parent
        width: Math.max(240, Math.min(340, bannerColumn.implicitWidth + 48))
        height: bannerColumn.implicitHeight + 32
        radius: 10
        color: Theme.fieldBackground
        border.color: Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.35)
        Column {
            id: bannerColumn
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            SymbolIcon {
                id: bannerCheck
                anchors.horizontalCenter: parent.horizontalCenter
                name: "checkmark.circle.fill"
                width: 52; height: 52
                color: Theme.success
                SequentialAnimation {
                    id: bounce
                    NumberAnimation { target: bannerCheck; property: "scale"; to: 1.18; duration: 140; easing.type: Easing.OutQuad }
                    NumberAnimation { target: bannerCheck; property: "scale"; to: 1; duration: 220; easing.type: Easing.OutBack }
                }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: view.detail.feedbackTitle
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                font.bold: true
                color: Theme.textPrimary
            }
            Text {
                visible: text.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: view.detail.feedbackDetail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
        }
    }

    // ---- dialogs
    component ConfirmDialog: Dialog {
        id: confirm
        property string message
        palette.window: Theme.cardBackground
        palette.windowText: Theme.textPrimary
        palette.button: Theme.subtleFill
        palette.buttonText: Theme.textPrimary
        background: Rectangle {
            radius: 10
            color: Theme.cardBackground
            border.color: Theme.border
        }
        header: Text {
            text: confirm.title
            textFormat: Text.PlainText
            padding: 16
            bottomPadding: 0
            font.pixelSize: Theme.callout
            font.bold: true
            color: Theme.textPrimary
        }
        anchors.centerIn: parent
        modal: true
        width: Math.min(500, view.width - 40)
        contentItem: Text {
            text: confirm.message
            width: confirm.width - confirm.leftPadding - confirm.rightPadding
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadline
            color: Theme.textPrimary
        }
    }
    ConfirmDialog {
        id: completeDialog
        objectName: "activity.detail.checklistCompleteDialog"
        visible: view.detail.completePrompt
        title: qsTr("Checklist complete")
        message: qsTr("You've checked off every item. Mark this activity as complete too?")
        footer: DialogButtonBox {
            background: null
            Button { text: qsTr("Mark Activity Complete"); onClicked: { view.detail.dismissCompletePrompt(); view.detail.complete() } }
            Button { text: qsTr("Keep It Open"); onClicked: view.detail.dismissCompletePrompt() }
        }
        onRejected: view.detail.dismissCompletePrompt()
    }
    ConfirmDialog {
        id: regenerateDialog
        objectName: "activity.detail.regenerateDialog"
        title: "Replace checklist?"
        message: "This replaces every checklist item and resets its progress. The activity title, notes, schedule, and references won't change."
        footer: DialogButtonBox {
            background: null
            Button { text: qsTr("Regenerate Checklist"); onClicked: { regenerateDialog.close(); view.detail.regenerateChecklist() } }
            Button { text: qsTr("Cancel"); onClicked: regenerateDialog.close() }
        }
    }
    ConfirmDialog {
        id: deleteDialog
        objectName: "activity.detail.deleteDialog"
        title: view.detail.deleteTitle
        message: view.detail.deleteMessage
        footer: DialogButtonBox {
            background: null
            Repeater {
                model: view.detail.deleteButtons
                delegate: Button {
                    required property var modelData
                    text: modelData.title
                    palette.buttonText: modelData.destructive ? Theme.danger : Theme.textPrimary
                    onClicked: { deleteDialog.close(); view.detail.chooseDelete(modelData.choice) }
                }
            }
        }
    }
}
