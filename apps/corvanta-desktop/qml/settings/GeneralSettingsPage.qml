// The general page: the header, then General (appearance, text size), Startup (login item,
// palette hot key), Calendar (week start), Notifications, Privacy, the signatures card, in a
// column at most 600 wide at the leading edge. Shown anew, it reads the login item again.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Settings

Rectangle {
    id: page
    objectName: "settings.general"
    required property SettingsController controller
    property SettingsPages pages: null
    color: Theme.appBackground

    function pref(key) {
        page.controller.prefs.revision;
        return page.controller.pref(key);
    }

    Component.onCompleted: controller.shown()

    Flickable {
        id: scroller
        objectName: "settings.general.scroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        Column {
            id: column
            x: 16
            y: 16
            width: Math.max(0, Math.min(600, scroller.width - 32))
            spacing: 20

            Column {
                width: column.width
                spacing: 8
                bottomPadding: 8
                Row {
                    spacing: 8
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Theme.title2
                        height: Theme.title2
                        name: "gearshape"
                        color: Theme.textPrimary
                    }
                    Text {
                        text: "Settings"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.title2
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                }
                Text {
                    width: parent.width
                    text: "Configure your application preferences"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textSecondary
                }
            }

            SettingsSection {
                width: column.width
                bottomPadding: 8
                title: "General"
                SettingsCard {
                    width: parent.width
                    // Appearance.
                    Item {
                        width: parent.width
                        implicitHeight: appearanceRow.implicitHeight + 24
                        RowLayout {
                            id: appearanceRow
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 12
                            SettingsLabelBlock {
                                Layout.fillWidth: true
                                title: "Appearance"
                                description: "Choose a light, dark, or system-matched appearance"
                            }
                            Row {
                                objectName: "settings.appearance"
                                Layout.preferredWidth: 180
                                Repeater {
                                    model: [{ value: "light", label: "Light" },
                                            { value: "dark", label: "Dark" },
                                            { value: "auto", label: "Auto" }]
                                    delegate: Rectangle {
                                        id: segment
                                        required property var modelData
                                        required property int index
                                        readonly property bool selected: page.controller.appearance === modelData.value
                                        objectName: "settings.appearance." + modelData.value
                                        Accessible.role: Accessible.RadioButton
                                        Accessible.name: modelData.label
                                        Accessible.checkable: true
                                        Accessible.checked: selected
                                        Accessible.onPressAction: page.controller.appearance = segment.modelData.value
                                        width: 60
                                        height: segmentLabel.implicitHeight + 10
                                        radius: 6
                                        color: selected ? Theme.accent : Theme.subtleFill
                                        border.width: 1
                                        border.color: selected ? Theme.accent : Theme.fieldBorder
                                        Text {
                                            id: segmentLabel
                                            anchors.centerIn: parent
                                            text: segment.modelData.label
                                            textFormat: Text.PlainText
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.caption
                                            font.weight: segment.selected ? Font.DemiBold : Font.Normal
                                            color: segment.selected ? "white" : Theme.textPrimary
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            onClicked: page.controller.appearance = segment.modelData.value
                                        }
                                    }
                                }
                            }
                        }
                    }
                    SettingsDivider {}
                    // Text size.
                    Column {
                        width: parent.width
                        padding: 12
                        spacing: 8
                        RowLayout {
                            width: parent.width - 24
                            Text {
                                Layout.fillWidth: true
                                text: "Text Size"
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.footnote
                                font.weight: Font.Medium
                                color: Theme.textPrimary
                            }
                            Text {
                                objectName: "settings.textSize.percent"
                                Layout.preferredWidth: 48
                                horizontalAlignment: Text.AlignRight
                                text: page.controller.textSizePercent
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.footnote
                                font.weight: Font.Medium
                                color: Theme.textPrimary
                            }
                        }
                        RowLayout {
                            width: parent.width - 24
                            spacing: 8
                            Text {
                                text: "A"
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textSecondary
                                Accessible.ignored: true
                            }
                            Slider {
                                id: textSlider
                                objectName: "settings.textSize.slider"
                                Accessible.name: "Text size"
                                Layout.fillWidth: true
                                from: 0.8
                                to: 1.3
                                stepSize: 0.1
                                snapMode: Slider.SnapAlways
                                value: page.controller.textSizeMultiplier
                                onMoved: {
                                    page.controller.setTextSize(value);
                                    value = Qt.binding(function () { return page.controller.textSizeMultiplier; });
                                }
                            }
                            Text {
                                text: "A"
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.body
                                font.weight: Font.DemiBold
                                color: Theme.textSecondary
                                Accessible.ignored: true
                            }
                            Button {
                                Accessible.onPressAction: if (enabled) clicked()
                                id: resetText
                                objectName: "settings.textSize.reset"
                                Accessible.name: "Reset"
                                enabled: page.controller.textSizeResetEnabled
                                onClicked: page.controller.resetTextSize()
                                contentItem: Text {
                                    text: "Reset"
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption
                                    font.weight: Font.Medium
                                    color: Theme.textPrimary
                                    opacity: resetText.enabled ? 1 : 0.4
                                }
                                background: Rectangle {
                                    radius: 6
                                    color: Theme.subtleFill
                                    border.width: 1
                                    border.color: Theme.fieldBorder
                                    opacity: resetText.enabled ? 1 : 0.5
                                }
                            }
                        }
                        Text {
                            width: parent.width - 24
                            text: "Adjust the text size throughout the application to make it easier to read."
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            color: Theme.textSecondary
                        }
                    }
                }
            }

            SettingsSection {
                width: column.width
                bottomPadding: 8
                title: "Startup"
                SettingsCard {
                    width: parent.width
                    SettingsSwitchRow {
                        objectName: "settings.launchAtLogin"
                        title: "Open Corvanta at login"
                        description: "Corvanta starts when you log in and stays available in the tray so background sync, magic search, and notifications keep working."
                        note: page.controller.launchAtLoginNeedsApproval
                              ? "Approval pending — confirm Corvanta in the desktop's startup applications." : ""
                        on: page.controller.launchAtLogin
                        onTurned: function (value) { page.controller.setLaunchAtLogin(value); }
                    }
                    SettingsDivider {}
                    HotkeySettingsBlock {
                        controller: page.controller
                    }
                }
            }

            SettingsSection {
                width: column.width
                bottomPadding: 8
                title: "Calendar"
                SettingsCard {
                    width: parent.width
                    SettingsPickerRow {
                        objectName: "settings.weekStart"
                        title: "Week starts on"
                        description: "The first day of the week in the calendar's month and week views"
                        pickerWidth: 160
                        options: [{ value: 0, label: "System Default" }, { value: 1, label: "Sunday" },
                                  { value: 2, label: "Monday" }, { value: 7, label: "Saturday" }]
                        value: page.pref("calendar.weekStart")
                        placeholder: "System Default"
                        onPicked: function (value) { page.controller.setWeekStart(value); }
                    }
                }
            }

            Column {
                width: column.width
                spacing: 20

                NotificationSettingsSection {
                    width: parent.width
                    bottomPadding: 8
                    controller: page.controller
                    pages: page.pages
                }

                SettingsSection {
                    objectName: "settings.privacy"
                    width: parent.width
                    bottomPadding: 8
                    title: "Privacy"
                    SettingsCard {
                        id: privacyCard
                        width: parent.width
                        BiometricLockSettingRow {
                            objectName: "settings.appLockRow"
                            setting: page.pages ? page.pages.appLock : null
                            available: page.controller.appLockAvailable
                        }
                        SettingsSwitchRow {
                            objectName: "settings.alwaysLoadRemoteImages"
                            title: "Always load remote images"
                            description: "Remote images and tracking pixels in messages are blocked by default. Turn this on to always load them automatically."
                            on: page.pref("alwaysLoadRemoteImages")
                            onTurned: function (value) { page.controller.setPref("alwaysLoadRemoteImages", value); }
                        }
                        SettingsDivider { leadingOnly: true }
                        SettingsSwitchRow {
                            objectName: "settings.autoSuggestIntegrations"
                            title: "Suggest integrations from my messages"
                            description: "Matching runs on this computer. Corvanta sends only an integration identifier and anonymous match evidence — never message content."
                            on: page.pref("connect.autoSuggest.enabled")
                            onTurned: function (value) { page.controller.setAutoSuggestIntegrations(value); }
                        }
                        SettingsDivider { leadingOnly: true }
                        SettingsSwitchRow {
                            objectName: "settings.desktopSearch"
                            title: "Find tasks & events in desktop search"
                            description: "Make your tasks, events, and reminders searchable in the desktop's search. Only their titles leave the app — notes, attendees, and other details never do."
                            on: page.pref("spotlight.indexing.enabled")
                            onTurned: function (value) { page.controller.setDesktopSearchIndexing(value); }
                        }
                    }
                }

                // The signatures card of the compose area (module "Corvanta.Compose.Signatures").
                HostedSettingsPage {
                    objectName: "settings.signatures"
                    width: parent.width
                    fills: false
                    title: "Signatures"
                    url: "qrc:/qt/qml/Corvanta/Compose/Signatures/SignaturesSection.qml"
                    ready: page.pages !== null && page.pages.signatures !== null
                    properties: ({ controller: page.pages ? page.pages.signatures : null })
                }
            }
        }
    }
}
