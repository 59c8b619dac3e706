#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <expected>
#include <functional>

#include "ai/search/search_service.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"
#include "records/quick_add.hpp"
#include "system/intents/activity_entities.hpp"
#include "system/intents/intent_error.hpp"

namespace corvanta::desktop {

// One search result as the search intent tells it.
struct IntentSearchHit {
    QString title;
    // "Message", "Task", "Contact", else the entity type with each word capitalised.
    QString kind;
    QString id;

    static IntentSearchHit of(const SearchResult& result);

    friend bool operator==(const IntentSearchHit&, const IntentSearchHit&) = default;
};

// What the intents reach of the application; every member is called on the GUI thread.
struct IntentEnvironment {
    // An account database is open (the local data service holds its storage handle).
    std::function<bool()> databaseOpen;
    // The app lock covers the window. Intents that read the account's data out answer only
    // while it does not: a session-bus caller is not authenticated.
    std::function<bool()> appLocked;
    // The data manager's published activities, in its order.
    std::function<QList<Activity>()> activities;
    // The data manager's `saveActivity`.
    QuickAddSave saveActivity;
    // The data manager's `snoozeActivity`: stores the wake time and schedules the wake-up.
    std::function<void(const Activity&, Instant)> snoozeActivity;
    // The search service's keyword search over every entity type.
    std::function<QList<SearchResult>(const QString& query, std::uint32_t limit)> searchFts;
    // Brings the main window forward with the command palette open.
    std::function<void()> openCommandPalette;
    std::function<Instant()> now;
    std::function<Calendar()> calendar;
    std::function<QLocale()> locale;
};

// The application's intents: each answers the sentence to show or speak, or the failure.
class CorvantaIntents {
  public:
    static constexpr std::uint32_t kSearchLimit = 8;

    explicit CorvantaIntents(IntentEnvironment environment);

    // Saves the activity of one line of text: "Added “Title” to Corvanta." (or "Added event
    // “Title” to Corvanta.").
    [[nodiscard]] std::expected<QString, IntentFailure> quickAdd(const QString& text) const;
    // The day's agenda sentence.
    [[nodiscard]] std::expected<QString, IntentFailure> todayAgenda() const;
    // "Found 3 results. Top matches: A, B, C." or "No results for “query”.".
    [[nodiscard]] std::expected<QString, IntentFailure> search(const QString& query) const;
    // Opens the command palette; needs no account database.
    void openQuickCapture() const;
    // Snoozes the open task or reminder with the id (UUID text in either case) until the
    // option's wake date: "Snoozed “Title” until tomorrow at 9:00 AM.". Not while locked.
    [[nodiscard]] std::expected<QString, IntentFailure> snoozeTask(
        const QString& activityId, SnoozeDurationOption duration) const;

    // The picker's lists; empty while not ready or locked.
    [[nodiscard]] QList<ActivityEntity> suggestedTasks() const;
    [[nodiscard]] QList<ActivityEntity> findTasks(const QString& text) const;

  private:
    [[nodiscard]] bool ready() const;
    [[nodiscard]] bool readyToRead() const;

    IntentEnvironment env_;
};

}  // namespace corvanta::desktop
