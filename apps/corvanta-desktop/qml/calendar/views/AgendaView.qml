// The coming days from today on, each with a header and one card per event; today always
// comes first, with a placeholder when nothing is left for it.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.CalendarViews

Item {
    id: root
    objectName: "calendar.agenda"

    property CalendarEventSet events: null
    // Held only: the list always starts at today by the clock.
    property date currentDate: new Date()
    // The shared clock's present, which decides today and tomorrow.
    property date now: new Date()

    signal eventTapped(string eventId)

    readonly property real contentMargin: 16

    AgendaViewModel {
        id: presenter
        events: root.events
        currentDate: root.currentDate
        now: root.now
    }

    Flickable {
        id: scroller
        objectName: "calendar.agenda.list"
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.height + 2 * root.contentMargin
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        Column {
            id: list
            x: root.contentMargin
            y: root.contentMargin
            width: scroller.width - 2 * root.contentMargin

            Repeater {
                model: presenter.days
                delegate: Column {
                    id: section
                    required property var modelData
                    required property int index
                    objectName: "calendar.agenda.day." + index
                    width: list.width
                    spacing: 12

                    Row {
                        objectName: "calendar.agenda.header." + section.index
                        width: parent.width
                        topPadding: 16
                        bottomPadding: 4
                        spacing: 8
                        Text {
                            objectName: "calendar.agenda.title." + section.index
                            anchors.verticalCenter: parent.verticalCenter
                            text: section.modelData.title
                            textFormat: Text.PlainText
                            // Each day is a heading a screen reader moves between, its
                            // summary ("2 events") with it.
                            Accessible.role: Accessible.Heading
                            Accessible.name: section.modelData.summary !== ""
                                             ? text + ", " + section.modelData.summary : text
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.title3
                            font.weight: Font.DemiBold
                            color: section.modelData.isAccent ? Theme.accent : Theme.textPrimary
                        }
                        Text {
                            objectName: "calendar.agenda.summary." + section.index
                            anchors.verticalCenter: parent.verticalCenter
                            visible: section.modelData.summary !== ""
                            text: qsTr("• ") + section.modelData.summary
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.subheadline
                            color: Theme.textSecondary
                        }
                    }

                    Repeater {
                        model: section.modelData.events
                        delegate: Rectangle {
                            id: card
                            required property var modelData
                            objectName: "calendar.agenda.event." + modelData.id
                            width: section.width
                            height: cardRow.implicitHeight + 24
                            radius: 8
                            color: Theme.cardBackground
                            border.width: 1
                            border.color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g,
                                                  Theme.textTertiary.b, 0.2)
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.accessibleName
                            Accessible.description: qsTr("Opens the event details")
                            scale: cardTap.pressed && !Theme.reduceMotion ? 0.96 : 1.0

                            Rectangle {
                                anchors.fill: parent
                                radius: 8
                                color: "white"
                                opacity: cardHover.hovered && !cardTap.pressed ? 0.06 : 0
                            }
                            Row {
                                id: cardRow
                                x: 12
                                y: 12
                                width: parent.width - 24
                                spacing: 12
                                Rectangle {
                                    width: 4
                                    height: cardText.implicitHeight
                                    radius: 4
                                    color: Theme.colorFromText(card.modelData.color)
                                }
                                Column {
                                    id: cardText
                                    width: parent.width - 4 - 12 - 12 - chevron.width
                                    spacing: 4
                                    Text {
                                        width: parent.width
                                        text: card.modelData.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.callout
                                        font.weight: Font.DemiBold
                                        color: Theme.textPrimary
                                    }
                                    // Times and length (or "All day"), then the calendar
                                    // with its provider's logo when it is known.
                                    Row {
                                        width: parent.width
                                        spacing: 8
                                        Text {
                                            objectName: "calendar.agenda.time." + card.modelData.id
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: card.modelData.isAllDay
                                                  ? qsTr("All day")
                                                  : card.modelData.timeText + "   " + qsTr("• ")
                                                    + card.modelData.durationText
                                            textFormat: Text.PlainText
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.subheadline
                                            color: Theme.textSecondary
                                        }
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            visible: card.modelData.hasCalendar
                                            text: qsTr("•")
                                            textFormat: Text.PlainText
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.subheadline
                                            color: Theme.textSecondary
                                        }
                                        SourceLogoView {
                                            objectName: "calendar.agenda.logo." + card.modelData.id
                                            anchors.verticalCenter: parent.verticalCenter
                                            visible: card.modelData.hasCalendar && card.modelData.hasSource
                                            size: 16
                                            name: card.modelData.sourceName
                                            slug: card.modelData.sourceSlug
                                            logo: card.modelData.sourceLogo || null
                                        }
                                        Text {
                                            objectName: "calendar.agenda.calendar." + card.modelData.id
                                            anchors.verticalCenter: parent.verticalCenter
                                            visible: card.modelData.hasCalendar
                                            text: card.modelData.calendarName
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.subheadline
                                            color: Theme.textSecondary
                                        }
                                    }
                                    Row {
                                        visible: card.modelData.hasLocation
                                        spacing: 4
                                        SymbolIcon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 13
                                            height: 13
                                            name: "location.fill"
                                            color: Theme.textSecondary
                                        }
                                        Text {
                                            width: cardText.width - 17
                                            elide: Text.ElideRight
                                            text: card.modelData.location
                                            textFormat: Text.PlainText
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.subheadline
                                            color: Theme.textSecondary
                                        }
                                    }
                                    Row {
                                        visible: card.modelData.hasAttendees
                                        spacing: 4
                                        SymbolIcon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 13
                                            height: 13
                                            name: "person.2.fill"
                                            color: Theme.textSecondary
                                        }
                                        Text {
                                            text: card.modelData.attendeeText
                                            textFormat: Text.PlainText
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.subheadline
                                            color: Theme.textSecondary
                                        }
                                    }
                                }
                                SymbolIcon {
                                    id: chevron
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 12
                                    height: 12
                                    name: "chevron.right"
                                    color: Theme.textSecondary
                                }
                            }
                            TapHandler {
                                id: cardTap
                                onTapped: root.eventTapped(card.modelData.id)
                            }
                            HoverHandler {
                                id: cardHover
                                cursorShape: Qt.PointingHandCursor
                            }
                        }
                    }

                    // Only today can be empty.
                    Rectangle {
                        objectName: "calendar.agenda.empty." + section.index
                        visible: section.modelData.events.length === 0
                        width: section.width
                        height: emptyRow.implicitHeight + 24
                        radius: 8
                        color: Theme.cardBackground
                        border.width: 1
                        border.color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g,
                                              Theme.textTertiary.b, 0.15)
                        Row {
                            id: emptyRow
                            x: 16
                            y: 12
                            spacing: 8
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 16
                                height: 16
                                name: "checkmark.circle"
                                color: Theme.success
                            }
                            Text {
                                text: qsTr("No more activities for this day")
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.subheadline
                                color: Theme.textSecondary
                            }
                        }
                    }

                    Item {
                        width: section.width
                        height: 9
                        Rectangle {
                            y: 8
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }
                    }
                }
            }
        }
    }
}
