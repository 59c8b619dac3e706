/*
 * Serves the deck's data calls from the data manager and the row classes, turning their futures
 * into callbacks. The manager is held weakly: once it is gone, queries answer empty and writes are
 * dropped, but a waiting callback is still called so that a chain of steps does not stall. The
 * account fence taken by account() comes back with later calls and is passed on to the rows as the
 * expected account. The functions at the end wrap the contact rows and the deck in the same
 * guarded way.
 */
#include "assist/data/data_manager_assist_source.hpp"

#include <utility>

#include "data/activities/activity_rows.hpp"
#include "data/assist_rows.hpp"
#include "data/contact_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/duplicate_group.hpp"

namespace corvanta::desktop {

namespace {

// Calls `done` with the future's result on the GUI thread, or with `fallback` when the manager
// is gone.
// The expected account as the rows take it: an empty fence expects none.
std::optional<AccountFence> expectation(const AccountFence& expected) {
    return expected.isSet() ? std::optional<AccountFence>(expected) : std::nullopt;
}

// The fallback applies only when the manager is already gone at the call; then `done` runs before
// this returns and the future is dropped. Otherwise the manager is the context on which the result
// is delivered.
template <typename T>
void answer(const QPointer<DataManager>& data, QFuture<T> future, std::function<void(T)> done,
            T fallback = T()) {
    if (!data) {
        done(std::move(fallback));
        return;
    }
    thenOn(data.data(), std::move(future),
           [done = std::move(done)](T value) mutable { done(std::move(value)); });
}

}  // namespace

std::optional<QUuid> DataManagerAssistSource::currentUserId() const {
    if (!data_) {
        return std::nullopt;
    }
    return data_->openAccountUserId();
}

AccountFence DataManagerAssistSource::account() const {
    if (!data_) {
        return {};
    }
    return AccountFence::capture(data_->localDataService());
}

void DataManagerAssistSource::queryAssistCards(
    const QList<QString>& dismissedKeys, const AccountFence& expected,
    std::function<void(QList<corvanta_core::AssistCard>)> done) {
    // answer() makes the same check, but its future argument is evaluated first, so without this
    // one the rows would be queried for a manager that is gone.
    if (!data_) {
        done({});
        return;
    }
    answer(data_, rows_->queryAssistCards(dismissedKeys, expectation(expected)), std::move(done));
}

void DataManagerAssistSource::querySyncedPreferences(
    const QString& nameSpace, const AccountFence& expected,
    std::function<void(QList<corvanta_core::SyncedPref>)> done) {
    if (!data_) {
        done({});
        return;
    }
    answer(data_, rows_->querySyncedPreferences(nameSpace, expectation(expected)), std::move(done));
}

void DataManagerAssistSource::saveSyncedPreference(const QString& nameSpace, const QString& key,
                                                   const QString& value,
                                                   const AccountFence& expected,
                                                   std::function<void()> done) {
    if (!data_) {
        // Reports completion although nothing was saved; the callback has no way to tell the
        // difference.
        done();
        return;
    }
    thenOn(data_.data(), rows_->saveSyncedPreference(nameSpace, key, value, expectation(expected)),
           [done = std::move(done)] { done(); });
}

void DataManagerAssistSource::deleteSyncedPreference(const QString& nameSpace, const QString& key,
                                                     const AccountFence& expected) {
    // The returned future is discarded, so the caller learns neither of completion nor of failure.
    if (data_) {
        (void)rows_->deleteSyncedPreference(nameSpace, key, expectation(expected));
    }
}

void DataManagerAssistSource::setAssistSuggestionStatus(const QString& id, const QString& status) {
    if (data_) {
        (void)rows_->setAssistSuggestionStatus(id, status);
    }
}

std::optional<Activity> DataManagerAssistSource::cachedActivity(const QUuid& id) const {
    return data_ ? data_->activity(id) : std::nullopt;
}

void DataManagerAssistSource::completeActivity(const Activity& activity, Instant at,
                                               std::function<void(Activity)> done) {
    // Depends on the activity service rather than the manager. Without it the activity is handed
    // back unchanged, so a caller can see from the status that nothing was completed.
    if (!activities_) {
        if (done) {
            done(activity);
        }
        return;
    }
    activities_->completeActivity(activity, at, std::move(done));
}

void DataManagerAssistSource::saveActivity(const Activity& activity) {
    if (activities_) {
        activities_->saveActivity(activity);
    }
}

void DataManagerAssistSource::awaitActivityPersistence(const Activity& expected,
                                                       std::function<void(bool)> done) {
    if (!data_) {
        // A missing manager counts as not persisted.
        done(false);
        return;
    }
    answer(data_, data_->awaitActivityPersistence(expected), std::move(done), false);
}

void DataManagerAssistSource::restoreCachedActivity(const Activity& activity) {
    if (data_) {
        // Updates the manager's published activity directly instead of going through saveActivity.
        data_->upsertPublishedActivity(activity);
    }
}

DuplicateContactsSource duplicateContactsSourceOver(DataManager* data,
                                                    std::shared_ptr<ContactRows> contactRows) {
    // The returned functions may outlive the manager, so they hold it weakly, while the shared
    // pointer keeps the contact rows alive.
    const QPointer<DataManager> weak(data);
    return {
        .queryContacts =
            [weak, rows = std::move(contactRows)](std::function<void(QList<Contact>)> done) {
                if (!weak) {
                    done({});
                    return;
                }
                answer(weak, rows->queryContacts(), std::move(done));
            },
        .group =
            [](const QList<Contact>& contacts) {
                QList<QList<Contact>> groups;
                // Keeps just the contacts of each detected group. This needs no guard, as it works
                // on its argument alone.
                for (const auto& group : DuplicateGroup::detect(contacts)) {
                    groups.append(group.contacts);
                }
                return groups;
            },
    };
}

std::function<void(std::function<void(QList<BriefingCard>)>)> briefingDeckOver(
    AssistDeckModel* deck) {
    // An empty answer can mean that the deck is gone as well as that it has no cards.
    const QPointer<AssistDeckModel> weak(deck);
    return [weak](std::function<void(QList<BriefingCard>)> done) {
        if (!weak) {
            done({});
            return;
        }
        // Asks for a fresh result instead of reading the published cards, so the briefing follows
        // the core's order and leaves the visible deck as it is.
        weak->refresh([done = std::move(done)](const QList<AssistCardItem>& cards) {
            QList<BriefingCard> out;
            out.reserve(cards.size());
            for (const auto& card : cards) {
                out.append(BriefingCard{card.key, card.title, toText(card.kind)});
            }
            done(std::move(out));
        });
    };
}

}  // namespace corvanta::desktop
