/*
 * Lets the deck run on one thread without real waits. The scheduler and the time function share
 * one `now`, so due times and timestamps agree. The data source keeps its state in public fields
 * that tests fill and inspect. Its queries compare the account fence when the reply runs, not when
 * it was asked for, so switching accounts while a query is held yields an empty answer. Writes are
 * applied at once, even while queries are held.
 */
#pragma once

// Fakes of the assist deck's tests: a data source whose answers the test releases one by one,
// and a manual clock driving the deck's timers.

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "assist/assist_data_source.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop::testing {

// Timers on a clock that moves only when the test says so.
class ManualClock {
  public:
    Instant now{1'700'000'000.0};

    // The returned functions capture this clock by pointer, so it has to stay in place and outlive
    // whatever uses them.
    AssistScheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> work) {
            // Cancelling goes by id because positions in the vector shift as timers are removed.
            // Cancelling a timer that already ran finds nothing and does no harm.
            const int id = next_++;
            timers_.push_back({id,
                               now.secondsSince1970 + static_cast<double>(delay.count()) / 1000.0,
                               std::move(work)});
            return std::function<void()>([this, id] {
                std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
            });
        };
    }
    std::function<Instant()> clock() {
        return [this] { return now; };
    }

    // Moves the clock forward, running each timer due on the way at its time.
    void advance(double seconds) {
        const double target = now.secondsSince1970 + seconds;
        // Searches afresh on each pass, since the work may add or cancel timers. With advance(5),
        // a timer at 2 s that starts another of 1 s has that one run at 3 s within the same call.
        for (;;) {
            auto due = std::min_element(timers_.begin(), timers_.end(),
                                        [](const Timer& a, const Timer& b) {
                                            // Timers due at the same time run in the order they
                                            // were started.
                                            return a.at < b.at || (a.at == b.at && a.id < b.id);
                                        });
            if (due == timers_.end() || due->at > target + 1e-9) {
                break;
            }
            // Taken out before it runs, because the work may change the vector and invalidate
            // `due`. A running timer therefore no longer counts as pending.
            Timer timer = std::move(*due);
            timers_.erase(due);
            // Time never runs backwards for a timer that is already overdue.
            now.secondsSince1970 = std::max(now.secondsSince1970, timer.at);
            timer.work();
        }
        now.secondsSince1970 = target;
    }
    [[nodiscard]] std::size_t pendingTimers() const { return timers_.size(); }

  private:
    struct Timer {
        int id;
        double at;
        std::function<void()> work;
    };
    std::vector<Timer> timers_;
    int next_ = 1;
};

// The data layer of the deck and the card actions. Queries answer at once unless `holdQueries`
// is set; then each waits in `held` until the test releases it.
class FakeAssistData : public AssistDataSource {
  public:
    std::optional<QUuid> user = QUuid::createUuid();
    // The open account database; none: no account is open.
    std::shared_ptr<corvanta_core::StorageHandle> handle = openScratchHandle();

    // A second account database, for the tests that switch accounts.
    static std::shared_ptr<corvanta_core::StorageHandle> openScratchHandle() {
        return corvanta_core::StorageHandle::open_in_memory().value();
    }

    QList<corvanta_core::AssistCard> coreCards;
    // Synced preferences by key (any status).
    std::map<QString, corvanta_core::SyncedPref> synced;
    QList<Activity> activities;

    bool holdQueries = false;
    // The data layer completes nothing and answers the activity unchanged.
    bool refuseCompletion = false;
    // Replies in the order they were asked for.
    std::vector<std::function<void()>> held;

    // Counts queries when they are asked, including those still held.
    int cardQueries = 0;
    QList<QList<QString>> dismissedKeysAsked;
    QStringList statusWrites;  // "id=status"
    QStringList prefDeletes;
    QList<Activity> savedActivities;
    // Callbacks are only collected here; the test calls them itself, as neither holdQueries nor
    // the release methods affect them.
    std::vector<std::function<void(bool)>> persistenceWaits;

    // Also runs replies that are added on the way, as when one step of a refresh asks the next
    // query while holding is still on. Each is removed before it runs, because it may append to
    // `held`.
    void releaseAll() {
        while (!held.empty()) {
            auto next = std::move(held.front());
            held.erase(held.begin());
            next();
        }
    }
    // Needs at least one held reply.
    void releaseOne() {
        auto next = std::move(held.front());
        held.erase(held.begin());
        next();
    }

