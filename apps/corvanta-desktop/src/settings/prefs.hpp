#pragma once

// The local preferences of the settings window: one table of every key with its type and
// default, read and written through the user settings (`QSettings`). A reader applies the
// table's default to an absent key or to a stored value that does not read as the key's type;
// the default itself is never written. GUI thread.

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta::desktop {

enum class PrefType { boolean, integer, real, text };

struct PrefSpec {
    const char* key;
    PrefType type;
    QVariant defaultValue;
};

class Prefs : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // Raised after every write; QML bindings that read a value through a function also read
    // this, so they are redrawn when any key changes.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
  public:
    // The settings file the values live in; by default the application's user settings.
    using SettingsFactory = std::function<std::unique_ptr<QSettings>()>;

    explicit Prefs(SettingsFactory settings = {}, QObject* parent = nullptr);
    ~Prefs() override;

    // The application's instance over the user settings.
    static Prefs& shared();

    // Every key, in the order the settings declare them.
    static const QList<PrefSpec>& table();
    static std::optional<PrefSpec> spec(const QString& key);

    // The stored value converted to the key's type, or the key's default when it is absent or
    // does not convert ("textSizeMultiplier" also treats a stored 0 as absent). An invalid
    // QVariant for a key the table does not hold.
    Q_INVOKABLE QVariant value(const QString& key) const;
    [[nodiscard]] bool boolValue(const QString& key) const { return value(key).toBool(); }
    [[nodiscard]] int intValue(const QString& key) const { return value(key).toInt(); }
    [[nodiscard]] double realValue(const QString& key) const { return value(key).toDouble(); }
    [[nodiscard]] QString textValue(const QString& key) const { return value(key).toString(); }

    // True when the key is stored (whatever its value).
    Q_INVOKABLE bool contains(const QString& key) const;
    // Writes the key at once, converted to its type, and announces it; false (nothing written)
    // for a key the table does not hold or a value that does not convert.
    Q_INVOKABLE bool setValue(const QString& key, const QVariant& value);
    // Removes the key, so that its default applies again.
    Q_INVOKABLE void remove(const QString& key);

    [[nodiscard]] int revision() const { return revision_; }

  signals:
    void changed(const QString& key);
    void revisionChanged();

  private:
    [[nodiscard]] std::unique_ptr<QSettings> open() const;
    void announce(const QString& key);

    SettingsFactory settings_;
    int revision_ = 0;
};

// The key names, for callers in C++.
namespace pref {
inline constexpr auto kNotificationsEnabled = "notificationsEnabled";
inline constexpr auto kMorningBriefingEnabled = "morningBriefingEnabled";
inline constexpr auto kMorningBriefingMinutes = "morningBriefingMinutesFromMidnight";
inline constexpr auto kWeeklyReviewWeekday = "weeklyReviewWeekday";
inline constexpr auto kWeeklyReviewMinutes = "weeklyReviewMinutesFromMidnight";
inline constexpr auto kQuietHoursEnabled = "notificationQuietHoursEnabled";
inline constexpr auto kQuietHoursStartMinutes = "notificationQuietHoursStartMinutes";
inline constexpr auto kQuietHoursEndMinutes = "notificationQuietHoursEndMinutes";
inline constexpr auto kSoundEnabled = "soundEnabled";
inline constexpr auto kRichNotificationAttachments = "richNotificationAttachmentsEnabled";
inline constexpr auto kAlwaysLoadRemoteImages = "alwaysLoadRemoteImages";
inline constexpr auto kAutoSuggestIntegrations = "connect.autoSuggest.enabled";
inline constexpr auto kDesktopSearchIndexing = "spotlight.indexing.enabled";
inline constexpr auto kMeetingRemindersEnabled = "meetingRemindersEnabled";
inline constexpr auto kMeetingReminderLeadMinutes = "meetingReminderLeadMinutes";
inline constexpr auto kJoinReminderEnabled = "joinReminderEnabled";
inline constexpr auto kAllDayReminderEnabled = "allDayReminderEnabled";
inline constexpr auto kAllDayReminderHour = "allDayReminderHourOfDay";
inline constexpr auto kAppearance = "appearance";
inline constexpr auto kWeekStart = "calendar.weekStart";
inline constexpr auto kGlobalHotkeyEnabled = "globalHotkeyEnabled";
inline constexpr auto kBiometricAppLock = "biometricAppLockEnabled";
inline constexpr auto kTextSizeMultiplier = "textSizeMultiplier";
inline constexpr auto kGlobalHotkeyKeyCode = "globalHotkeyKeyCode";
inline constexpr auto kGlobalHotkeyModifiers = "globalHotkeyModifiers";
}  // namespace pref

}  // namespace corvanta::desktop
