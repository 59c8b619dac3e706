/*
 * Keeps a deck of assist cards up to date, takes cards off it and offers to undo the latest
 * removal for a short time. A refresh loads the dismissed keys, queries the cards, may add
 * duplicate-contact cards, filters by freshly loaded keys and sorts by first appearance. Answers
 * arrive later, so each run carries a fence of generation, user and account; raising
 * refreshGeneration_ makes earlier runs stale. Dismissals are kept in the local settings and
 * merged with synced preferences on each load. Delayed callbacks hold a QPointer, because the
 * model may be gone when they run.
 */
#include "assist/assist_deck_model.hpp"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtDebug>
#include <algorithm>
#include <limits>
#include <utility>

#include "live/queued_observer.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

using namespace std::chrono_literals;

// The first refresh of a session waits 5 seconds and later ones 0.4; each new request restarts the
// wait, so a burst of changes leads to one run.
constexpr auto kFirstRefreshDelay = 5000ms;
constexpr auto kRefreshDelay = 400ms;
constexpr auto kUndoWindow = 8000ms;
constexpr auto kHeartbeat = 300s;
// The duplicate-contacts card is looked for only on a deck this short.
constexpr qsizetype kDuplicatesMaxCards = 7;

const QString kConnectSuggestionsUpdated = QStringLiteral("ConnectSuggestionsUpdated");
const QString kActivitiesUpdated = QStringLiteral("data.activities.updated");
const QString kMessagesUpdated = QStringLiteral("data.messages.updated");

QString dismissalNamespace() {
    return QString::fromLatin1(kDismissalNamespace);
}

// The synced dismissals applied to the map: a deleted one removes its key, an active one with
// a decimal value sets it; anything else is ignored.
void applySynced(DismissedCardMap& map, const corvanta_core::SyncedPref& pref) {
    const QString key = QString::fromStdString(pref.key);
    if (pref.status == "deleted") {
        map.remove(key);
    } else if (pref.status == "active") {
        if (const auto value = parseDismissalSeconds(QString::fromStdString(pref.value))) {
            map.insert(key, *value);
        }
    }
}

// Tells a missing key from a stored value of 0, which the comparison in pushMissing relies on.
std::optional<double> entry(const DismissedCardMap& map, const QString& key) {
    const auto it = map.constFind(key);
    return it == map.cend() ? std::nullopt : std::optional<double>(*it);
}

}  // namespace

AssistDeckModel::AssistDeckModel(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // Only the scheduler and the clock get their defaults here; settings and log fall back when
    // used. The data source has no default and is used unchecked, so the caller must supply it.
    if (!env_.schedule) {
        env_.schedule = qtimerScheduler(this);
    }
    if (!env_.now) {
        env_.now = systemNow;
    }
    if (env_.changes != nullptr) {
        // Any of these changes can alter the deck, so all of them lead to the same delayed
        // refresh. The tokens are kept for the destructor to unregister.
        for (const QString& name :
             {kActivitiesUpdated, kMessagesUpdated, kConnectSuggestionsUpdated}) {
            observers_.append(
                observeQueued(*env_.changes, name, this,
                              [this](const ChangeNotification&) { scheduleRefresh(); }));
        }
    }
}

AssistDeckModel::~AssistDeckModel() {
    if (env_.changes != nullptr) {
        for (const auto token : observers_) {
            env_.changes->remove(token);
        }
    }
    for (auto* cancel : {&cancelRefresh_, &cancelUndoExpiry_, &cancelHeartbeat_}) {
        if (*cancel) {
            (*cancel)();
        }
    }
}

// Creates the default QSettings on first use. The const_cast lets const methods fill the member.
QSettings& AssistDeckModel::settings() const {
    if (!env_.settings) {
        const_cast<Environment&>(env_).settings = std::make_shared<QSettings>();
    }
    return *env_.settings;
}

void AssistDeckModel::log(const QString& line) const {
    if (env_.log) {
        env_.log(line);
    } else {
        qWarning().noquote() << line;
    }
}

// The user alone is not enough: the database must also be the same opening, or an answer could
// land in another session.
bool AssistDeckModel::sameAccount(const QUuid& user, const AccountFence& account) const {
    return env_.data->currentUserId() == user && env_.data->account().sameOpenAs(account);
}

