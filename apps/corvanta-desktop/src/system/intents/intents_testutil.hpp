/*
 * Stands in for the app around the intents, so tests can steer what they see and inspect what they
 * did. A test sets the fields of the world, takes an intents object from it and calls that; the
 * calls come back into the same world, which answers from the fields and records writes, snoozes
 * and searches. Helpers build activities and hits in Berlin time, the zone the world also reports,
 * so expected and computed instants share their day boundaries.
 */
#pragma once

// A small world for the intents: activities in a list, the database and the app lock as flags,
// writes, snoozes and palette requests recorded, search answers canned. Berlin, English.

#include <QLocale>
#include <QTimeZone>
#include <functional>
#include <optional>
#include <utility>

#include "system/intents/corvanta_intents.hpp"

namespace corvanta::desktop::intents_test {

inline const Calendar kBerlin{QTimeZone("Europe/Berlin"), 2};

// Without a time this is local midnight. The result of the conversion is dereferenced unchecked,
// so the date and time must be valid.
inline Instant local(int y, int mo, int d, int h = 0, int mi = 0) {
    return *kBerlin.instant(QDate(y, mo, d), QTime(h, mi));
}

// The remainder keeps the id at one digit and its text well formed; 3 and 13 therefore give the
// same id.
inline QUuid fixedId(int n) {
    return QUuid(QStringLiteral("0000000%1-aaaa-4bbb-8ccc-ddddeeeeffff").arg(n % 10));
}

// The id is random, so activities with equal titles stay distinct.
inline Activity activityOf(const QString& title, Activity::ActivityType type, Instant start,
                           Instant end, Activity::Status status = Activity::Status::ready) {
    Activity a;
    a.id = QUuid::createUuid();
    a.title = title;
    a.type = type;
    a.startTime = start;
    a.endTime = end;
    a.status = status;
    return a;
}

inline Activity taskOf(const QString& title, Activity::Status status = Activity::Status::ready) {
    // An undated task: a someday block keeps it off the calendar.
    return activityOf(title, Activity::ActivityType::task, local(2025, 6, 1), local(2025, 6, 1),
                      status)
        .updatingMetadata(SchedulingMetadata::someday());
}

// The intents refer back to this object, so it must outlive them.
class IntentWorld final : public IntentGate,
                          public IntentActivityStore,
                          public IntentSearch,
                          public IntentRegion {
  public:
    bool open = true;
    bool locked = false;
    QList<Activity> published;
    bool saveLands = true;
    // Saves answer only when answerLaterSaves is called, as a busy database does.
    bool answerSavesLater = false;
    QList<std::function<void()>> laterSaves;
    QList<Activity> saved;
    QList<std::pair<Activity, Instant>> snoozed;
    QList<SearchResult> searchAnswer;
    QList<std::pair<QString, std::uint32_t>> searches;
    int paletteRequests = 0;
    // Wednesday 11 June 2025, 10:00 in Berlin.
    Instant now = local(2025, 6, 11, 10);

    CorvantaIntents intents() {
        return CorvantaIntents({.gate = *this,
                                .activities = *this,
                                .search = *this,
                                .region = *this,
                                .openCommandPalette = [this] { ++paletteRequests; },
                                .now = [this] { return now; }});
    }

    bool databaseOpen() override { return open; }
    bool appLocked() override { return locked; }
    QList<Activity> activities() override { return published; }
    void saveActivity(const Activity& a, std::function<void(bool)> stored) override {
        // The activity is copied because the answer may run after the call has returned. saveLands
        // is read when it runs, and the record is made before the callback hears of it.
        auto answer = [this, a, stored = std::move(stored)] {
            if (saveLands) {
                saved.append(a);
            }
            stored(saveLands);
        };
        if (answerSavesLater) {
            laterSaves.append(std::move(answer));
            return;
        }
        answer();
    }
    // Answers the saves held back by `answerSavesLater`, oldest first.
    void answerLaterSaves() {
        // The list is emptied first, so a save made from within an answer waits for the next call.
        for (const auto& answer : std::exchange(laterSaves, {})) {
            answer();
        }
    }
    void snoozeActivity(const Activity& a, Instant until) override { snoozed.append({a, until}); }
    // The limit is recorded but not applied to the canned hits.
    QList<SearchResult> searchFts(const QString& q, std::uint32_t limit) override {
        searches.append({q, limit});
        return searchAnswer;
    }
    Calendar calendar() override { return kBerlin; }
    QLocale locale() override { return QLocale(QLocale::English, QLocale::UnitedStates); }
};

// The answer of a quick add whose save answers at once.
inline std::expected<QString, IntentFailure> quickAddAtOnce(const CorvantaIntents& intents,
                                                            const QString& text) {
    // Empty means no answer yet, as distinct from a failure. The callback writes to this local, so
    // the save must answer before the function returns.
    std::optional<std::expected<QString, IntentFailure>> out;
    intents.quickAdd(
        text, [&out](std::expected<QString, IntentFailure> answer) { out = std::move(answer); });
    if (!out) {
        qFatal("a quick add whose save answered at once did not answer");
    }
    return *std::move(out);
}

inline QList<SearchResult> hitsTitled(const QStringList& titles) {
    QList<SearchResult> out;
    for (const QString& t : titles) {
        out.append({QStringLiteral("activity"), QUuid::createUuid().toString(QUuid::WithoutBraces),
                    t, QString(), 1.0});
    }
    return out;
}

}  // namespace corvanta::desktop::intents_test
