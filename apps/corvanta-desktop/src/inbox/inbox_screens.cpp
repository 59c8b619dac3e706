/*
 * Carries the inbox's writes to the message service and builds, seeds and retires the controller
 * and list models behind each inbox visit. At most one visit is current: building a new one first
 * releases the old, whose thread list is kept so that the next visit can start from its rows. The
 * catch-up state is pushed into the current visit when it is built and whenever the observer
 * reports a change. Navigation and the sync error banner go through guarded pointers, so those
 * calls do nothing once their target is gone.
 */
#include "inbox/inbox_screens.hpp"

#include <algorithm>

#include "appmodel/app_data_model.hpp"
#include "appmodel/sync_error_center.hpp"
#include "messages/message_service.hpp"

namespace corvanta::desktop {

MessageServiceInboxActions::MessageServiceInboxActions(std::function<MessageService*()> service)
    : service_(std::move(service)) {}

namespace {

// Only the keyboard origin is kept apart; any other value counts as a bulk change.
TriageOrigin triageOrigin(InboxWriteOrigin origin) {
    return origin == InboxWriteOrigin::keyboard ? TriageOrigin::keyboard : TriageOrigin::userBulk;
}

}  // namespace

// Callers that name no origin are counted as bulk.
void MessageServiceInboxActions::snooze(const QList<Message>& messages, Instant until,
                                        std::function<void(bool)> done) {
    snooze(messages, until, InboxWriteOrigin::bulk, std::move(done));
}

void MessageServiceInboxActions::snooze(const QList<Message>& messages, Instant until,
                                        InboxWriteOrigin origin, std::function<void(bool)> done) {
    // The getter is asked anew for each write, so a service that appears or goes away between two
    // writes is noticed. An empty getter and a null service both end in `done(false)`, so `done`
    // must be callable.
    if (MessageService* service = service_ ? service_() : nullptr) {
        service->snooze(messages, until, triageOrigin(origin), std::move(done));
    } else {
        done(false);
    }
}

void MessageServiceInboxActions::changeStatus(const QList<Message>& messages, Message::Status to,
                                              const QString& verb, std::function<void(bool)> done) {
    changeStatus(messages, to, verb, InboxWriteOrigin::bulk, std::move(done));
}

void MessageServiceInboxActions::changeStatus(const QList<Message>& messages, Message::Status to,
                                              const QString& verb, InboxWriteOrigin origin,
                                              std::function<void(bool)> done) {
    if (MessageService* service = service_ ? service_() : nullptr) {
        // The verb alone picks the action type, by exact match, and `to` plays no part: "trash"
        // gives trash, "unarchive" gives unarchive, and anything else, even "Trash", gives
        // archive.
        service->changeStatus(messages, to, verb,
                              verb == QLatin1String("trash")       ? ActionType::trash
                              : verb == QLatin1String("unarchive") ? ActionType::unarchive
                                                                   : ActionType::archive,
                              triageOrigin(origin), std::move(done));
    } else {
        done(false);
    }
}

void MessageServiceInboxActions::markRead(const QList<Message>& messages, bool read,
                                          std::function<void(bool)> done) {
    if (MessageService* service = service_ ? service_() : nullptr) {
        service->markRead(messages, read, TriageOrigin::userBulk, std::move(done));
    } else {
        done(false);
    }
}

void MessageServiceInboxActions::unsnooze(const QList<Message>& messages,
                                          std::function<void(bool)> done) {
    if (MessageService* service = service_ ? service_() : nullptr) {
        service->unsnooze(messages, TriageOrigin::userBulk, std::move(done));
    } else {
        done(false);
    }
}

void MessageServiceInboxActions::untrash(const QList<Message>& messages,
                                         std::function<void(bool)> done) {
    if (MessageService* service = service_ ? service_() : nullptr) {
        service->untrash(messages, TriageOrigin::userBulk, std::move(done));
    } else {
        done(false);
    }
}

void MessageServiceInboxActions::toggleFavorite(const Message& message,
                                                std::function<void(bool)> done) {
    if (MessageService* service = service_ ? service_() : nullptr) {
        service->toggleFavorite(message, TriageOrigin::userSingle, std::move(done));
    } else {
        done(false);
    }
}

void MessageServiceInboxActions::unfavorite(const QList<Message>& messages,
                                            std::function<void(bool)> done) {
    if (MessageService* service = service_ ? service_() : nullptr) {
        // Goes in as `userSingle` like the toggle, even for a list of several messages.
        service->unfavorite(messages, TriageOrigin::userSingle, std::move(done));
    } else {
        done(false);
    }
}

// Each object is built from the one before it, so this relies on the fields being declared in the
// order controller, threads, sections. All three are children of this object and go with it.
InboxScreenParts::InboxScreenParts(InboxController::Options options, MessageFilter filter,
                                   QObject* parent)
    : QObject(parent),
      controller_(new InboxController(std::move(options), std::move(filter), this)),
      threads_(new InboxThreadListModel(controller_, {}, this)),
      sections_(new InboxThreadSectionsModel(threads_, this)) {}

InboxScreens::InboxScreens(std::function<InboxController::Options()> options,
                           std::function<MessageFilter()> filter, QObject* parent)
    : QObject(parent), options_(std::move(options)), filter_(std::move(filter)) {}

// The old visit must be released first, since that is what fills `kept_` with its list.
QObject* InboxScreens::makeInbox() {
    releaseInbox();
    InboxController::Options options = options_ ? options_() : InboxController::Options{};
    const MessageFilter filter = filter_ ? filter_() : MessageFilter{};
    // Rows are reused only if the kept query has loaded and its scope equals the one the new
    // filter gives for a full page; otherwise the list would open with another filter's threads.
    if (kept_.query && kept_.query->hasLoaded() &&
        kept_.scope == InboxThreadDatabaseScope(filter).threadsScope(InboxPageLimit::kPageSize)) {
        // The smaller of the two sizes keeps `first` in range: a kept list of 3 rows hands over 3,
        // a longer one no more than a page.
        options.firstRows = kept_.query->result().first(
            std::min<qsizetype>(kept_.query->result().size(), InboxPageLimit::kPageSize));
    }
    // Dropped even when its scope did not match, so a kept list never outlives the start of the
    // next visit.
    kept_ = {};
    current_ = new InboxScreenParts(std::move(options), filter, this);
    applyInitialCatchup();
    return current_;
}

void InboxScreens::followInitialCatchup(std::function<bool()> done,
                                        const CatchupObserver& observe) {
    // Stored before subscribing, so a handler that runs at once already reads the new state.
    catchupDone_ = std::move(done);
    if (observe) {
        observe(this, [this] { applyInitialCatchup(); });
    }
    // Brings a visit that is already showing up to date without waiting for a change.
    applyInitialCatchup();
}

void InboxScreens::applyInitialCatchup() {
    if (current_) {
        current_->inbox()->setInitialCatchupDone(catchupDone_ ? catchupDone_() : true);
    }
}

// A second call in a row does nothing and leaves the kept list alone.
void InboxScreens::releaseInbox() {
    if (current_) {
        kept_ = current_->inbox()->takeThreadList();
        // Deletion waits for the event loop because the screen may still be using these objects.
        // The pointer is cleared at once, or it would keep naming the retired visit until then.
        current_->deleteLater();
        current_.clear();
    }
}

// Keeps the current controller and hands it the new filter, rather than building a new visit.
void InboxScreens::followFilter() {
    if (current_ && filter_) {
        current_->inbox()->setInitialFilter(filter_());
    }
}

void InboxScreens::applicationActivated() {
    if (current_) {
        current_->inbox()->applicationActivated();
    }
}

}  // namespace corvanta::desktop

