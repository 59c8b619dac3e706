/*
 * Keeps the briefing, quiet hours and weekly review settings in the local PreferenceStore and
 * shares the weekly review's day and time through the synced preferences. A setter clamps its
 * value, writes it locally if it changed and, for the two weekly review keys, queues a synced
 * write. In the other direction appear() queries the synced records and takes them over locally,
 * except for keys edited since then. editedSinceAppear_ and loadGeneration_ decide whether a
 * loaded value may still be applied; saves_ keeps the writes of one key in order.
 */
#include "settings/cards/briefing_settings.hpp"

#include <QLocale>
#include <QTime>
#include <algorithm>
#include <limits>

#include "data/deliver_when_done.hpp"
#include "models/display/time_of_day.hpp"

namespace corvanta::desktop {

namespace {

constexpr int kMinutesPerDay = 1440;

// Takes 64 bits so that a huge synced number is clamped before it is narrowed to int: 5000 becomes
// 1439, the last minute of the day, and -5 becomes 0.
int clampMinutes(qint64 v) {
    return static_cast<int>(std::clamp<qint64>(v, 0, kMinutesPerDay - 1));
}

int clampWeekday(qint64 v) {
    return static_cast<int>(std::clamp<qint64>(v, 1, 7));
}

}  // namespace

// Accepts decimal digits with an optional sign, after dropping any quotes at either end: "\"480\""
// gives 480. An empty value, a lone sign, a blank or a decimal point gives none.
std::optional<qint64> parseSyncedInteger(const QString& value) {
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && value.at(begin) == u'"') {
        ++begin;
    }
    while (end > begin && value.at(end - 1) == u'"') {
        --end;
    }
    const QStringView text = QStringView(value).mid(begin, end - begin);
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulated as a negative number, whose range includes the 64-bit minimum.
    qint64 n = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        // Tests for overflow before it can happen. Division rounds toward zero, so with n at
        // -922337203685477580 a next digit 8 just reaches the minimum and passes, while 9 is
        // refused. For "480" n runs through -4, -48 and -480.
        if (n < (kMin + digit) / 10) {
            return std::nullopt;
        }
        n = n * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so negating it would overflow:
        // 9223372036854775808 is refused, the same digits with a minus sign are accepted.
        if (n == kMin) {
            return std::nullopt;
        }
        n = -n;
    }
    return n;
}

// Records that are not active or hold no integer are skipped, and a field without a usable record
// stays empty. If a key occurs twice, the later usable record wins.
SyncedWeeklyReview readSyncedWeeklyReview(const QList<corvanta_core::SyncedPref>& records) {
    SyncedWeeklyReview out;
    for (const auto& r : records) {
        if (r.status != "active") {
            continue;
        }
        const auto n = parseSyncedInteger(QString::fromStdString(r.value));
        if (!n) {
            continue;
        }
        const QString key = QString::fromStdString(r.key);
        if (key == briefing_keys::syncedWeekday) {
            out.weekday = clampWeekday(*n);
        } else if (key == briefing_keys::syncedMinute) {
            out.minutes = clampMinutes(*n);
        }
    }
    return out;
}

BriefingSettingsController::BriefingSettingsController(PreferenceStore& prefs,
                                                       BriefingSettingsServices services,
                                                       QObject* parent)
    : SettingsPageController(parent), prefs_(prefs), services_(std::move(services)) {
    // Passes on every change of the store, which is why the setters and takeOver() emit nothing
    // themselves.
    connect(&prefs_, &PreferenceStore::changed, this, &BriefingSettingsController::valuesChanged);
}

bool BriefingSettingsController::notificationsEnabled() const {
    return prefs_.boolValue(briefing_keys::notificationsEnabled, true);
}
bool BriefingSettingsController::morningBriefingEnabled() const {
    return prefs_.boolValue(briefing_keys::morningBriefingEnabled, true);
}
// Minutes since midnight: 510 is 8:30. The fallback here must equal the one in the setter, which
// compares against it to decide whether anything changed.
int BriefingSettingsController::morningBriefingMinutes() const {
    return prefs_.intValue(briefing_keys::morningBriefingMinutes, 510);
}
bool BriefingSettingsController::quietHoursEnabled() const {
    return prefs_.boolValue(briefing_keys::quietHoursEnabled, false);
}
// The defaults run from 1320 (22:00) to 420 (7:00), across midnight, so the start may be greater
// than the end and the setters do not order the two.
int BriefingSettingsController::quietHoursStartMinutes() const {
    return prefs_.intValue(briefing_keys::quietHoursStart, 1320);
}
int BriefingSettingsController::quietHoursEndMinutes() const {
    return prefs_.intValue(briefing_keys::quietHoursEnd, 420);
}
int BriefingSettingsController::weeklyReviewWeekday() const {
    return prefs_.intValue(briefing_keys::weeklyReviewWeekday, 1);
}
int BriefingSettingsController::weeklyReviewMinutes() const {
    return prefs_.intValue(briefing_keys::weeklyReviewMinutes, 480);
}

QStringList BriefingSettingsController::weekdayNames() {
    QStringList names;
    const QLocale locale;
    for (int day = 1; day <= 7; ++day) {  // Qt counts Monday as 1 and Sunday as 7
        names << locale.standaloneDayName(day, QLocale::LongFormat);
    }
    return names;
}

// Clamped first because QTime has no hour 24: 1440 is shown as 23:59.
QString BriefingSettingsController::timeText(int minutes) {
    const int m = clampMinutes(minutes);
    return timeOfDayText(QTime(m / 60, m % 60));
}

