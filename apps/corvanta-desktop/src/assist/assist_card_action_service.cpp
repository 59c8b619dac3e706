/*
 * Carries out what a user decides about an assist card and lets the card leave the deck once the
 * outcome is known. Completing and letting go first claim the card's key, change the activity
 * through the data source, then wait to hear whether the change was stored. On success the deck
 * drops the card; otherwise the earlier activity is put back in the cache and the card stays.
 * Either way the key is released. Dismissing needs no claim and acts on the deck at once.
 */
#include "assist/assist_card_action_service.hpp"

#include <QDateTime>
#include <QPointer>
#include <QtDebug>
#include <utility>

#include "assist/assist_deck_model.hpp"
#include "assist/dismissed_card_store.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

AssistCardActionService::AssistCardActionService(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (!env_.now) {
        env_.now = systemNow;
    }
}

bool AssistCardActionService::canComplete(AssistCardItem::Kind kind) {
    return kind == AssistCardItem::Kind::overdueCheckin ||
           kind == AssistCardItem::Kind::lingeringTask;
}

void AssistCardActionService::log(const QString& line) const {
    if (env_.log) {
        env_.log(line);
    } else {
        qWarning().noquote() << line;
    }
}

// Once this returns an activity, every path of the caller has to reach finish() with the same key;
// otherwise the card stays pending and later attempts on it are turned away.
std::optional<Activity> AssistCardActionService::begin(const AssistCardItem& card) {
    if (!card.activityId) {
        return std::nullopt;
    }
    auto activity = env_.data->cachedActivity(*card.activityId);
    if (!activity || pending_.contains(card.key)) {
        return std::nullopt;
    }
    pending_.insert(card.key);
    emit pendingActivityCardsChanged();
    return activity;
}

void AssistCardActionService::finish(const QString& key) {
    // The signal goes out only when the key was really there, so a repeated call is silent.
    if (pending_.remove(key)) {
        emit pendingActivityCardsChanged();
    }
}

void AssistCardActionService::complete(const AssistCardItem& card) {
    if (!canComplete(card.kind)) {
        return;
    }
    const auto before = begin(card);
    if (!before) {
        return;
    }
    // The callbacks may run after the service is gone, hence the QPointer, and they hold copies of
    // the card and the earlier activity.
    env_.data->completeActivity(
        *before, env_.now(), [self = QPointer(this), card, before = *before](Activity completed) {
            if (!self) {
                return;
            }
            // Nothing completed: the stored row still agrees with the one shown, which is no
            // proof of a completion.
            if (completed == before) {
                self->env_.data->restoreCachedActivity(before);
                self->log(QStringLiteral(
                    "[AssistCardAction] completion was refused; card remains actionable"));
                self->finish(card.key);
                return;
            }
            // This second wait can outlive the service too, so `self` is tested again.
            self->env_.data->awaitActivityPersistence(completed, [self, card, before](bool stored) {
                if (!self) {
                    return;
                }
                if (stored) {
                    if (self->env_.deck != nullptr) {
                        self->env_.deck->markHandled(card);
                    }
                } else {
                    self->env_.data->restoreCachedActivity(before);
                    self->log(
                        QStringLiteral("[AssistCardAction] completion was not "
                                       "persisted; card remains actionable"));
                }
                // Released after the deck or the cache has been updated, so no second attempt on
                // the card can begin in between.
                self->finish(card.key);
            });
        });
}

void AssistCardActionService::letGo(const AssistCardItem& card) {
    // Narrower than canComplete(): an overdue check-in can be completed but not let go.
    if (card.kind != AssistCardItem::Kind::lingeringTask) {
        return;
    }
    const auto before = begin(card);
    if (!before) {
        return;
    }
    // A status the other devices receive and an undo can take back, never a removal.
    Activity deleted = *before;
    deleted.status = Activity::Status::deleted;
    env_.data->saveActivity(deleted);
    env_.data->awaitActivityPersistence(
        deleted, [self = QPointer(this), card, before = *before](bool stored) {
            if (!self) {
                return;
            }
            if (stored) {
                if (self->env_.deck != nullptr) {
                    // The deck receives the activity as it was before the change, which is what
                    // its undo saves again.
                    self->env_.deck->remove(card, QStringLiteral("Let go"), before);
                }
            } else {
                self->env_.data->restoreCachedActivity(before);
                self->log(QStringLiteral(
                    "[AssistCardAction] let go was not persisted; card remains actionable"));
            }
            self->finish(card.key);
        });
}

void AssistCardActionService::dismiss(const AssistCardItem& card) {
    if (isSuggestionBacked(card.kind) && card.activityId) {
        // Queued, so the status is written from the event loop after this method has returned and
        // the deck has hidden the card. The id is copied because the card reference may no longer
        // be valid by then.
        QMetaObject::invokeMethod(
            this,
            [self = QPointer(this), id = uuidLower(*card.activityId)] {
                if (self) {
                    self->env_.data->setAssistSuggestionStatus(id, QStringLiteral("dismissed"));
                }
            },
            Qt::QueuedConnection);
    }
    if (env_.deck != nullptr) {
        env_.deck->dismiss(card, Instant{kDismissedForever}, QStringLiteral("Dismissed"));
    }
}

}  // namespace corvanta::desktop

#include "moc_assist_card_action_service.cpp"
