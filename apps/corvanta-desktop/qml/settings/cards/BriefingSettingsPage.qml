// The rows that decide when the application speaks up on its own schedule: the morning
// briefing, quiet hours and the weekly review. Every control writes only when the user changes
// it; showing the page reads the synced weekly-review schedule (controller.appear()).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.SettingsCards

Item {
    id: page
    objectName: "settings.briefing"
    required property BriefingSettingsController controller
    // The controls' colours follow the theme, light and dark.
    palette.base: Theme.fieldBackground
    palette.button: Theme.fieldBackground
    palette.buttonText: Theme.textPrimary
    palette.text: Theme.textPrimary
    palette.windowText: Theme.textPrimary
    palette.window: Theme.cardBackground
    palette.mid: Theme.border
    palette.midlight: Theme.strongFill
    palette.light: Theme.cardBackground
    palette.dark: Theme.accent
    palette.highlight: Theme.accent
    palette.placeholderText: Theme.textTertiary
    implicitWidth: 520
    implicitHeight: card.implicitHeight
    Component.onCompleted: controller.appear()
    Component.onDestruction: controller.disappear()

    component RowTitle: ColumnLayout {
        property string title: ""
        property string description: ""
        spacing: 2
        Text {
            text: parent.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: Font.Medium
            color: Theme.textPrimary
        }
        Text {
            visible: parent.description !== ""
            Layout.fillWidth: true
            text: parent.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        implicitHeight: 1
        color: Theme.border
    }

    SettingsCardBox {
        id: card
        width: parent.width
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            RowTitle {
                Layout.fillWidth: true
                title: "Morning briefing"
                description: "A single, all-clear-silent summary of what needs you"
            }
            Switch {
                Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
                opacity: enabled ? 1 : 0.45
                objectName: "settings.briefing.enabled"
                Accessible.name: "Morning briefing"
                enabled: page.controller.notificationsEnabled
                checked: page.controller.morningBriefingEnabled
                onToggled: page.controller.morningBriefingEnabled = checked
            }
        }
        Divider {}
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            RowTitle {
                Layout.fillWidth: true
                title: "Quiet hours"
                description: "Hold message banners and delay the briefing until quiet hours end"
            }
            Switch {
                Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
                opacity: enabled ? 1 : 0.45
                objectName: "settings.quietHours.enabled"
                Accessible.name: "Quiet hours"
                enabled: page.controller.notificationsEnabled
                checked: page.controller.quietHoursEnabled
                onToggled: page.controller.quietHoursEnabled = checked
            }
        }
        Divider { visible: page.controller.quietHoursEnabled }
        RowLayout {
            objectName: "settings.quietHours.range"
            visible: page.controller.quietHoursEnabled
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                RowTitle { title: "From" }
                Item { Layout.fillWidth: true }
                TimeOfDayField {
                    objectName: "settings.quietHours.from"
                    label: "From"
                    minutes: page.controller.quietHoursStartMinutes
                    onPicked: m => page.controller.quietHoursStartMinutes = m
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                RowTitle { title: "Until" }
                Item { Layout.fillWidth: true }
                TimeOfDayField {
                    objectName: "settings.quietHours.until"
                    label: "Until"
                    minutes: page.controller.quietHoursEndMinutes
                    onPicked: m => page.controller.quietHoursEndMinutes = m
                }
            }
        }
        Divider {}
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            RowTitle { title: "Briefing time" }
            Item { Layout.fillWidth: true }
            TimeOfDayField {
                objectName: "settings.briefing.time"
                label: "Briefing time"
                enabled: page.controller.notificationsEnabled
                         && page.controller.morningBriefingEnabled
                minutes: page.controller.morningBriefingMinutes
                onPicked: m => page.controller.morningBriefingMinutes = m
            }
        }
        Divider {}
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 12
            RowTitle {
                Layout.fillWidth: true
                title: "Weekly review"
                description: "Available for 48 hours after this time"
            }
            AppDropdown {
                objectName: "settings.weeklyReview.weekday"
                Accessible.name: "Weekly review day, " + (selectedOption !== null ? selectedOption.label : "")
                Layout.preferredWidth: 120
                // Weekdays 1 (Monday) to 7.
                options: page.controller.weekdayNames.map((label, index) => ({ value: index + 1, label: label }))
                selection: page.controller.weeklyReviewWeekday
                onActivated: value => page.controller.weeklyReviewWeekday = value
            }
            TimeOfDayField {
                objectName: "settings.weeklyReview.time"
                label: "Weekly review time"
                minutes: page.controller.weeklyReviewMinutes
                onPicked: m => page.controller.weeklyReviewMinutes = m
            }
        }
    }
}
