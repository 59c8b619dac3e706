// The privacy card's app-lock switch, first in the card with its own leading-inset divider.
// Drawn only while the app lock can be used (`available`) and its setting is given; otherwise
// it takes no space. Turning it on asks to authenticate first; the switch waits, disabled,
// until the answer, and a failure's text shows below in red.
import QtQuick
import Corvanta.Ui
import Corvanta.Settings

Column {
    id: row
    // The app lock's `BiometricLockSetting`: enabled, confirmError, isConfirming, methodName,
    // setEnabled(bool).
    property BiometricLockSetting setting: null
    property bool available: false
    readonly property bool shown: available && setting !== null
    width: parent ? parent.width : 0
    visible: shown

    SettingsSwitchRow {
        objectName: "settings.appLock"
        enabled: row.shown && !row.setting.isConfirming
        // Read when the row is shown, after availability answered (the name follows it).
        title: row.shown ? "Require " + row.setting.methodName + " to unlock Corvanta" : ""
        description: "When Corvanta opens, is hidden, or your screen locks, it stays covered until you authenticate. This is a privacy screen — your data never leaves this computer."
        note: row.shown ? row.setting.confirmError : ""
        noteColor: Theme.danger
        on: row.shown && row.setting.enabled
        onTurned: function (value) { row.setting.setEnabled(value); }
    }
    SettingsDivider { leadingOnly: true }
}
