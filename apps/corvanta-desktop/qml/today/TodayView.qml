// The Today screen: on the left the scrolling Today column (the daily digest, the quiet-hours
// notice, the assist deck and the day's agenda, or the caught-up state), on the right after a
// divider the Ask column. The screen's state is `controller` (a TodayController); the tiles,
// the digest card and the weekly review sheet come from the application when it has them.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.AssistTiles
import Corvanta.Today
import Corvanta.TodayActions

Rectangle {
    id: root
    objectName: "today.view"
    required property TodayController controller
    property var tiles: null
    property var digestCard: null
    property var weeklyReviewSheet: null
    // The card actions, whose unsubscribe offer the confirmation shows.
    property TodayCardActions cardActions: null
    // The deck's keyboard triage, when the application gives one: the arrow and delete keys,
    // the later menu and the shortcut help.
    property DeckKeyboardTriage deckTriage: null
    // What the Ask column shows until the Ask panel is part of the application.
    property Component askFallback: null
    // Grey 247 in light, 28 in dark.
    color: Theme.dark ? Qt.rgba(28 / 255, 28 / 255, 28 / 255, 1) : Qt.rgba(247 / 255, 247 / 255, 247 / 255, 1)

    Component.onCompleted: root.controller.appear()

    // Up, Down, Backspace and Delete work the deck's cursor; a key the deck does not take goes on.
    focus: true
    Keys.onPressed: function (event) {
        if (root.deckTriage !== null && root.deckTriage.handleQtKey(event.key))
            event.accepted = true
    }

    // Scrolls the column so that the item is centred, as far as the column reaches.
    function centre(item) {
        const flick = scroll.contentItem
        const at = item.mapToItem(column, 0, 0)
        const target = column.y + at.y + item.height / 2 - flick.height / 2
        scrollMove.to = Math.max(0, Math.min(Math.max(0, flick.contentHeight - flick.height), target))
        scrollMove.restart()
    }
    NumberAnimation {
        id: scrollMove
        target: scroll.contentItem
        property: "contentY"
        duration: Theme.reduceMotion ? 0 : 200
        easing.type: Easing.InOutQuad
    }
    Component.onDestruction: root.controller.disappear()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: scroll
            objectName: "today.column"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 0
            contentWidth: availableWidth
            contentHeight: column.implicitHeight + 24
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            ColumnLayout {
                id: column
                x: 16
                y: 12
                width: scroll.availableWidth - 32
                spacing: 16

                Loader {
                    objectName: "today.digestLoader"
                    Layout.fillWidth: true
                    active: root.digestCard !== null
                    visible: active
                    sourceComponent: DailyDigestCard { card: root.digestCard }
                }

                QuietHoursBanner {
                    objectName: "today.quietHours"
                    Layout.fillWidth: true
                    visible: root.tiles !== null && root.tiles.quietHoursHeldCount >= 1
                    count: root.tiles ? root.tiles.quietHoursHeldCount : 0
                    onReview: root.tiles.reviewHeldArrivals()
                }

                TodayDeckSection {
                    Layout.fillWidth: true
                    controller: root.controller
                    tiles: root.tiles
                    onTileFocused: function (tile) { root.centre(tile) }
                }

                TodayAgendaSection {
                    objectName: "today.dueToday"
                    Layout.fillWidth: true
                    visible: root.controller.hasTodayContent && rows.length > 0
                    sectionKey: "dueToday"
                    symbol: "checkmark.circle"
                    title: "Due today"
                    rows: root.controller.dueToday
                    activityRows: root.controller.dueTodayView
                    onOpen: function (id) { root.controller.openActivity(id) }
                }
                TodayAgendaSection {
                    objectName: "today.snoozedBack"
                    Layout.fillWidth: true
                    visible: root.controller.hasTodayContent && rows.length > 0
                    sectionKey: "snoozedBack"
                    symbol: "alarm"
                    title: "Snoozed back"
                    rows: root.controller.snoozedBack
                    activityRows: root.controller.snoozedBackView
                    onOpen: function (id) { root.controller.openActivity(id) }
                }
                TodayAgendaSection {
                    objectName: "today.pinned"
                    Layout.fillWidth: true
                    visible: root.controller.hasTodayContent && rows.length > 0
                    sectionKey: "pinned"
                    symbol: "star.fill"
                    title: "Pinned"
                    rows: root.controller.pinned
                    pinnedRows: root.controller.pinnedView
                    onOpen: function (id) { root.controller.openThread(id) }
                }

                ColumnLayout {
                    objectName: "today.caughtUp"
                    visible: !root.controller.hasTodayContent
                    Layout.fillWidth: true
                    Layout.preferredWidth: column.width
                    Layout.topMargin: 16
                    Layout.minimumHeight: 300
                    spacing: 12
                    Item { Layout.fillHeight: true }
                    SymbolIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "sun.max"
                        color: Theme.textSecondary
                        implicitWidth: 48
                        implicitHeight: 48
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "All caught up"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.title3
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: 340
                        Layout.fillWidth: true
                        text: "Nothing due, snoozed back, or pinned — and nothing needs your attention. Enjoy the quiet."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.subheadline
                        color: Theme.textSecondary
                    }
                    Item { Layout.fillHeight: true }
                }
                Item { implicitHeight: 12 }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.border
        }

        Item {
            objectName: "today.askColumn"
            Layout.fillHeight: true
            Layout.preferredWidth: 380
            Layout.maximumWidth: 380
            Layout.minimumWidth: 380
            Loader {
                objectName: "today.askLoader"
                anchors.fill: parent
                Component.onCompleted: {
                    if (root.controller.askPanelSource !== "")
                        source = root.controller.askPanelSource
                    else
                        sourceComponent = root.askFallback
                }
            }
        }
    }

    // The confirmation of an unsubscribe offer, while the card actions hold one.
    Loader {
        objectName: "today.unsubscribeConfirmation"
        anchors.fill: parent
        z: 100
        Component.onCompleted: {
            if (root.cardActions)
                setSource("qrc:/qt/qml/Corvanta/TodayActions/UnsubscribeConfirmation.qml",
                          { actions: root.cardActions })
        }
    }

    // The focus-time popover of the card being held.
    Loader {
        objectName: "today.focusHold"
        anchors.centerIn: parent
        active: root.tiles !== null && root.tiles.focusHoldOpen
        sourceComponent: FocusHoldPopover {
            windowText: root.tiles.focusHoldCard.window || ""
            calendars: root.tiles.focusHoldCalendars
            onConfirmed: function (calendarId) { root.tiles.confirmFocusHold(calendarId) }
            onCancelled: root.tiles.cancelFocusHold()
        }
    }

    // The deck's keyboard overlay (the later menu or the shortcut help over a dimming layer).
    Loader {
        objectName: "today.deckOverlay"
        anchors.fill: parent
        z: 90
        active: root.deckTriage !== null
        Component.onCompleted: {
            if (root.deckTriage !== null)
                setSource("qrc:/qt/qml/Corvanta/TodayActions/DeckTriageOverlay.qml",
                          { triage: root.deckTriage })
        }
    }

    // The weekly review sheet while the service presents it.
    Rectangle {
        objectName: "today.weeklyReview"
        anchors.fill: parent
        visible: root.weeklyReviewSheet !== null && root.weeklyReviewSheet.presented
        color: Qt.rgba(0, 0, 0, 0.25)
        MouseArea { anchors.fill: parent }
        Loader {
            id: sheetLoader
            anchors.centerIn: parent
            readonly property bool shown: parent.visible
            onShownChanged: follow()
            Component.onCompleted: follow()
            function follow() {
                if (shown)
                    setSource("qrc:/qt/qml/Corvanta/Assist/WeeklyReviewSheet.qml",
                              { sheet: root.weeklyReviewSheet })
                else
                    source = ""
            }
        }
    }
}
