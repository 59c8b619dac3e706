#pragma once

// The briefing, quiet-hours and weekly-review rows of the notification settings. Each row edits
// a local preference; the weekly review's weekday and time also live as synced preferences of
// the namespace "weekly_review", read each time the rows are shown and written when the user
// changes them (never when they are only shown).

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

#include "corvanta/synced_pref_records.hpp"
#include "settings/cards/preference_store.hpp"
#include "settings/settings_page_controller.hpp"

namespace corvanta::desktop {

namespace briefing_keys {
inline const QString notificationsEnabled = QStringLiteral("notificationsEnabled");
inline const QString morningBriefingEnabled = QStringLiteral("morningBriefingEnabled");
inline const QString morningBriefingMinutes = QStringLiteral("morningBriefingMinutesFromMidnight");
inline const QString quietHoursEnabled = QStringLiteral("notificationQuietHoursEnabled");
inline const QString quietHoursStart = QStringLiteral("notificationQuietHoursStartMinutes");
inline const QString quietHoursEnd = QStringLiteral("notificationQuietHoursEndMinutes");
inline const QString weeklyReviewWeekday = QStringLiteral("weeklyReviewWeekday");
inline const QString weeklyReviewMinutes = QStringLiteral("weeklyReviewMinutesFromMidnight");
inline const QString syncedNamespace = QStringLiteral("weekly_review");
inline const QString syncedWeekday = QStringLiteral("weekday");
inline const QString syncedMinute = QStringLiteral("minute");
}  // namespace briefing_keys

// A synced value as a whole number: double quotes stripped from both ends, then an optional
// sign and decimal digits only, within 64 bits. None otherwise.
[[nodiscard]] std::optional<qint64> parseSyncedInteger(const QString& value);

// What the synced records set: the weekday (1...7) and the minutes (0...1439), clamped, from the
// active records in order (a later record of a key wins); unreadable values and other keys are
// skipped.
struct SyncedWeeklyReview {
    std::optional<int> weekday;
    std::optional<int> minutes;
};
[[nodiscard]] SyncedWeeklyReview readSyncedWeeklyReview(
    const QList<corvanta_core::SyncedPref>& records);

struct BriefingSettingsServices {
    // The namespace's records of every status; an empty list without an open account.
    std::function<QFuture<QList<corvanta_core::SyncedPref>>(const QString& nameSpace)> query;
    // Writes one record (the data manager stamps it and logs a failure).
    std::function<QFuture<void>(const QString& nameSpace, const QString& key, const QString& value)>
        save;
    // Asks the assist deck to rebuild (it carries the weekly-review card).
    std::function<void()> refreshAssistDeck;
};

class BriefingSettingsController : public corvanta::desktop::SettingsPageController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's settings area makes it")
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY valuesChanged)
    Q_PROPERTY(bool morningBriefingEnabled READ morningBriefingEnabled WRITE
                   setMorningBriefingEnabled NOTIFY valuesChanged)
    Q_PROPERTY(int morningBriefingMinutes READ morningBriefingMinutes WRITE
                   setMorningBriefingMinutes NOTIFY valuesChanged)
    Q_PROPERTY(bool quietHoursEnabled READ quietHoursEnabled WRITE setQuietHoursEnabled NOTIFY
                   valuesChanged)
    Q_PROPERTY(int quietHoursStartMinutes READ quietHoursStartMinutes WRITE
                   setQuietHoursStartMinutes NOTIFY valuesChanged)
    Q_PROPERTY(int quietHoursEndMinutes READ quietHoursEndMinutes WRITE setQuietHoursEndMinutes
                   NOTIFY valuesChanged)
    Q_PROPERTY(int weeklyReviewWeekday READ weeklyReviewWeekday WRITE setWeeklyReviewWeekday NOTIFY
                   valuesChanged)
    Q_PROPERTY(int weeklyReviewMinutes READ weeklyReviewMinutes WRITE setWeeklyReviewMinutes NOTIFY
                   valuesChanged)
    // Monday first, Sunday last, in the user's language; entry n stands for n + 1.
    Q_PROPERTY(QStringList weekdayNames READ weekdayNames CONSTANT)

  public:
    BriefingSettingsController(PreferenceStore& prefs, BriefingSettingsServices services,
                               QObject* parent = nullptr);

    [[nodiscard]] bool notificationsEnabled() const;
    [[nodiscard]] bool morningBriefingEnabled() const;
    [[nodiscard]] int morningBriefingMinutes() const;
    [[nodiscard]] bool quietHoursEnabled() const;
    [[nodiscard]] int quietHoursStartMinutes() const;
    [[nodiscard]] int quietHoursEndMinutes() const;
    [[nodiscard]] int weeklyReviewWeekday() const;
    [[nodiscard]] int weeklyReviewMinutes() const;
    [[nodiscard]] static QStringList weekdayNames();

    // The user's edits: each writes its key when the value differs; the weekly review's two
    // also save their synced record (one write per key at a time, the latest value last).
    void setMorningBriefingEnabled(bool on);
    void setMorningBriefingMinutes(int minutes);
    void setQuietHoursEnabled(bool on);
    void setQuietHoursStartMinutes(int minutes);
    void setQuietHoursEndMinutes(int minutes);
    void setWeeklyReviewWeekday(int weekday);
    void setWeeklyReviewMinutes(int minutes);

    // The rows are shown: reads the synced schedule and takes it into the local values (a key
    // the user changes meanwhile keeps the user's value). Nothing is written back.
    Q_INVOKABLE void appear();
    // The rows left the screen: a running read is dropped.
    Q_INVOKABLE void disappear();
    // "08:30" in the user's locale.
    Q_INVOKABLE static QString timeText(int minutes);

    // Synced writes running or waiting.
    [[nodiscard]] int pendingSyncedSaves() const;

  signals:
    void valuesChanged();

  private:
    struct KeySave {
        bool running = false;
        std::optional<int> next;
    };
    void setInt(const QString& key, int value, int fallback);
    void setBool(const QString& key, bool value, bool fallback);
    void saveSynced(const QString& syncedKey, int value);
    void startSave(const QString& syncedKey, int value);
    void takeOver(const QString& key, int value, int fallback);

    PreferenceStore& prefs_;
    BriefingSettingsServices services_;
    std::map<QString, KeySave> saves_;
    // Keys the user changed since the last appear().
    QSet<QString> editedSinceAppear_;
    int loadGeneration_ = 0;
};

}  // namespace corvanta::desktop