// A run started at generation 5 no longer holds once a dismissal has raised the counter to 6, even
// for the same account.
bool AssistDeckModel::holds(const Fence& fence) const {
    return refreshGeneration_ == fence.generation && sameAccount(fence.user, fence.account);
}

// ---- refresh

void AssistDeckModel::scheduleRefresh() {
    // With nobody signed in or no database open, the deck is emptied, so a former user's cards do
    // not stay visible.
    const auto user = env_.data->currentUserId();
    const auto account = env_.data->account();
    if (!user || !account.isSet()) {
        reset();
        return;
    }
    // The exchange empties the member before the old timer is cancelled, so no spent canceller is
    // left behind.
    if (cancelRefresh_) {
        std::exchange(cancelRefresh_, {})();
    }
    // Raising the generation here also drops the result of a run that is already past its timer.
    const Fence fence{++refreshGeneration_, *user, account};
    const auto delay = scheduledFirstRefresh_ ? kRefreshDelay : kFirstRefreshDelay;
    scheduledFirstRefresh_ = true;
    cancelRefresh_ = env_.schedule(delay, [self = QPointer(this), fence] {
        if (!self) {
            return;
        }
        // The timer has fired, so its canceller is of no more use.
        self->cancelRefresh_ = {};
        self->runPipeline(fence, [self, fence](std::optional<QList<AssistCardItem>> result) {
            // The fence is checked once more before the deck is touched; an absent result means
            // the run went stale on the way.
            if (!self || !result || !self->holds(fence)) {
                return;
            }
            QList<AssistCardItem> next = self->ordered(std::move(*result));
            // An unchanged deck emits nothing, which spares listeners a needless update on every
            // heartbeat.
            if (next != self->cards_) {
                self->cards_ = std::move(next);
                emit self->cardsChanged();
            }
        });
    });
}

// Hands the cards to the caller without touching cards_ or their order. It borrows the current
// generation instead of raising it, so a scheduled refresh stays valid. With no account, or when
// the run goes stale, the caller gets an empty list.
void AssistDeckModel::refresh(std::function<void(QList<AssistCardItem>)> done) {
    const auto user = env_.data->currentUserId();
    const auto account = env_.data->account();
    if (!user || !account.isSet()) {
        done({});
        return;
    }
    runPipeline(Fence{refreshGeneration_, *user, account},
                [done = std::move(done)](std::optional<QList<AssistCardItem>> result) {
                    done(result.value_or(QList<AssistCardItem>()));
                });
}

// Every asynchronous step checks the fence before going on, and finish gets nullopt as soon as it
// no longer holds.
void AssistDeckModel::runPipeline(const Fence& fence, Finish finish) {
    const QPointer self(this);
    loadDismissedKeys(fence.user, fence.account, [self, fence, finish](QList<QString> keys) {
        if (!self || !self->holds(fence)) {
            finish(std::nullopt);
            return;
        }
        self->env_.data->queryAssistCards(
            keys, fence.account, [self, fence, finish](QList<corvanta_core::AssistCard> coreCards) {
                if (!self || !self->holds(fence)) {
                    finish(std::nullopt);
                    return;
                }
                QList<AssistCardItem> cards;
                cards.reserve(coreCards.size());
                for (const auto& c : coreCards) {
                    // Cards whose kind is unknown here are left out and do not fail the run.
                    if (auto item = AssistCardItem::fromCore(c)) {
                        cards.append(std::move(*item));
                    }
                }
                // The keys are loaded a second time because appended duplicate cards never passed
                // the query's exclusion, and synced dismissals may have arrived meanwhile.
                auto filter = [self, fence, finish](QList<AssistCardItem> withDuplicates) {
                    if (!self || !self->holds(fence)) {
                        finish(std::nullopt);
                        return;
                    }
                    self->loadDismissedKeys(
                        fence.user, fence.account,
                        [self, fence, finish,
                         cards = std::move(withDuplicates)](QList<QString> later) {
                            if (!self || !self->holds(fence)) {
                                finish(std::nullopt);
                                return;
                            }
                            const QSet<QString> hidden(later.begin(), later.end());
                            QList<AssistCardItem> shown;
                            for (const auto& card : cards) {
                                if (!hidden.contains(card.key)) {
                                    shown.append(card);
                                }
                            }
                            finish(std::move(shown));
                        });
                };
                // A deck of exactly 7 cards still gets the lookup; one of 8 goes straight to the
                // filter.
                if (self->env_.appendDuplicates && cards.size() <= kDuplicatesMaxCards) {
                    self->env_.appendDuplicates(std::move(cards), std::move(filter));
                } else {
                    filter(std::move(cards));
                }
            });
    });
}

