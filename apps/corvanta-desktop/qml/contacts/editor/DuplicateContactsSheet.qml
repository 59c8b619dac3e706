// The duplicate review: one section per group of possible duplicates (reason, matched value,
// and the first contact paired with each later one), or a placeholder while nothing is
// listed. "Review & merge…" asks the screen which contact survives and opens the merge sheet
// for the ordered pair; the confirmed choices go back to the screen, which merges. The sheet
// itself never merges. Names and values are plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.ContactEditor

Item {
    id: sheet
    // The contacts screen; the inputs below read it when given.
    property ContactEditorScreen screen: null
    property var groups: screen ? screen.duplicateGroups : []
    property bool isScanning: screen ? screen.isScanningDuplicates : false
    property bool isMerging: screen ? screen.isMerging : false
    // Made with screen, primaryId and secondaryId; its merged(resolutions) is handed on.
    property Component mergeSheetComponent: null
    // The pair whose merge sheet is open: {key, primaryId, secondaryId}, or null.
    property var reviewRequest: null
    property var mergeSheet: null
    // Given by the presenter: closes the review.
    property var close: null
    signal done()
    signal merge(string primaryId, string secondaryId, var resolutions)

    implicitWidth: 680
    implicitHeight: 520

    function pairKey(a, b) { return a < b ? a + ":" + b : b + ":" + a }

    function review(lhsId, rhsId) {
        const ordered = screen ? screen.orderForMerge(lhsId, rhsId) : [lhsId, rhsId]
        reviewRequest = { key: pairKey(ordered[0], ordered[1]), primaryId: ordered[0], secondaryId: ordered[1] }
        if (!mergeSheetComponent)
            return
        mergeSheet = mergeSheetComponent.createObject(sheet, {
            screen: sheet.screen, primaryId: ordered[0], secondaryId: ordered[1] })
        if (!mergeSheet)
            return
        // Centred over the review, whatever the two sizes.
        const made = mergeSheet
        made.x = Qt.binding(() => (sheet.width - made.width) / 2)
        made.y = Qt.binding(() => (sheet.height - made.height) / 2)
        made.z = 1
        mergeSheet.merged.connect(resolutions => sheet.confirm(resolutions))
        if (mergeSheet.cancelled)
            mergeSheet.cancelled.connect(() => sheet.endReview())
        if (mergeSheet.closed)
            mergeSheet.closed.connect(() => sheet.endReview())
        if (mergeSheet.open)
            mergeSheet.open()
    }
    function confirm(resolutions) {
        const request = reviewRequest
        if (!request)
            return
        sheet.merge(request.primaryId, request.secondaryId, resolutions)
        if (screen)
            screen.mergeFromDuplicateReview(request.primaryId, request.secondaryId, resolutions)
        endReview()
    }
    function endReview() {
        reviewRequest = null
        if (mergeSheet) {
            const closing = mergeSheet
            mergeSheet = null
            closing.destroy()
        }
    }
    function finish() {
        done()
        if (typeof close === "function")
            close()
        else if (screen)
            screen.closeDuplicateReview()
    }

    // A Column, not a layout: its lines are made anew whenever the contact is read again, and
    // a Qt 6.4 layout asked for its size by a resize before it has let go of the old lines reads
    // a freed one. So are the groups and pairs below.
    component Summary: Column {
        id: summary
        property var contact
        Layout.minimumWidth: 190
        Layout.maximumWidth: 240
        Layout.preferredWidth: 240
        spacing: 4
        Text {
            width: summary.width
            text: parent.contact.displayName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Repeater {
            model: [parent.contact.company, parent.contact.email, parent.contact.phone]
            delegate: Text {
                required property string modelData
                visible: modelData.length > 0
                width: summary.width
                text: modelData
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.screenBackground }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Text {
                Layout.fillWidth: true
                text: "Duplicate Manager"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            BusyIndicator {
                objectName: "contacts.duplicates.checking"
                visible: sheet.isScanning && sheet.groups.length > 0
                running: visible
                implicitWidth: 20
                implicitHeight: 20
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                ToolTipArea { text: "Checking for changes" }
            }
            PressableButton {
                objectName: "contacts.duplicates.done"
                text: "Done"
                onClicked: sheet.finish()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.fieldBorder }

        // The placeholder while no group is listed.
        ColumnLayout {
            objectName: sheet.isScanning ? "contacts.duplicates.loading" : "contacts.duplicates.empty"
            visible: sheet.groups.length === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            spacing: 12
            Item { Layout.fillHeight: true }
            BusyIndicator {
                visible: sheet.isScanning
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            SymbolIcon {
                visible: !sheet.isScanning
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                name: "checkmark.circle"
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.7)
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: sheet.isScanning ? "Checking contacts\u2026" : "No duplicates found"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title3
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.isScanning
                      ? "Looking for shared email addresses, phone numbers, and full names."
                      : "You\u2019ve reviewed all current matches. New matches will appear here when contact details change."
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
            Item { Layout.fillHeight: true }
        }

        ScrollView {
            id: scroll
            visible: sheet.groups.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            Item {
                implicitWidth: scroll.availableWidth
                implicitHeight: scrollColumn.implicitHeight + 32
            ColumnLayout {
                id: scrollColumn
                width: scroll.availableWidth - 32
                x: 16
                y: 16
                spacing: 16
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    SymbolIcon {
                        Layout.preferredWidth: Theme.title3
                        Layout.preferredHeight: Theme.title3
                        name: "person.2"
                        color: Theme.accent
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            objectName: "contacts.duplicates.count"
                            text: sheet.groups.length === 1 ? "1 group needs review"
                                                            : sheet.groups.length + " groups need review"
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        Text {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: "Review each match before merging. Corvanta never combines contacts automatically."
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            color: Theme.textSecondary
                        }
                    }
                }
                Column {
                    Layout.fillWidth: true
                    visible: groupRepeater.count > 0
                    spacing: 16
                    Repeater {
                        id: groupRepeater
                        model: sheet.groups
                        delegate: ColumnLayout {
                            id: group
                            required property var modelData
                            objectName: "contacts.duplicates.group." + modelData.id
                            width: scrollColumn.width
                            spacing: 6
                            RowLayout {
                                Layout.fillWidth: true
                                Text {
                                    text: group.modelData.reason
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.title3
                                    color: Theme.textPrimary
                                }
                                Item { Layout.fillWidth: true }
                                TextEdit {
                                    text: group.modelData.matchValue
                                    textFormat: TextEdit.PlainText
                                    readOnly: true
                                    selectByMouse: true
                                    font.family: "monospace"
                                    font.pixelSize: Theme.caption
                                    color: Theme.textSecondary
                                }
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: pairRows.implicitHeight + 12
                                radius: 8
                                color: Theme.cardBackground
                                Column {
                                    id: pairRows
                                    x: 12
                                    y: 6
                                    width: parent.width - 24
                                    // Each pair keeps 6 above and below it.
                                    spacing: 6 + 6
                                    topPadding: 6
                                    bottomPadding: 6
                                    Repeater {
                                        model: group.modelData.pairs
                                        delegate: RowLayout {
                                            id: pair
                                            required property var modelData
                                            readonly property var lhs: group.modelData.contacts.find(c => c.id === modelData.lhsId)
                                            readonly property var rhs: group.modelData.contacts.find(c => c.id === modelData.rhsId)
                                            objectName: "contacts.duplicates.pair." + modelData.key
                                            width: pairRows.width
                                            spacing: 12
                                            Summary { contact: pair.lhs }
                                            SymbolIcon {
                                                Layout.preferredWidth: Theme.caption
                                                Layout.preferredHeight: Theme.caption
                                                name: "arrow.right"
                                                color: Theme.textSecondary
                                            }
                                            Summary { contact: pair.rhs }
                                            Item { Layout.fillWidth: true }
                                            PressableButton {
                                                objectName: "contacts.duplicates.review"
                                                text: "Review & merge\u2026"
                                                enabled: !sheet.isMerging
                                                onClicked: sheet.review(pair.modelData.lhsId, pair.modelData.rhsId)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                Item { implicitHeight: 8 }
            }
            }
        }
    }
}
