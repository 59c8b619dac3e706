// The daily digest card: the date and greeting with the refresh button, the digest in one of
// its states, the service's last error, then the travel row, the weekly-review prompt and the
// glance row of the day. Everything comes from `card` (a DailyDigestCardModel); the digest and
// every name in it are plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: root
    objectName: "today.digest"
    required property var card
    // The system's tints of the glance items.
    readonly property var tints: ({
        "accent": Theme.accent, "green": "#34C759", "indigo": "#5856D6", "blue": "#007AFF",
        "orange": "#FF9500", "yellow": "#FFCC00"
    })
    implicitHeight: column.implicitHeight + 48
    radius: 10
    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06)
    border.width: 1
    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
    clip: true

    Component.onCompleted: root.card.appear()
    Component.onDestruction: root.card.disappear()

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    objectName: "today.digest.date"
                    text: root.card.dateLine
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption2
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.6
                    color: Theme.textTertiary
                }
                Text {
                    objectName: "today.digest.greeting"
                    Layout.fillWidth: true
                    text: root.card.greeting
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.title3
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
            }
            Item {
                objectName: "today.digest.refresh"
                Accessible.role: Accessible.Button
                Accessible.name: "Refresh digest"
                Accessible.focusable: true
                Accessible.onPressAction: if (enabled) root.card.refresh()
                Layout.alignment: Qt.AlignTop
                implicitWidth: 20
                implicitHeight: 20
                enabled: root.card.canRefresh
                opacity: enabled ? 1 : 0.4
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "arrow.clockwise"
                    color: Theme.textTertiary
                    implicitWidth: 13
                    implicitHeight: 13
                }
                ToolTipArea { text: "Refresh digest" }
                TapHandler { onTapped: root.card.refresh() }
            }
        }

        RowLayout {
            objectName: "today.digest.progress"
            visible: root.card.digestState === "progress"
            spacing: 8
            BusyIndicator {
                implicitWidth: 18
                implicitHeight: 18
                running: parent.visible
            }
            Text {
                text: "Putting together your morning summary…"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
        }
        Text {
            objectName: "today.digest.text"
            visible: root.card.digestState !== "progress"
            Layout.fillWidth: true
            text: root.card.digestText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.ceil(font.pixelSize * 1.25) + 3
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: root.card.digestState === "streaming" || root.card.digestState === "digest"
                   ? Theme.textPrimary : Theme.textSecondary
            Accessible.name: root.card.digestState === "streaming" ? "Generating morning summary"
                                                                   : text
        }
        Text {
            objectName: "today.digest.error"
            visible: text !== ""
            Layout.fillWidth: true
            text: root.card.lastError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.danger
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
        }

        RowLayout {
            objectName: "today.digest.travel"
            visible: root.card.travel.lead !== undefined
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                implicitWidth: 26
                implicitHeight: 26
                radius: 13
                color: Qt.rgba(1, 0.584, 0, 0.12)
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "car.fill"
                    color: root.tints.orange
                    implicitWidth: 13
                    implicitHeight: 13
                }
            }
            Text {
                Layout.fillWidth: true
                text: (root.card.travel.lead || "") + (root.card.travel.rest || "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textPrimary
            }
            ToolTipArea { text: root.card.travel.tooltip || "" }
        }

        RowLayout {
            objectName: "today.digest.weeklyReview"
            visible: root.card.showsWeeklyReview
            spacing: 6
            SymbolIcon {
                name: "chart.line.text.clipboard"
                color: Theme.accent
                implicitWidth: 14
                implicitHeight: 14
            }
            Text {
                text: "Your weekly review is ready"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.Medium
                color: Theme.accent
            }
            TapHandler { onTapped: root.card.openWeeklyReview() }
        }

        Flow {
            objectName: "today.digest.glance"
            Layout.fillWidth: true
            spacing: 24
            Repeater {
                model: root.card.glance
                delegate: RowLayout {
                    id: item
                    required property var modelData
                    objectName: "today.glance." + modelData.key
                    spacing: 8
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.spoken
                    readonly property color tint: root.tints[modelData.tint] || Theme.accent
                    ToolTipArea { text: item.modelData.tooltip }
                    Rectangle {
                        implicitWidth: 26
                        implicitHeight: 26
                        radius: 13
                        color: Qt.rgba(item.tint.r, item.tint.g, item.tint.b, 0.12)
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: item.modelData.symbol
                            color: item.tint
                            implicitWidth: 13
                            implicitHeight: 13
                        }
                    }
                    ColumnLayout {
                        spacing: 1
                        Text {
                            objectName: "today.glance.value"
                            Layout.maximumWidth: 260
                            text: item.modelData.value
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.footnote
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        Text {
                            objectName: "today.glance.label"
                            text: item.modelData.label
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption2
                            color: Theme.textTertiary
                        }
                    }
                }
            }
        }
    }
}