namespace corvanta::desktop {

void InboxScreens::setAppModel(AppDataModel* model) {
    model_ = model;
}

void InboxScreens::openInboxTab() {
    if (model_) {
        model_->resetNavigation(ViewState::messageList(MessageFilter{}));
    }
}

void InboxScreens::openTodosTab() {
    if (model_) {
        model_->resetNavigation(ViewState::plain(ViewState::Kind::activityList));
    }
}

void InboxScreens::composeNew() {
    if (!model_) {
        return;
    }
    model_->composeNewMessage();
}

void InboxScreens::openConnections() {
    if (model_) {
        model_->setNavigationSection(NavigationSection::connections);
    }
}

void InboxScreens::setSyncErrors(SyncErrorCenter* center, std::function<void()> retry) {
    if (syncErrors_) {
        // Without this, an old centre would go on signalling here, and setting the same centre
        // twice would announce each error twice.
        disconnect(syncErrors_, nullptr, this, nullptr);
    }
    syncErrors_ = center;
    retrySync_ = std::move(retry);
    if (center != nullptr) {
        connect(center, &SyncErrorCenter::latestErrorChanged, this,
                &InboxScreens::syncErrorChanged);
    }
    // Emitted by hand because swapping the centre or the retry changes both banner properties
    // without any new error.
    emit syncErrorChanged();
}

// A source "Mail" with the message "timed out" reads "Mail: timed out".
QString InboxScreens::syncErrorText() const {
    if (!syncErrors_ || !syncErrors_->latestError().has_value()) {
        return {};
    }
    const SyncErrorEvent& event = *syncErrors_->latestError();
    return event.source + QStringLiteral(": ") + event.message;
}

// Clears the error in the centre itself, as no copy is held here.
void InboxScreens::dismissSyncError() {
    if (syncErrors_) {
        syncErrors_->setLatestError(std::nullopt);
    }
}

void InboxScreens::retrySync() {
    if (retrySync_) {
        retrySync_();
    }
}

}  // namespace corvanta::desktop

#include "moc_inbox_screens.cpp"
