// The weekly review sheet: the week's header with "Done" (Escape too), then the review's
// loading, unavailable or content state; review texts are shown as given. Everything comes
// from `sheet` (a WeeklyReviewSheetModel).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

FocusScope {
    id: root
    objectName: "weeklyReview"
    required property var sheet
    readonly property color yellow: "#FFCC00"
    width: 600
    height: 620
    focus: true

    Shortcut { sequence: StandardKey.Cancel; enabled: root.visible; onActivated: root.sheet.done() }

    Rectangle { anchors.fill: parent; color: Theme.screenBackground }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 4
                Text {
                    text: "Weekly review"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.title2
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "weeklyReview.week"
                    text: root.sheet.weekTitle
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
            }
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "weeklyReview.done"
                text: "Done"
                onClicked: root.sheet.done()
            }
        }

        // Loading.
        Column {
            objectName: "weeklyReview.loading"
            visible: root.sheet.state === "loading"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 240
            spacing: 10
            topPadding: 180
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
                palette.dark: Theme.textSecondary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Preparing your review\u2026"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
        }

        // Unavailable.
        Column {
            objectName: "weeklyReview.unavailable"
            visible: root.sheet.state === "unavailable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8
            topPadding: 150
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 40
                name: "chart.line.text.clipboard"
                color: Theme.textSecondary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Review unavailable"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title3
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Corvanta will try again when local data is ready."
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
        }

        // Content.
        ScrollView {
            id: scroll
            objectName: "weeklyReview.content"
            visible: root.sheet.state === "content"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            contentWidth: availableWidth

            Column {
                width: scroll.availableWidth
                spacing: 12

                Text {
                    objectName: "weeklyReview.headline"
                    visible: root.sheet.headline !== ""
                    width: parent.width
                    bottomPadding: 6
                    text: root.sheet.headline
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }

                Repeater {
                    model: root.sheet.rows
                    delegate: Rectangle {
                        id: rowCard
                        required property var modelData
                        required property int index
                        objectName: "weeklyReview.row." + modelData.kind
                        width: parent.width
                        height: rowLine.implicitHeight + 24
                        radius: 10
                        color: Theme.cardBackground

                        RowLayout {
                            id: rowLine
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 12
                            SymbolIcon {
                                objectName: "weeklyReview.rowSymbol." + rowCard.modelData.kind
                                Layout.alignment: Qt.AlignTop
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 20
                                name: rowCard.modelData.symbol
                                color: Theme.accent
                            }
                            ColumnLayout {
                                Layout.alignment: Qt.AlignTop
                                Layout.fillWidth: true
                                spacing: 3
                                Text {
                                    objectName: "weeklyReview.rowTitle"
                                    Layout.fillWidth: true
                                    text: rowCard.modelData.title
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.footnote
                                    font.weight: Font.DemiBold
                                    color: Theme.textPrimary
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: rowCard.modelData.detail
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption
                                    color: Theme.textSecondary
                                }
                            }
                            Item { Layout.minimumWidth: 8 }
                            PressableButton {
                                objectName: "weeklyReview.rowButton." + rowCard.modelData.kind
                                Layout.alignment: Qt.AlignTop
                                visible: rowCard.modelData.actionTitle !== ""
                                hasBackground: false
                                font.pixelSize: Theme.caption
                                padding: 4
                                leftPadding: 10
                                rightPadding: 10
                                text: rowCard.modelData.actionTitle
                                background: Rectangle {
                                    radius: 6
                                    color: "transparent"
                                    border.color: Theme.border
                                }
                                onClicked: root.sheet.openAction(rowCard.modelData.action)
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "weeklyReview.suggestion"
                    visible: root.sheet.hasSuggestion
                    width: parent.width
                    height: suggestionLine.implicitHeight + 24
                    radius: 10
                    color: Qt.rgba(1.0, 0.8, 0.0, 0.08)

                    RowLayout {
                        id: suggestionLine
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 12
                        SymbolIcon {
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            name: "sparkles"
                            color: root.yellow
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            Text {
                                text: qsTr("Suggestion of the week")
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            Text {
                                objectName: "weeklyReview.suggestionSentence"
                                Layout.fillWidth: true
                                text: root.sheet.suggestionSentence
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.footnote
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: root.sheet.suggestionEvidence
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textSecondary
                            }
                        }
                        PressableButton {
                            objectName: "weeklyReview.approve"
                            Layout.alignment: Qt.AlignVCenter
                            font.pixelSize: Theme.caption
                            padding: 4
                            text: qsTr("Approve rule")
                            onClicked: root.sheet.approve()
                        }
                    }
                }
            }
        }
    }
}
