// Where to hold a focus-time card's block: only in Corvanta or on one of the calendars. It
// reports the choice and never closes itself: `confirmed(calendarId)` ("" for Corvanta only)
// and `cancelled()` are the caller's to act on.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: popover
    // The card's hold window as one line ("" when the card has no end).
    required property string windowText
    // [{ id, label }] in the order offered.
    required property var calendars
    signal confirmed(string calendarId)
    signal cancelled()

    // "" is Corvanta only; every presentation starts there.
    property string selectedCalendarId: ""
    readonly property var options: [{ "id": "", "label": "Corvanta only" }].concat(calendars)

    width: 340
    implicitHeight: column.implicitHeight + 32
    radius: 10
    color: Theme.cardBackground
    border.color: Theme.border

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        Text {
            text: "Hold focus time"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            objectName: "assist.focusHold.window"
            visible: popover.windowText !== ""
            text: popover.windowText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "Calendar"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.textPrimary
            }
            ComboBox {
                id: picker
                objectName: "assist.focusHold.picker"
                Accessible.name: "Calendar"
                Layout.fillWidth: true
                model: popover.options
                textRole: "label"
                valueRole: "id"
                currentIndex: 0
                onActivated: popover.selectedCalendarId = currentValue
                // The kit's chevron in place of the style's bitmap.
                indicator: SymbolIcon {
                    x: picker.width - width - 8
                    y: (picker.height - height) / 2
                    width: 14
                    height: 14
                    name: "chevron.up.chevron.down"
                    color: Theme.textSecondary
                }
                background: Rectangle {
                    implicitHeight: 30
                    radius: 6
                    color: Theme.fieldBackground
                    border.color: Theme.fieldBorder
                }
                contentItem: Text {
                    leftPadding: 8
                    rightPadding: 28
                    verticalAlignment: Text.AlignVCenter
                    text: picker.displayText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textPrimary
                }
                delegate: ItemDelegate {
                    id: option
                    required property var modelData
                    required property int index
                    width: picker.width
                    highlighted: picker.highlightedIndex === index
                    background: Rectangle {
                        color: option.highlighted ? Theme.strongFill : Theme.cardBackground
                    }
                    contentItem: Text {
                        text: option.modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.body
                        color: Theme.textPrimary
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            TileButton {
                objectName: "assist.focusHold.cancel"
                text: "Cancel"
                onClicked: popover.cancelled()
            }
            TileButton {
                objectName: "assist.focusHold.hold"
                text: "Hold"
                prominent: true
                onClicked: popover.confirmed(popover.selectedCalendarId)
            }
        }
    }
}
