/*
 * Reads and writes typed preferences through a fixed table of keys. A read looks the key up, opens
 * the settings, converts the stored value and falls back to the table's default; a write converts
 * first and stores only what fits the type. Both directions share converted(), so a value accepted
 * by setValue has the type a later read expects. Writes and removals end in announce, which tells
 * listeners.
 */
#include "settings/prefs.hpp"

#include <cmath>

#include "system/hotkey/hotkey_chord.hpp"

namespace corvanta::desktop {

namespace {

// Each default must already have the C++ type its PrefType stands for, because value() returns it
// without conversion. Minutes count from midnight: 510 is 8 * 60 + 30, so 8:30. The hot-key
// defaults come from defaultHotkeyChord() and so follow it.
QList<PrefSpec> makeTable() {
    const HotkeyChord chord = defaultHotkeyChord();
    using T = PrefType;
    return {
        {pref::kNotificationsEnabled, T::boolean, true},
        {pref::kMorningBriefingEnabled, T::boolean, true},
        {pref::kMorningBriefingMinutes, T::integer, 510},
        {pref::kWeeklyReviewWeekday, T::integer, 1},
        {pref::kWeeklyReviewMinutes, T::integer, 480},
        {pref::kQuietHoursEnabled, T::boolean, false},
        {pref::kQuietHoursStartMinutes, T::integer, 1320},
        {pref::kQuietHoursEndMinutes, T::integer, 420},
        {pref::kSoundEnabled, T::boolean, true},
        {pref::kRichNotificationAttachments, T::boolean, true},
        {pref::kAlwaysLoadRemoteImages, T::boolean, false},
        {pref::kAutoSuggestIntegrations, T::boolean, true},
        {pref::kDesktopSearchIndexing, T::boolean, false},
        {pref::kMeetingRemindersEnabled, T::boolean, true},
        {pref::kMeetingReminderLeadMinutes, T::integer, 15},
        {pref::kJoinReminderEnabled, T::boolean, true},
        {pref::kAllDayReminderEnabled, T::boolean, true},
        {pref::kAllDayReminderHour, T::integer, 9},
        {pref::kAppearance, T::text, QStringLiteral("auto")},
        {pref::kWeekStart, T::integer, 0},
        {pref::kGlobalHotkeyEnabled, T::boolean, true},
        {pref::kBiometricAppLock, T::boolean, false},
        {pref::kTextSizeMultiplier, T::real, 1.0},
        {pref::kGlobalHotkeyKeyCode, T::integer, static_cast<int>(chord.key)},
        {pref::kGlobalHotkeyModifiers, T::integer, static_cast<int>(chord.modifiers)},
    };
}

// A stored value as the key's type. Settings files hand values back as text ("true", "15"),
// so text is parsed here; anything else that does not read as the type is none.
std::optional<QVariant> converted(const QVariant& stored, PrefType type) {
    // QSettings returns an invalid QVariant for an absent key, which ends here as "no value".
    if (!stored.isValid()) {
        return std::nullopt;
    }
    const QString text = stored.toString().trimmed();
    switch (type) {
        case PrefType::boolean:
            if (stored.typeId() == QMetaType::Bool) {
                return stored.toBool();
            }
            if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                text == QLatin1String("1")) {
                return true;
            }
            if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
                text == QLatin1String("0")) {
                return false;
            }
            return std::nullopt;
        case PrefType::integer: {
            if (stored.typeId() == QMetaType::Bool) {
                return std::nullopt;
            }
            bool ok = false;
            const int number = text.toInt(&ok);
            if (ok) {
                return number;
            }
            // A whole number written as a double (a QML number) still reads.
            const double real = text.toDouble(&ok);
            // "15.0" fails toInt but equals 15 after the round trip and gives 15; "15.5" becomes
            // 15, differs and is refused instead of being rounded.
            if (ok && real == static_cast<double>(static_cast<int>(real))) {
                return static_cast<int>(real);
            }
            return std::nullopt;
        }
        case PrefType::real: {
            if (stored.typeId() == QMetaType::Bool) {
                return std::nullopt;
            }
            bool ok = false;
            const double number = text.toDouble(&ok);
            if (!ok || !std::isfinite(number)) {
                return std::nullopt;
            }
            return number;
        }
        case PrefType::text:
            if (!stored.canConvert<QString>()) {
                return std::nullopt;
            }
            // Taken from the stored value and not from the trimmed copy, so spaces around a text
            // are kept.
            return stored.toString();
    }
    return std::nullopt;
}

}  // namespace

Prefs::Prefs(SettingsFactory settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {}

Prefs::~Prefs() = default;

// Never deleted, so the instance is still there for code that runs during the program's exit.
Prefs& Prefs::shared() {
    static auto* instance = new Prefs();
    return *instance;
}

const QList<PrefSpec>& Prefs::table() {
    static const QList<PrefSpec> table = makeTable();
    return table;
}

// Scans the table and returns a copy; a key that is not in the table gives nullopt, which callers
// use to reject it.
std::optional<PrefSpec> Prefs::spec(const QString& key) {
    for (const PrefSpec& spec : table()) {
        if (key == QLatin1String(spec.key)) {
            return spec;
        }
    }
    return std::nullopt;
}

// Makes a new QSettings for each access. Instances on the same file within a process share their
// data, so a value written through one is seen by the next at once.
std::unique_ptr<QSettings> Prefs::open() const {
    return settings_ ? settings_() : std::make_unique<QSettings>();
}

QVariant Prefs::value(const QString& key) const {
    const std::optional<PrefSpec> found = spec(key);
    if (!found) {
        return {};
    }
    const auto settings = open();
    const std::optional<QVariant> stored = converted(settings->value(key), found->type);
    if (!stored) {
        return found->defaultValue;
    }
    if (key == QLatin1String(pref::kTextSizeMultiplier) && stored->toDouble() == 0.0) {
        return found->defaultValue;
    }
    return *stored;
}

// Asks the file and not the table, so it is true even for a stored value that value() would
// replace with the default.
bool Prefs::contains(const QString& key) const {
    return open()->contains(key);
}

bool Prefs::setValue(const QString& key, const QVariant& value) {
    const std::optional<PrefSpec> found = spec(key);
    if (!found) {
        return false;
    }
    const std::optional<QVariant> typed = converted(value, found->type);
    if (!typed) {
        return false;
    }
    // The converted value is stored, so "15" for an integer key goes in as 15. It is written
    // before the announcement, so that a slot reading the key gets the new value.
    open()->setValue(key, *typed);
    announce(key);
    return true;
}

// Does not consult the table, and announces even when the key was not stored.
void Prefs::remove(const QString& key) {
    open()->remove(key);
    announce(key);
}

void Prefs::announce(const QString& key) {
    // Raised before either signal, so slots of both see the new number.
    ++revision_;
    emit changed(key);
    emit revisionChanged();
}

}  // namespace corvanta::desktop

#include "moc_prefs.cpp"
