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

// Whether the intents may answer: an account database is open (the local data service holds
// its storage handle), and whether the app lock covers the window. Intents that read the
// account's data out answer only while it does not: a session-bus caller is not authenticated.
class IntentGate {
  public:
    virtual ~IntentGate() = default;
    [[nodiscard]] virtual bool databaseOpen() = 0;
    [[nodiscard]] virtual bool appLocked() = 0;
};

// The activities the intents read and write.
class IntentActivityStore {
  public:
    virtual ~IntentActivityStore() = default;
    // The published activities, in their order.
    [[nodiscard]] virtual QList<Activity> activities() = 0;
    // Stores the activity; `stored` hears, at once or later, whether it was stored.
    virtual void saveActivity(const Activity& activity, std::function<void(bool)> stored) = 0;
    // Stores the wake time and schedules the wake-up.
    virtual void snoozeActivity(const Activity& activity, Instant until) = 0;
};

// The keyword search over every entity type.
class IntentSearch {
  public:
    virtual ~IntentSearch() = default;
    [[nodiscard]] virtual QList<SearchResult> searchFts(const QString& query,
                                                        std::uint32_t limit) = 0;
};

// The calendar and the locale the answers are told in.
class IntentRegion {
  public:
    virtual ~IntentRegion() = default;
    [[nodiscard]] virtual Calendar calendar() = 0;
    [[nodiscard]] virtual QLocale locale() = 0;
};

// What the intents reach of the application; every member is called on the GUI thread.
struct IntentEnvironment {
    IntentGate& gate;
    IntentActivityStore& activities;
    IntentSearch& search;
    IntentRegion& region;
    // Brings the main window forward with the command palette open.
    std::function<void()> openCommandPalette;
    std::function<Instant()> now;
};

// The application's intents: each answers the sentence to show or speak, or the failure.
class CorvantaIntents {
  public:
    static constexpr std::uint32_t kSearchLimit = 8;

    explicit CorvantaIntents(IntentEnvironment environment);

    using Answer = std::function<void(std::expected<QString, IntentFailure>)>;

    // Saves the activity of one line of text; `done` hears, once stored, "Added “Title” to
    // Corvanta." (or "Added event “Title” to Corvanta."), else the failure (at once when
    // nothing is saved).
    void quickAdd(const QString& text, Answer done) const;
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