void BriefingSettingsController::setBool(const QString& key, bool value, bool fallback) {
    // Marked even when the value stays the same, so choosing the current value also counts as an
    // edit.
    editedSinceAppear_.insert(key);
    if (prefs_.boolValue(key, fallback) == value) {
        return;
    }
    prefs_.setValue(key, value);
}

void BriefingSettingsController::setInt(const QString& key, int value, int fallback) {
    editedSinceAppear_.insert(key);
    // An unset key compares as its fallback, so setting the default on it writes nothing, neither
    // locally nor to the synced preferences.
    if (prefs_.intValue(key, fallback) == value) {
        return;
    }
    prefs_.setValue(key, value);
    if (key == briefing_keys::weeklyReviewWeekday) {
        saveSynced(briefing_keys::syncedWeekday, value);
    } else if (key == briefing_keys::weeklyReviewMinutes) {
        saveSynced(briefing_keys::syncedMinute, value);
    }
}

void BriefingSettingsController::setMorningBriefingEnabled(bool on) {
    setBool(briefing_keys::morningBriefingEnabled, on, true);
}
void BriefingSettingsController::setMorningBriefingMinutes(int minutes) {
    setInt(briefing_keys::morningBriefingMinutes, clampMinutes(minutes), 510);
}
void BriefingSettingsController::setQuietHoursEnabled(bool on) {
    setBool(briefing_keys::quietHoursEnabled, on, false);
}
void BriefingSettingsController::setQuietHoursStartMinutes(int minutes) {
    setInt(briefing_keys::quietHoursStart, clampMinutes(minutes), 1320);
}
void BriefingSettingsController::setQuietHoursEndMinutes(int minutes) {
    setInt(briefing_keys::quietHoursEnd, clampMinutes(minutes), 420);
}
void BriefingSettingsController::setWeeklyReviewWeekday(int weekday) {
    setInt(briefing_keys::weeklyReviewWeekday, clampWeekday(weekday), 1);
}
void BriefingSettingsController::setWeeklyReviewMinutes(int minutes) {
    setInt(briefing_keys::weeklyReviewMinutes, clampMinutes(minutes), 480);
}

// One write per key runs at a time, so an older value cannot land after a newer one. If 2, 3 and 4
// are set while 2 is being written, 3 is dropped and 4 follows.
void BriefingSettingsController::saveSynced(const QString& syncedKey, int value) {
    KeySave& state = saves_[syncedKey];
    if (state.running) {
        state.next = value;  // only the latest waits
        return;
    }
    startSave(syncedKey, value);
}

void BriefingSettingsController::startSave(const QString& syncedKey, int value) {
    saves_[syncedKey].running = true;
    QFuture<void> written = services_.save ? services_.save(briefing_keys::syncedNamespace,
                                                            syncedKey, QString::number(value))
                                           : QtFuture::makeReadyFuture();
    // The write may finish after the controller is gone, so the callback checks this pointer
    // before touching any member.
    QPointer<BriefingSettingsController> self(this);
    const auto done = [self, syncedKey] {
        if (!self) {
            return;
        }
        if (self->services_.refreshAssistDeck) {
            self->services_.refreshAssistDeck();
        }
        // running is still true during the deck refresh above, so a value set from within it waits
        // in next and is picked up here.
        KeySave& state = self->saves_[syncedKey];
        state.running = false;
        if (state.next) {
            const int next = *state.next;
            // Emptied before the next write starts; otherwise the same value would be sent again
            // after each completion.
            state.next.reset();
            self->startSave(syncedKey, next);
        }
    };
    // A failed write is logged by the data manager; the deck is asked to refresh either way.
    thenOn(this, written, done).onCanceled(this, done);
}

// A key with one write running and another value waiting counts as two.
int BriefingSettingsController::pendingSyncedSaves() const {
    int n = 0;
    for (const auto& [key, state] : saves_) {
        n += (state.running ? 1 : 0) + (state.next ? 1 : 0);
    }
    return n;
}

void BriefingSettingsController::takeOver(const QString& key, int value, int fallback) {
    if (editedSinceAppear_.contains(key) || prefs_.intValue(key, fallback) == value) {
        return;
    }
    // Writes to the store directly instead of through setInt(), so a loaded value is neither
    // marked as an edit nor sent back to where it came from.
    prefs_.setValue(key, value);
}

void BriefingSettingsController::appear() {
    // A new number makes any earlier read stale. If the user changes the weekday while this read
    // runs, the weekday is kept and the loaded time is still taken over.
    const int generation = ++loadGeneration_;
    editedSinceAppear_.clear();
    if (!services_.query) {
        return;
    }
    QFuture<QList<corvanta_core::SyncedPref>> read =
        services_.query(briefing_keys::syncedNamespace);
    QPointer<BriefingSettingsController> self(this);
    thenOn(this, read, [self, generation](const QList<corvanta_core::SyncedPref>& records) {
        if (!self || generation != self->loadGeneration_) {
            return;
        }
        const SyncedWeeklyReview synced = readSyncedWeeklyReview(records);
        if (synced.weekday) {
            self->takeOver(briefing_keys::weeklyReviewWeekday, *synced.weekday, 1);
        }
        if (synced.minutes) {
            self->takeOver(briefing_keys::weeklyReviewMinutes, *synced.minutes, 480);
        }
    });
}

void BriefingSettingsController::disappear() {
    // A read that finishes after the page is gone is dropped; synced writes already running or
    // waiting carry on.
    ++loadGeneration_;
}

}  // namespace corvanta::desktop

#include "moc_briefing_settings.cpp"
