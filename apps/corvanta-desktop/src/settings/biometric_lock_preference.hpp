#pragma once

// The app-lock switch's setting ("biometricAppLockEnabled") through the preferences, for the
// app lock's `BiometricLockSetting`: read with the table's default (false), written only when
// the value changes. A cancelled or failed confirmation hands back the value of before, so it
// stores nothing and announces nothing; turning the switch off stores false at once.

#include <functional>

namespace corvanta::desktop {

class Prefs;

struct BiometricLockPreference {
    std::function<bool()> load;
    std::function<void(bool)> store;
};

// `prefs` must outlive the functions.
[[nodiscard]] BiometricLockPreference biometricLockPreference(Prefs& prefs);

}  // namespace corvanta::desktop
