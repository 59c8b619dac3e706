#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "corvanta/assist_card_records.hpp"
#include "corvanta/synced_pref_records.hpp"
#include "data/account_fence.hpp"
#include "models/activity.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// What the deck and the card actions need of the data layer. Every call is made on the GUI
// thread and every answer arrives there; an `expected` account that is no longer the open
// database gets an empty answer and writes nothing.
class AssistDataSource {
  public:
    virtual ~AssistDataSource() = default;

    // The signed-in user and the open account database (compared by its open,
    // AccountFence::sameOpenAs); an empty fence while none is open.
    [[nodiscard]] virtual std::optional<QUuid> currentUserId() const = 0;
    [[nodiscard]] virtual AccountFence account() const = 0;

    virtual void queryAssistCards(const QList<QString>& dismissedKeys, const AccountFence& expected,
                                  std::function<void(QList<corvanta_core::AssistCard>)> done) = 0;
    virtual void querySyncedPreferences(
        const QString& nameSpace, const AccountFence& expected,
        std::function<void(QList<corvanta_core::SyncedPref>)> done) = 0;
    virtual void saveSyncedPreference(const QString& nameSpace, const QString& key,
                                      const QString& value, const AccountFence& expected,
                                      std::function<void()> done) = 0;
    virtual void deleteSyncedPreference(const QString& nameSpace, const QString& key,
                                        const AccountFence& expected) = 0;
    // Fire and forget; a failure is logged by the data layer.
    virtual void setAssistSuggestionStatus(const QString& id, const QString& status) = 0;

    // The first cached activity with the id.
    [[nodiscard]] virtual std::optional<Activity> cachedActivity(const QUuid& id) const = 0;
    // Completes the activity; `done` hears, later and on the caller's thread, the activity as
    // the data layer then holds it (unchanged when nothing was completed).
    virtual void completeActivity(const Activity& activity, Instant at,
                                  std::function<void(Activity)> done) = 0;
    // Writes the activity (cached at once, stored in the background).
    virtual void saveActivity(const Activity& activity) = 0;
    // Whether the activity is stored as given.
    virtual void awaitActivityPersistence(const Activity& expected,
                                          std::function<void(bool)> done) = 0;
    // Puts the activity back into the cache as given.
    virtual void restoreCachedActivity(const Activity& activity) = 0;
};

// Runs `work` after `delay` on the GUI thread; the returned function cancels it while it has
// not run. A test passes a fake clock's.
using AssistScheduler =
    std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()>)>;
// The system clock, in milliseconds.
Instant systemNow();
// Single-shot QTimers owned by `owner`; a timer dies with it.
AssistScheduler qtimerScheduler(QObject* owner);

// Undoes a connection suggestion's dismissal on the cloud; `done` gets the failure's
// description, or nothing on success.
using ConnectDismissalUndo =
    std::function<void(const QString& slug, std::function<void(std::optional<QString>)> done)>;

}  // namespace corvanta::desktop
