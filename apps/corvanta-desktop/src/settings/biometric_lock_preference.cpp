/*
 * Wraps one boolean preference in a load and a store function that go to the preferences on each
 * call and cache nothing.
 */
#include "settings/biometric_lock_preference.hpp"

#include "settings/prefs.hpp"

namespace corvanta::desktop {

BiometricLockPreference biometricLockPreference(Prefs& prefs) {
    // Captured by value, because this local is gone when the functions run.
    const QString key = QLatin1String(pref::kBiometricAppLock);
    return {
        .load = [&prefs, key] { return prefs.boolValue(key); },
        .store =
            [&prefs, key](bool on) {
                if (prefs.boolValue(key) != on) {
                    (void)prefs.setValue(key, on);
                }
            },
    };
}

}  // namespace corvanta::desktop
