/*
 * Reads and writes the preference straight through QSettings with no cached copy, so the old value
 * has to be read before the new one is stored to tell whether to emit the change.
 */
#include "calendar/screen/week_start_setting.hpp"

#include <QSettings>

namespace corvanta::desktop {

WeekStartSetting& WeekStartSetting::shared() {
    static WeekStartSetting setting;
    return setting;
}

WeekStartPreference WeekStartSetting::preference() const {
    return storedWeekStart(QSettings());
}

void WeekStartSetting::set(WeekStartPreference preference) {
    const WeekStartPreference before = this->preference();
    QSettings().setValue(QString::fromLatin1(kWeekStartKey), static_cast<int>(preference));
    if (preference != before) {
        emit changed(preference);
    }
}

}  // namespace corvanta::desktop

#include "moc_week_start_setting.cpp"
