/*
 * Turns the user's answer to a notification into calls on the application's services. handle picks
 * a handler by the type text in the user info, and the handler looks the item up again by the id
 * stored there, acts on it and then calls `done`. Lookups may answer later, so their callbacks own
 * copies of what they need and reach the router through `this`, which has to outlive them. A reply
 * that fails to queue is stored, announced as a recovery notification and handed to the navigation
 * on a click. Its stored copy goes once the composer took the text, the user dismissed the notice
 * or the conversation is gone.
 */
#include "notifications/response_router.hpp"

#include "models/uuid_text.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/notifications_log.hpp"
#include "notifications/quiet_hours.hpp"
#include "notifications/snooze.hpp"

namespace corvanta::desktop {

namespace s = notification_scheme;

namespace {

// Checks the stored type first, because toString would also turn a number such as 5 into "5". A
// missing key yields an invalid QVariant and so ends as nullopt too.
std::optional<QString> routerText(const QVariantMap& map, const QString& key) {
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return v.toString();
}

// A missing key, a value that is not text and a text that does not parse look the same to the
// callers: no id.
std::optional<QUuid> routerUuid(const QVariantMap& map, const QString& key) {
    const auto text = routerText(map, key);
    return text ? parseUuid(*text) : std::nullopt;
}

const QString kRecoveryLabel = QStringLiteral("QuickReplyRecovery");

}  // namespace

// The service pointers and `delivery` are borrowed and have to outlive the router. `now` and
// `calendar` are called without a check, unlike openMainWindow, so the caller has to set both.
NotificationResponseRouter::NotificationResponseRouter(Services services,
                                                       NotificationDelivery& delivery,
                                                       ReplyRecoveryStore store)
    : services_(std::move(services)), delivery_(delivery), store_(std::move(store)) {}

// Calling an empty std::function throws, so a router without this hook skips the step.
void NotificationResponseRouter::openMainWindow() {
    if (services_.openMainWindow) {
        services_.openMainWindow();
    }
}

void NotificationResponseRouter::handle(const NotificationResponse& response, Done done) {
    if (!done) {
        done = [] {};
    }
    const QString type = routerText(response.userInfo, s::kType).value_or(QString());
    if (type == s::kTypeMeetingReminder) {
        meetingReminder(response, std::move(done));
    } else if (type == s::kTypeNewMessage) {
        message(response, std::move(done));
    } else if (type == s::kTypeMorningBriefing) {
        briefing(response, std::move(done));
    } else if (type == s::kTypeSnoozeWake) {
        snoozeWake(response, std::move(done));
    } else if (type == s::kTypeReplyRecovery) {
        replyRecovery(response, std::move(done));
    } else if (type == s::kTypeOutboundSendFailed) {
        // The navigation is read after the window call, so a model handed over through
        // setNavigation during that call is already used.
        openMainWindow();
        if (services_.navigation != nullptr) {
            services_.navigation->showScheduledMessages();
        }
        done();
    } else if (type == s::kTypeOutboundThreadingWarning) {
        openMainWindow();
        if (services_.navigation != nullptr) {
            services_.navigation->showAllMessages();
        }
        done();
    } else {
        // A type that matched no branch above, or user info without a type text, is taken for a
        // remote payload.
        handleRemotePayload(response.userInfo, services_.remote);
        done();
    }
}

// Searches the current activity list one by one and returns a copy, which stays valid after the
// list is gone. No id, no data source and no match give nullopt.
std::optional<Activity> NotificationResponseRouter::activity(const QVariantMap& userInfo) const {
    const auto id = routerUuid(userInfo, s::kActivityId);
    if (!id || services_.data == nullptr) {
        return std::nullopt;
    }
    for (const auto& a : services_.data->activities()) {
        if (a.id == *id) {
            return a;
        }
    }
    return std::nullopt;
}

// The window opens even when the activity no longer exists, so the click still has a visible
// effect.
void NotificationResponseRouter::openActivity(const QVariantMap& userInfo) {
    openMainWindow();
    const auto a = activity(userInfo);
    if (a && services_.navigation != nullptr) {
        services_.navigation->showActivity(*a);
    }
}

void NotificationResponseRouter::meetingReminder(const NotificationResponse& r, Done done) {
    const QString& action = r.actionIdentifier;
    if (action == s::kOpenActivity || action == kDefaultActionIdentifier) {
        openActivity(r.userInfo);
    } else if (const auto minutes = s::snoozeMinutes(action)) {
        // The reminder is moved only while the activity can still be found; otherwise the action
        // ends without opening the window.
        const auto a = activity(r.userInfo);
        if (a && services_.reminders != nullptr) {
            services_.reminders->snoozeMeetingReminder(*a, *minutes, services_.now());
        }
    } else {
        const auto link = routerText(r.userInfo, s::kConferenceUrl);
        // A link is resolved only for the join action, with a link text and a reminder service
        // present. A `url` therefore implies that `reminders` is set, which the openUrl call
        // relies on. An unknown action, or a link that does not resolve, falls back to the main
        // window.
        const auto url = action == s::kJoinConference && link && services_.reminders != nullptr
                             ? services_.reminders->resolveConference(*link)
                             : std::nullopt;
        if (url) {
            services_.reminders->openUrl(*url);
        } else {
            openMainWindow();
        }
    }
    done();
}

void NotificationResponseRouter::briefing(const NotificationResponse& r, Done done) {
    if (services_.reminders == nullptr) {
        done();
        return;
    }
    // The deck is refreshed before the action is applied, because the notification may be older
    // than the deck. `r` is captured by copy since the answer may come after handle has returned.
    services_.reminders->refreshDeck([this, r, done = std::move(done)](const QStringList& keys) {
        const auto topKey = routerText(r.userInfo, s::kTopCardKey);
        // The top card named in the notification may have left the deck since. Then "done" and
        // "later" change nothing, instead of acting on a card that is not there.
        const bool hasTop = topKey && keys.contains(*topKey);
        if (r.actionIdentifier == s::kBriefingDone) {
            if (hasTop) {
                services_.reminders->completeCard(*topKey);
            }
        } else if (r.actionIdentifier == s::kBriefingLater) {
            if (hasTop) {
                // Without a time to come back, the card stays in the deck.
                if (const auto until = briefingLaterUntil(services_.now(), services_.calendar())) {
                    services_.reminders->dismissCard(*topKey, *until,
                                                     QStringLiteral("Snoozed until tomorrow"));
                }
            }
        } else {
            openMainWindow();
            if (services_.navigation != nullptr) {
                services_.navigation->showToday();
            }
        }
        done();
    });
}

// Reads back the kind and id that SnoozeWakeScheduler::schedule put into the user info. The window
// opens first, so it appears even when these can't be read or the item is gone.
void NotificationResponseRouter::snoozeWake(const NotificationResponse& r, Done done) {
    openMainWindow();
    const auto kind = routerText(r.userInfo, s::kSnoozeKind);
    const auto id = routerUuid(r.userInfo, s::kSnoozeEntityId);
    if (!kind || !id || services_.data == nullptr) {
        done();
        return;
    }
    // The two literals have to match SnoozeWakeScheduler::kindText; a kind that matches neither
    // only opens the window.
    if (*kind == QLatin1String("message")) {
        services_.data->conversationThread(
            *id, [this, done = std::move(done)](std::optional<MessageThread> thread) {
                if (thread && services_.navigation != nullptr) {
                    services_.navigation->showThread(*thread);
                }
                done();
            });
        // Without this return the code would reach the last done(), although that function has
        // been moved into the callback.
        return;
    }
    if (*kind == QLatin1String("activity")) {
        // Wraps the id under the key that activity() reads, so the same search serves both kinds
        // of user info.
        QVariantMap byActivity{{s::kActivityId, uuidUpper(*id)}};
        const auto a = activity(byActivity);
        if (a && services_.navigation != nullptr) {
            services_.navigation->showActivity(*a);
        }
    }
    done();
}

// The message is fetched again by its id, so the actions work on its present state. Archive,
// snooze and reply finish without opening the window; any other action, such as a plain click,
// opens the thread.
void NotificationResponseRouter::message(const NotificationResponse& r, Done done) {
    const auto id = routerUuid(r.userInfo, s::kMessageId);
    if (!id || services_.data == nullptr) {
        openMainWindow();
        done();
        return;
    }
    services_.data->queryMessage(*id, [this, r, done = std::move(done)](std::optional<Message> m) {
        if (!m) {
            openMainWindow();
            done();
            return;
        }
        const QString& action = r.actionIdentifier;
        if (action == s::kMessageArchive) {
            if (services_.messages != nullptr) {
                services_.messages->archive({*m});
            }
            done();
        } else if (action == s::kMessageSnooze) {
            // Snoozing from the notification offers no choice of time: an answer on Tuesday at
            // 14:00 brings the message back on Wednesday at 09:00.
            const auto until =
                snoozeWakeDate(SnoozePreset::tomorrow, services_.now(), services_.calendar());
            if (until && services_.messages != nullptr) {
                services_.messages->snooze({*m}, *until);
            }
            done();
        } else if (action == s::kMessageReply) {
            if (!r.text || services_.messages == nullptr) {
                done();
                return;
            }
            const QString text = *r.text;
            // The reply may be answered after this callback has ended, so the message and the text
            // are captured by value. Both are needed to build a recovery if queueing fails.
            services_.messages->quickReply(
                *m, text,
                [this, answered = *m, text, done = std::move(done)](std::optional<QString> error) {
                    if (error) {
                        postReplyRecovery(text, answered, *error);
                    }
                    done();
                });
        } else {
            services_.data->conversationThread(
                m->id, [this, done = std::move(done)](std::optional<MessageThread> thread) {
                    openMainWindow();
                    if (thread && services_.navigation != nullptr) {
                        services_.navigation->showThread(*thread);
                    }
                    done();
                });
        }
    });
}

void NotificationResponseRouter::postReplyRecovery(const QString& draftText, const Message& message,
                                                   const QString& error) {
    const QuickReplyRecovery recovery{message.id, draftText, error};
    // The draft is stored before it is announced, so the file is in place when the notice can be
    // clicked. A failed save is only logged and the notice still goes out, but that draft may then
    // be missing at the next launch.
    if (auto saved = store_.save(recovery); !saved) {
        qCWarning(lcNotifications).noquote()
            << "[Notifications] could not keep a reply draft:" << saved.error();
    }
    // A later failure for the same message replaces the notice of the earlier one.
    delivery_.enqueueTransientLatest(recovery.request(), kRecoveryLabel);
}

// Announcing leaves the files alone. A draft that is neither taken nor dismissed in this run is
// therefore offered again in the next one.
void NotificationResponseRouter::repostStoredRecoveries() {
    for (const auto& recovery : store_.loadAll()) {
        delivery_.enqueueTransient(recovery.request(), kRecoveryLabel);
    }
}

void NotificationResponseRouter::replyRecovery(const NotificationResponse& r, Done done) {
    const auto recovery = QuickReplyRecovery::fromUserInfo(r.userInfo);
    if (!recovery) {
        done();
        return;
    }
    // The kept copy stays until the composer holds the text (replyDraftTaken).
    if (services_.data == nullptr) {
        // The thread can't be looked up without a data source; the stored draft is left for a
        // later launch.
        openMainWindow();
        done();
        return;
    }
    services_.data->conversationThread(
        recovery->messageId,
        [this, recovery = *recovery, done = std::move(done)](std::optional<MessageThread> thread) {
            if (!thread) {
                // The conversation is gone: the notice names the failure, and there is nowhere
                // left to put the text back.
                store_.remove(recovery.messageId);
                openMainWindow();
                if (services_.navigation != nullptr) {
                    services_.navigation->showToast(QStringLiteral("Reply wasn't queued: ") +
                                                    recovery.failure);
                }
                done();
                return;
            }
            if (services_.navigation != nullptr) {
                // The entry is added before the draft is handed over, so a composer that takes it
                // during setPendingReplyDraft already finds it in replyDraftTaken. Without a
                // navigation neither step happens and the stored copy stays.
                handedOver_.append({thread->id, recovery.messageId, recovery.draftText});
                services_.navigation->setPendingReplyDraft(
                    {.threadId = thread->id,
                     .conversationExternalId = thread->conversationExternalId,
                     .channelId = thread->channelId(),
                     .body = recovery.draftText,
                     .streamingConversation = std::nullopt});
            }
            openMainWindow();
            if (services_.navigation != nullptr) {
                services_.navigation->showThread(*thread);
                services_.navigation->showToast(
                    QStringLiteral("Your reply text is ready to review."));
            }
            done();
        });
}

void NotificationResponseRouter::replyDraftTaken(const PendingReplyDraft& draft) {
    // Drafts are matched by thread id and exact text, the values replyRecovery handed over; an
    // edited body matches nothing and keeps its file. The loop goes on after a match, because
    // clicking a notice twice adds two entries. It runs backwards so removals don't shift entries
    // still to be visited: with matches at 1 and 2, removing 2 leaves 1 in place.
    for (qsizetype i = handedOver_.size() - 1; i >= 0; --i) {
        const HandedOver& h = handedOver_[i];
        if (h.threadId == draft.threadId && h.draftText == draft.body) {
            // The file goes first, since `h` refers into the list and is invalid after removeAt.
            store_.remove(h.messageId);
            handedOver_.removeAt(i);
        }
    }
}

void NotificationResponseRouter::handleClosed(const QString& requestIdentifier,
                                              const QVariantMap& userInfo, bool dismissedByUser) {
    // A notice that closed for another reason than the user's dismissal keeps its draft. The
    // prefix test keeps closed notifications of other kinds away from the store.
    if (!dismissedByUser || !requestIdentifier.startsWith(s::kReplyRecoveryPrefix)) {
        return;
    }
    if (const auto recovery = QuickReplyRecovery::fromUserInfo(userInfo)) {
        store_.remove(recovery->messageId);
    }
}

}  // namespace corvanta::desktop
