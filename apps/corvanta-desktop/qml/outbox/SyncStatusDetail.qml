// The sync status popover: the line again, the failed actions with Retry All, Discard and a
// per-row discard, the on-device AI's line and the running background activities.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Outbox

Column {
    id: detail
    objectName: "syncStatus.detail"
    required property SyncStatusView status
    property color toneColor: Theme.textSecondary
    readonly property color aiColor: status.aiTone === "warning" ? Theme.warning
                                     : status.aiTone === "accent" ? Theme.accent : Theme.textSecondary
    width: 260
    padding: 14
    spacing: 10
    readonly property real inner: width - 28

    Row {
        width: detail.inner
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.body
            height: Theme.body
            name: detail.status.icon
            color: detail.toneColor
        }
        Text {
            objectName: "syncStatus.detail.text"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - Theme.body - 6
            text: detail.status.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            font.weight: Font.Medium
            color: Theme.labelPrimary
        }
    }
    Rectangle { visible: detail.status.hasFailedSection; width: detail.inner; height: 1; color: Theme.border }
    Column {
        objectName: "syncStatus.failed"
        visible: detail.status.hasFailedSection
        width: detail.inner
        spacing: 6
        ListView {
            objectName: "syncStatus.failed.list"
            width: parent.width
            height: detail.status.failedAreaHeight
            clip: true
            spacing: 6
            model: detail.status.visibleFailed
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Item {
                id: failedRow
                required property var modelData
                objectName: "syncStatus.failed." + modelData.id
                width: ListView.view.width
                height: Math.max(texts.implicitHeight, 26)
                Column {
                    id: texts
                    width: parent.width - 24
                    spacing: 1
                    Text {
                        width: parent.width
                        text: failedRow.modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        font.weight: Font.Medium
                        color: Theme.labelPrimary
                    }
                    Text {
                        width: parent.width
                        text: failedRow.modelData.reason
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption2
                        color: Theme.textTertiary
                    }
                }
                PressableButton {
                    objectName: "syncStatus.failed.discardOne"
                    Accessible.name: "Discard just this one"
                    anchors.right: parent.right
                    hasBackground: false
                    padding: 2
                    leftPadding: 2
                    rightPadding: 2
                    ToolTip.visible: hovered
                    ToolTip.text: "Discard just this one"
                    contentItem: SymbolIcon {
                        implicitWidth: Theme.caption
                        implicitHeight: Theme.caption
                        name: "xmark.circle.fill"
                        color: Theme.textTertiary
                    }
                    onClicked: detail.status.discardOne(modelData.id)
                }
            }
        }
        Row {
            topPadding: 2
            spacing: 12
            PressableButton {
                objectName: "syncStatus.retryAll"
                hasBackground: false
                padding: 0
                leftPadding: 0
                rightPadding: 0
                text: "Retry All"
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                onClicked: detail.status.retryAll()
            }
            PressableButton {
                objectName: "syncStatus.discardAll"
                hasBackground: false
                foreground: Theme.textTertiary
                padding: 0
                leftPadding: 0
                rightPadding: 0
                text: "Discard"
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                onClicked: detail.status.discardAll()
            }
        }
    }
    Rectangle { width: detail.inner; height: 1; color: Theme.border }
    Row {
        objectName: "syncStatus.ai"
        width: detail.inner
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.caption
            height: Theme.caption
            name: detail.status.aiIcon
            color: detail.aiColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - Theme.caption - 8
            text: detail.status.aiText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.labelPrimary
        }
    }
    Rectangle { visible: detail.status.activities.length > 0; width: detail.inner; height: 1; color: Theme.border }
    Column {
        objectName: "syncStatus.activities"
        visible: detail.status.activities.length > 0
        width: detail.inner
        spacing: 8
        Repeater {
            model: detail.status.activities
            delegate: Row {
                id: activityRow
                required property var modelData
                width: detail.inner
                spacing: 8
                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 14
                    implicitHeight: 14
                    running: !Theme.reduceMotion
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 22 - (pct.visible ? pct.implicitWidth + 8 : 0)
                    text: activityRow.modelData.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.labelPrimary
                }
                Text {
                    id: pct
                    anchors.verticalCenter: parent.verticalCenter
                    visible: activityRow.modelData.hasPercent
                    text: activityRow.modelData.percentText
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textTertiary
                }
            }
        }
    }
}