    std::optional<QUuid> currentUserId() const override { return user; }
    AccountFence account() const override {
        // The number is constant, so two fences of open accounts differ by their handle alone.
        return handle ? AccountFence::of(1, handle) : AccountFence();
    }

    void queryAssistCards(const QList<QString>& dismissedKeys, const AccountFence& expected,
                          std::function<void(QList<corvanta_core::AssistCard>)> done) override {
        ++cardQueries;
        dismissedKeysAsked.append(dismissedKeys);
        // The arguments are copied since the reply may run long after the call. `coreCards` is
        // read only then, so a change made while the query is held shows in the answer.
        answer([this, dismissedKeys, expected, done = std::move(done)] {
            if (!expected.sameOpenAs(account())) {
                done({});
                return;
            }
            QList<corvanta_core::AssistCard> out;
            for (const auto& c : coreCards) {
                if (!dismissedKeys.contains(QString::fromStdString(c.key))) {
                    out.append(c);
                }
            }
            done(out);
        });
    }
    void querySyncedPreferences(
        const QString&, const AccountFence& expected,
        std::function<void(QList<corvanta_core::SyncedPref>)> done) override {
        answer([this, expected, done = std::move(done)] {
            QList<corvanta_core::SyncedPref> out;
            if (expected.sameOpenAs(account())) {
                // Returns preferences of every namespace and status, so entries marked deleted are
                // included.
                for (const auto& [key, pref] : synced) {
                    out.append(pref);
                }
            }
            done(out);
        });
    }
    void saveSyncedPreference(const QString& nameSpace, const QString& key, const QString& value,
                              const AccountFence& expected, std::function<void()> done) override {
        // A stale fence drops the write, but `done` is still called so that the caller can go on.
        if (expected.sameOpenAs(account())) {
            corvanta_core::SyncedPref pref;
            pref.namespace_ = nameSpace.toStdString();
            pref.key = key.toStdString();
            pref.value = value.toStdString();
            pref.status = "active";
            synced[key] = pref;
        }
        done();
    }
    void deleteSyncedPreference(const QString&, const QString& key,
                                const AccountFence& expected) override {
        // Records the attempt even when the fence is stale. The entry itself is kept and only
        // marked deleted; an unknown key creates none.
        prefDeletes.append(key);
        if (expected.sameOpenAs(account()) && synced.contains(key)) {
            synced[key].status = "deleted";
        }
    }
    void setAssistSuggestionStatus(const QString& id, const QString& status) override {
        statusWrites.append(id + u'=' + status);
    }

    std::optional<Activity> cachedActivity(const QUuid& id) const override {
        for (const auto& a : activities) {
            if (a.id == id) {
                return a;
            }
        }
        return std::nullopt;
    }
    void completeActivity(const Activity& activity, Instant,
                          std::function<void(Activity)> done) override {
        Activity completed = activity;
        if (!refuseCompletion) {
            completed.status = Activity::Status::completed;
            put(completed);
        }
        if (done) {
            done(completed);
        }
    }
    void saveActivity(const Activity& activity) override {
        savedActivities.append(activity);
        put(activity);
    }
    void awaitActivityPersistence(const Activity&, std::function<void(bool)> done) override {
        persistenceWaits.push_back(std::move(done));
    }
    // Leaves `savedActivities` alone, so tests can tell a restore from a save.
    void restoreCachedActivity(const Activity& activity) override { put(activity); }

  private:
    void answer(std::function<void()> reply) {
        if (holdQueries) {
            held.push_back(std::move(reply));
        } else {
            reply();
        }
    }
    // Replaces the activity with the same id or appends it, which keeps ids unique in the list.
    void put(const Activity& activity) {
        for (auto& a : activities) {
            if (a.id == activity.id) {
                a = activity;
                return;
            }
        }
        activities.append(activity);
    }
};

// Everything but key and kind is fixed, so two cards made with the same arguments have equal
// content.
inline corvanta_core::AssistCard coreCard(const QString& key, const char* kind = "catch_up") {
    corvanta_core::AssistCard c;
    c.key = key.toStdString();
    c.kind = kind;
    c.title = "Title " + c.key;
    c.detail = "Detail";
    c.why = "Why";
    c.occurred_at = 1'700'000'000.0;
    return c;
}

}  // namespace corvanta::desktop::testing
