// The merge of two contacts, to confirm: who is kept and who is removed, a winner for every
// field on which they disagree (the kept contact's unless changed), and the merged result as it
// will be stored. "Merge" reports the choices once; nothing is written here. Every value shown
// is the contacts' own, as plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Contacts

Rectangle {
    id: sheet
    // The sheet's content (a ContactMergeSheetModel); made from `screen` and the two ids when
    // not given.
    property ContactMergeSheetModel model: null
    property ContactsController screen: null
    property string primaryId: ""
    property string secondaryId: ""
    signal merged(var resolutions)
    signal cancelled()

    readonly property ContactMergeSheetModel content: model ? model : made
    property ContactMergeSheetModel made: null
    Component.onCompleted: {
        if (!model && screen && primaryId !== "" && secondaryId !== "")
            made = screen.makeMergeSheet(primaryId, secondaryId);
    }

    implicitWidth: 520
    implicitHeight: 600
    color: Theme.screenBackground
    radius: 12

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Merge Contacts"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                id: mergeColumn
                width: scroll.availableWidth
                spacing: 16

                // Summary
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: summary.implicitHeight + 24
                    radius: 8
                    color: Theme.cardBackground
                    RowLayout {
                        id: summary
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 8
                        SymbolIcon {
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: Theme.callout
                            Layout.preferredHeight: Theme.callout
                            name: "arrow.triangle.merge"
                            color: Theme.accent
                        }
                        // Two plain texts per name: the names are never read as markup.
                        Flow {
                            objectName: "contact.merge.summary"
                            Layout.fillWidth: true
                            spacing: 0
                            Repeater {
                                model: sheet.content ? [
                                    { t: "Keeping ", b: false },
                                    { t: sheet.content.keepingName, b: true },
                                    { t: " and removing ", b: false },
                                    { t: sheet.content.removingName, b: true },
                                    { t: ".", b: false }] : []
                                Text {
                                    required property var modelData
                                    text: modelData.t
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.callout
                                    font.bold: modelData.b
                                    color: Theme.textPrimary
                                }
                            }
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: "Multi-value fields (emails, phones, addresses, tags) are combined. Notes are joined. Pick a winner below for anything that conflicts."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }

                // Resolve conflicts
                Text {
                    visible: conflictRepeater.count > 0
                    text: "Resolve conflicts"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
                // The conflicts and the result rows stack in Columns, not in the layout: they
                // are made anew whenever the merge preview is read again, and a Qt 6.4 layout
                // asked for its size by a resize before it has let go of the old rows reads a
                // freed one. A conflict keeps 4 above and below it.
                Column {
                    Layout.fillWidth: true
                    visible: conflictRepeater.count > 0
                    spacing: 4 + 16 + 4
                    topPadding: 4
                    bottomPadding: 4
                    Repeater {
                        id: conflictRepeater
                        model: sheet.content ? sheet.content.conflicts : []
                        ColumnLayout {
                            id: conflictEntry
                            required property var modelData
                            objectName: "contact.merge.conflict." + modelData.key
                            width: mergeColumn.width
                            spacing: 6
                            Text {
                                text: conflictEntry.modelData.label
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textSecondary
                            }
                            AppDropdown {
                                Layout.fillWidth: true
                                style: "field"
                                placeholder: "—"
                                selection: conflictEntry.modelData.side
                                options: [{ value: "primary", label: conflictEntry.modelData.primaryValue },
                                          { value: "secondary", label: modelData.secondaryValue }]
                                onActivated: (value) => sheet.content.setResolution(modelData.key, value)
                            }
                        }
                    }
                }

                // Result
                Text {
                    text: "Result"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "contact.merge.previewError"
                    visible: sheet.content !== null && sheet.content.previewError !== ""
                    Layout.fillWidth: true
                    text: sheet.content ? "This merge can't be stored: " + sheet.content.previewError : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.callout
                    color: Theme.danger
                }
                Column {
                    Layout.fillWidth: true
                    visible: resultRepeater.count > 0
                    spacing: 16
                    Repeater {
                        id: resultRepeater
                        model: sheet.content ? sheet.content.resultRows : []
                        RowLayout {
                            id: resultRow
                            required property var modelData
                            objectName: "contact.merge.result." + modelData.label
                            width: mergeColumn.width
                            spacing: 8
                            Text {
                                Layout.preferredWidth: 130
                                Layout.alignment: Qt.AlignTop
                                text: resultRow.modelData.label
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.callout
                                color: Theme.textSecondary
                            }
                            Text {
                                objectName: "contact.merge.resultValue"
                                Layout.fillWidth: true
                                text: resultRow.modelData.value
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.callout
                                color: Theme.textPrimary
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "contact.merge.cancel"
                fill: Theme.strongFill
                foreground: Theme.textPrimary
                text: "Cancel"
                onClicked: sheet.cancelled()
            }
            PressableButton {
                objectName: "contact.merge.confirm"
                text: "Merge"
                enabled: sheet.content !== null
                onClicked: sheet.merged(sheet.content.resolutionTexts())
            }
        }
    }
}