// Cards keep the place of their first appearance. If A and B got ranks 0 and 1 and the next result
// is C, B, A, then C gets 2 and the deck reads A, B, C.
QList<AssistCardItem> AssistDeckModel::ordered(QList<AssistCardItem> cards) {
    // An empty deck forgets all ranks, so the next cards are numbered from 0 in the order they
    // arrive.
    if (cards.isEmpty()) {
        firstSeenRank_.clear();
        nextRank_ = 0;
        return cards;
    }
    for (const auto& card : cards) {
        if (!firstSeenRank_.contains(card.key)) {
            firstSeenRank_.insert(card.key, nextRank_++);
        }
    }
    const auto rank = [this](const AssistCardItem& card) {
        return firstSeenRank_.value(card.key, std::numeric_limits<qint64>::max());
    };
    // Cards with the same key share a rank; a stable sort keeps them in their given order.
    std::stable_sort(cards.begin(), cards.end(),
                     [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
    return cards;
}

void AssistDeckModel::reset() {
    // Raised first, so that no answer still under way can refill the deck after it has been
    // emptied.
    ++refreshGeneration_;
    if (cancelRefresh_) {
        std::exchange(cancelRefresh_, {})();
    }
    if (cancelUndoExpiry_) {
        std::exchange(cancelUndoExpiry_, {})();
    }
    if (!cards_.isEmpty()) {
        cards_.clear();
        emit cardsChanged();
    }
    setUndoable(std::nullopt);
    setHandledCount(0);
    firstSeenRank_.clear();
    nextRank_ = 0;
    // The next session starts with the long delay again.
    scheduledFirstRefresh_ = false;
}

void AssistDeckModel::setHeartbeatActive(bool active) {
    // A repeated call with the same value must not start a second chain of timers.
    if (active == heartbeatActive_) {
        return;
    }
    heartbeatActive_ = active;
    if (!active) {
        if (cancelHeartbeat_) {
            std::exchange(cancelHeartbeat_, {})();
        }
        return;
    }
    scheduleRefresh();
    armHeartbeat();
}

void AssistDeckModel::armHeartbeat() {
    // The scheduler runs work once, so each beat arms the next; switching the heartbeat off ends
    // the chain.
    cancelHeartbeat_ = env_.schedule(kHeartbeat, [self = QPointer(this)] {
        if (!self || !self->heartbeatActive_) {
            return;
        }
        self->scheduleRefresh();
        self->armHeartbeat();
    });
}

// ---- dismissed keys

void AssistDeckModel::loadDismissedKeys(const QUuid& userId, const AccountFence& account,
                                        std::function<void(QList<QString>)> done) {
    // This snapshot is taken before the query, so that pushMissing can later recognise keys
    // changed locally in the meantime.
    DismissedCardMap first = loadDismissedCardMap(userId, settings());
    env_.data->querySyncedPreferences(
        dismissalNamespace(), account,
        [self = QPointer(this), userId, account, first = std::move(first),
         done = std::move(done)](QList<corvanta_core::SyncedPref> prefs) mutable {
            if (!self || !self->sameAccount(userId, account)) {
                done({});
                return;
            }
            // A key counts as synced whatever its status. A deleted one is therefore not sent up
            // again, which would revive the dismissal.
            QSet<QString> synced;
            for (const auto& pref : prefs) {
                synced.insert(QString::fromStdString(pref.key));
            }
            QList<QString> pending;
            for (auto it = first.cbegin(); it != first.cend(); ++it) {
                if (!synced.contains(it.key())) {
                    pending.append(it.key());
                }
            }
            self->pushMissing(userId, account, std::move(first), std::move(prefs),
                              std::move(pending), std::move(done));
        });
}

void AssistDeckModel::pushMissing(QUuid user, AccountFence account, DismissedCardMap first,
                                  QList<corvanta_core::SyncedPref> prefs, QList<QString> pending,
                                  std::function<void(QList<QString>)> done) {
    // Checked in every round, because the account may change while a save is waiting.
    if (!sameAccount(user, account)) {
        done({});
        return;
    }
    if (!pending.isEmpty()) {
        // Saves one key at a time and calls itself again when the save answers. The list shrinks
        // by one each round, so three pending keys mean three saves and then the merge.
        const QString key = pending.takeFirst();
        const QString value = formatDismissalSeconds(first.value(key));
        env_.data->saveSyncedPreference(
            dismissalNamespace(), key, value, account,
            [self = QPointer(this), user, account, first = std::move(first),
             prefs = std::move(prefs), pending = std::move(pending),
             done = std::move(done)]() mutable {
                if (!self) {
                    done({});
                    return;
                }
                self->pushMissing(user, account, std::move(first), std::move(prefs),
                                  std::move(pending), std::move(done));
            });
        return;
    }
    // The map as stored now: a dismissal or undo made while this load waited is kept, and the
    // synced entries are merged into the keys this device left as they were.
    DismissedCardMap fresh = loadDismissedCardMap(user, settings());
    for (const auto& pref : prefs) {
        const QString key = QString::fromStdString(pref.key);
        // A key that held 100 in the snapshot and holds 200 now was dismissed anew, so the synced
        // entry is ignored. A key missing from both counts as unchanged and takes the synced
        // value.
        if (entry(fresh, key) == entry(first, key)) {
            applySynced(fresh, pref);
        }
    }
    saveDismissedCardMap(fresh, user, settings());
    const double now = env_.now().secondsSince1970;
    QList<QString> hidden;
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        // A card whose time is exactly now is no longer hidden.
        if (it.value() > now) {
            hidden.append(it.key());
        }
    }
    done(std::move(hidden));
}

// ---- taking cards off and bringing them back

void AssistDeckModel::removeCardsOf(const QString& key) {
    const auto removed =
        cards_.removeIf([&key](const AssistCardItem& card) { return card.key == key; });
    if (removed > 0) {
        emit cardsChanged();
    }
}

void AssistDeckModel::setHandledCount(qint64 value) {
    // The count never falls below zero, even if an undo follows a reset of the count.
    value = std::max<qint64>(value, 0);
    if (value != handledCount_) {
        handledCount_ = value;
        emit handledCountChanged();
    }
}

void AssistDeckModel::setUndoable(std::optional<ClearedCard> value) {
    if (value != undoable_) {
        undoable_ = std::move(value);
        emit undoableChanged();
    }
}

// There is a single offer and a single timer, so a newly removed card replaces the former offer
// and gets the full 8 seconds.
void AssistDeckModel::restartUndoWindow() {
    if (cancelUndoExpiry_) {
        std::exchange(cancelUndoExpiry_, {})();
    }
    cancelUndoExpiry_ = env_.schedule(kUndoWindow, [self = QPointer(this)] {
        if (!self) {
            return;
        }
        self->cancelUndoExpiry_ = {};
        self->setUndoable(std::nullopt);
    });
}

void AssistDeckModel::markHandled(const AssistCardItem& given) {
    // A copy: the caller may pass an element of the deck that is about to be removed.
    const AssistCardItem card = given;
    // Only counts the card and takes it off: no dismissal is stored, and an earlier undo offer
    // stays as it is.
    setHandledCount(handledCount_ + 1);
    // Without this, a refresh already under way could put the card back.
    ++refreshGeneration_;
    removeCardsOf(card.key);
}

void AssistDeckModel::remove(const AssistCardItem& given, const QString& label,
                             std::optional<Activity> restoreOnUndo) {
    // A copy: the caller may pass an element of the deck that is about to be removed.
    const AssistCardItem card = given;
    // Stores no dismissal either, but unlike markHandled it offers an undo, with the activity to
    // write back if one is given.
    ++refreshGeneration_;
    removeCardsOf(card.key);
    setHandledCount(handledCount_ + 1);
    setUndoable(ClearedCard{card, label, std::move(restoreOnUndo)});
    restartUndoWindow();
}

void AssistDeckModel::dismiss(const AssistCardItem& given, Instant until, const QString& label) {
    // A copy: the caller may pass an element of the deck that is about to be removed.
    const AssistCardItem card = given;
    const auto user = env_.data->currentUserId();
    const auto account = env_.data->account();
    // Without an account there is nowhere to store the dismissal, so the card stays in the deck.
    if (!user || !account.isSet()) {
        return;
    }
    DismissedCardMap map = loadDismissedCardMap(*user, settings());
    map.insert(card.key, until.secondsSince1970);
    // Pruned before saving, so the stored map does not grow with every dismissal.
    map = pruneDismissedCardMap(std::move(map), env_.now(), kDismissedCardLimit);
    saveDismissedCardMap(map, *user, settings());
    ++refreshGeneration_;
    removeCardsOf(card.key);
    // Nothing waits for this save. If the key is missing from the synced entries at the next load,
    // pushMissing sends it again.
    env_.data->saveSyncedPreference(dismissalNamespace(), card.key,
                                    formatDismissalSeconds(until.secondsSince1970), account, [] {});
    setHandledCount(handledCount_ + 1);
    setUndoable(ClearedCard{card, label, std::nullopt});
    restartUndoWindow();
}

void AssistDeckModel::undo() {
    if (!undoable_) {
        return;
    }
    const auto user = env_.data->currentUserId();
    const auto account = env_.data->account();
    if (!user || !account.isSet()) {
        return;
    }
    // A copy, because dropOffer clears undoable_ while the card is still needed.
    const ClearedCard cleared = *undoable_;
    const auto dropOffer = [this] {
        setUndoable(std::nullopt);
        if (cancelUndoExpiry_) {
            std::exchange(cancelUndoExpiry_, {})();
        }
        setHandledCount(handledCount_ - 1);
    };

    // Such a dismissal is undone in the cloud, with the sender as its slug, and the local map is
    // left alone. The offer is dropped before the request, so a second undo cannot send it twice.
    if (cleared.card.kind == AssistCardItem::Kind::connectSuggestion && cleared.card.sender) {
        dropOffer();
        const qint64 generation = refreshGeneration_;
        if (!env_.undoConnectDismissal) {
            log(QStringLiteral("[AssistDeck] connection-suggestion undo failed: ") +
                QStringLiteral("the match scan is not running"));
            return;
        }
        env_.undoConnectDismissal(
            *cleared.card.sender,
            [self = QPointer(this), generation, user = *user](std::optional<QString> failure) {
                // If the deck or the user has changed since the request, the answer is ignored.
                if (!self || self->refreshGeneration_ != generation ||
                    self->env_.data->currentUserId() != user) {
                    return;
                }
                if (failure) {
                    self->log(QStringLiteral("[AssistDeck] connection-suggestion undo failed: ") +
                              *failure);
                    return;
                }
                // The card is not put back by hand; it returns through the refresh.
                self->scheduleRefresh();
            });
        return;
    }

    // The key leaves the local map before the refresh is scheduled, or that refresh would hide the
    // card again.
    DismissedCardMap map = loadDismissedCardMap(*user, settings());
    map.remove(cleared.card.key);
    saveDismissedCardMap(map, *user, settings());
    dropOffer();
    scheduleRefresh();
    // If the synced entry stayed active, the next load would find the key missing locally and copy
    // the dismissal back.
    env_.data->deleteSyncedPreference(dismissalNamespace(), cleared.card.key, account);
    // A suggestion resolved with the card opens again, or the card would never come back.
    if (isSuggestionBacked(cleared.card.kind) && cleared.card.activityId) {
        env_.data->setAssistSuggestionStatus(uuidLower(*cleared.card.activityId),
                                             QStringLiteral("open"));
    }
    // Filled only by remove(); a card taken off by dismiss() has no activity to write back.
    if (cleared.restoreOnUndo) {
        env_.data->saveActivity(*cleared.restoreOnUndo);
    }
}

}  // namespace corvanta::desktop

#include "moc_assist_deck_model.cpp"
