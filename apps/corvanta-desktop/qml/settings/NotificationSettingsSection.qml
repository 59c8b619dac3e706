// The "Notifications" section of the general page: the silenced-alerts banner while the
// notification service shows nothing of ours, then the card of notification, reminder and
// all-day rows and, last, the briefing, quiet-hours and weekly-review rows. Rows that depend
// on notifications are dimmed while they are off; their stored values stay.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Settings

SettingsSection {
    id: section
    objectName: "settings.notifications"
    required property SettingsController controller
    property SettingsPages pages: null
    title: "Notifications"

    function pref(key) {
        section.controller.prefs.revision;
        return section.controller.pref(key);
    }
    readonly property bool notificationsOn: pref("notificationsEnabled")

    Rectangle {
        objectName: "settings.notifications.banner"
        visible: section.controller.alertsSilenced
        width: section.width
        height: visible ? bannerRow.implicitHeight + 24 : 0
        radius: 10
        color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.1)
        RowLayout {
            id: bannerRow
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                width: Theme.footnote + 2
                height: width
                name: "exclamationmark.triangle.fill"
                color: Theme.warning
            }
            Column {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    text: "Notifications are silenced"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    width: parent.width
                    text: "The desktop's notification service is not showing Corvanta's alerts — no banner or sound. Check that a notification service is running and that Corvanta is allowed in the desktop's notification settings."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "settings.notifications.openSettings"
                    visible: section.controller.canOpenNotificationSettings
                    topPadding: 2
                    text: "Open System Settings"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: Theme.accent
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: section.controller.openNotificationSettings()
                    }
                }
            }
        }
    }

    SettingsCard {
        width: section.width
        SettingsSwitchRow {
            objectName: "settings.notificationsEnabled"
            title: "Enable Notifications"
            description: "Receive notifications for new messages and activities"
            on: section.notificationsOn
            onTurned: function (value) { section.controller.setPref("notificationsEnabled", value); }
        }
        SettingsDivider {}
        SettingsSwitchRow {
            objectName: "settings.soundEnabled"
            enabled: section.notificationsOn
            title: "Sound Effects"
            description: "Play sounds for notifications and actions"
            on: section.pref("soundEnabled")
            onTurned: function (value) { section.controller.setPref("soundEnabled", value); }
        }
        SettingsDivider {}
        SettingsSwitchRow {
            objectName: "settings.richNotificationAttachmentsEnabled"
            enabled: section.notificationsOn
            title: "Rich notification previews"
            description: "Show bundled provider marks and map previews for event locations. Corvanta never downloads sender avatars."
            on: section.pref("richNotificationAttachmentsEnabled")
            onTurned: function (value) {
                section.controller.setPref("richNotificationAttachmentsEnabled", value);
            }
        }
        SettingsDivider {}
        SettingsSwitchRow {
            objectName: "settings.meetingRemindersEnabled"
            enabled: section.notificationsOn
            title: "Meeting reminders"
            description: "One Corvanta-native alert per upcoming meeting, with click-to-join when the event has a Zoom / Meet / Teams URL."
            on: section.pref("meetingRemindersEnabled")
            onTurned: function (value) {
                section.controller.setPref("meetingRemindersEnabled", value);
            }
        }
        SettingsDivider {}
        SettingsPickerRow {
            objectName: "settings.meetingReminderLeadMinutes"
            enabled: section.notificationsOn && section.pref("meetingRemindersEnabled")
            title: "Meeting reminder time"
            description: "How long before meetings to remind you"
            pickerWidth: 120
            options: [{ value: 1, label: "1 min" }, { value: 5, label: "5 min" },
                      { value: 10, label: "10 min" }, { value: 15, label: "15 min" },
                      { value: 30, label: "30 min" }, { value: 60, label: "1 hour" }]
            value: section.pref("meetingReminderLeadMinutes")
            placeholder: value + " min"
            onPicked: function (value) {
                section.controller.setPref("meetingReminderLeadMinutes", value);
            }
        }
        SettingsDivider {}
        SettingsSwitchRow {
            objectName: "settings.joinReminderEnabled"
            enabled: section.notificationsOn
            title: "Always show 2-minute join reminder"
            description: "Surface a click-to-join banner two minutes before it starts — even if general reminders are off."
            on: section.pref("joinReminderEnabled")
            onTurned: function (value) { section.controller.setPref("joinReminderEnabled", value); }
        }
        SettingsDivider {}
        SettingsSwitchRow {
            objectName: "settings.allDayReminderEnabled"
            enabled: section.notificationsOn
            title: "Remind me about all-day events"
            description: "A single morning-of alert fires on the day of each all-day event."
            on: section.pref("allDayReminderEnabled")
            onTurned: function (value) {
                section.controller.setPref("allDayReminderEnabled", value);
            }
        }
        SettingsDivider {}
        SettingsPickerRow {
            objectName: "settings.allDayReminderHourOfDay"
            enabled: section.notificationsOn && section.pref("allDayReminderEnabled")
            title: "All-day notification time"
            description: "What time of morning to receive the alert"
            pickerWidth: 120
            options: [{ value: 7, label: "7 AM" }, { value: 8, label: "8 AM" },
                      { value: 9, label: "9 AM" }, { value: 10, label: "10 AM" },
                      { value: 12, label: "Noon" }]
            value: section.pref("allDayReminderHourOfDay")
            placeholder: value + ":00"
            onPicked: function (value) {
                section.controller.setPref("allDayReminderHourOfDay", value);
            }
        }
        SettingsDivider {}
        // The briefing, quiet-hours and weekly-review rows (module "Corvanta.SettingsCards").
        HostedSettingsPage {
            objectName: "settings.briefing"
            width: parent.width
            fills: false
            title: "Briefing, quiet hours and weekly review"
            url: "qrc:/qt/qml/Corvanta/SettingsCards/BriefingSettingsPage.qml"
            ready: section.pages !== null && section.pages.briefing !== null
            properties: ({ controller: section.pages ? section.pages.briefing : null })
        }
    }
}
