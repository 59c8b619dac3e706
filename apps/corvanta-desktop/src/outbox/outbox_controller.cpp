/*
 * Runs the outbox screen: it lists scheduled and failed sends and lets the user send, cancel,
 * edit, retry or discard them. The lists are copies of the last snapshot, replaced by reload(),
 * which also runs on each queue change. An action goes to the store, and its answer decides
 * between a toast with a reload and a call that sets the queue going. Editing takes several steps,
 * keeping a local draft until the compose window has the message.
 */
#include "outbox/outbox_controller.hpp"

#include <QDateTime>
#include <QPointer>
#include <QVariantMap>

#include "compose/local_draft_store.hpp"
#include "corvanta/action_queue_records.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/outbox_rows.hpp"
#include "keys/platform_words.hpp"
#include "live/queued_observer.hpp"
#include "log/app_log.hpp"
#include "messages/scheduled_send.hpp"
#include "models/uuid_text.hpp"
#include "outbox/outbox_rows.hpp"

namespace corvanta::desktop {
namespace {

// Shown when the store refuses to send or cancel an entry, whether the request came from
// sendNow(), confirmCancel() or edit().
const QString kAlreadySending = QStringLiteral("That message is already being sent.");
const QString kNotEditable =
    QStringLiteral("This scheduled message is no longer available to edit.");
const QString kNotRetryable = QStringLiteral("This action is no longer available to retry.");
const QString kDraftNotKept = QStringLiteral("\u26A0\uFE0F Couldn't save draft.");

// The message of a reopened scheduled send as it was stored.
MessageDraft storedDraftOf(const ComposeContext& context) {
    // A context without a channel gives a null channel id.
    MessageDraft d;
    d.channelId = context.channel ? context.channel->id : QUuid();
    d.recipients = context.prefilledRecipients;
    d.ccRecipients = context.prefilledCcRecipients;
    d.bccRecipients = context.prefilledBccRecipients;
    d.subject = context.prefilledSubject;
    // The draft counts as HTML only when the original HTML body is there to go with it. With
    // prefilledIsHtml set but no original body, isHtml is false and prefilledBody is stored, so
    // the flag and the body agree.
    d.isHtml = context.prefilledIsHtml && context.scheduledOriginalBody.has_value();
    d.body = d.isHtml ? *context.scheduledOriginalBody : context.prefilledBody;
    d.attachments = context.prefilledAttachments;
    d.metadata = context.prefilledMetadata;
    return d;
}

}  // namespace

QFuture<OutboxSnapshot> OutboxStoreOver::loadSnapshot() {
    return outbox_.queryOutboxSnapshot();
}

QFuture<bool> OutboxStoreOver::sendScheduledNow(const QString& id) {
    return outbox_.sendScheduledNow(id);
}

QFuture<bool> OutboxStoreOver::cancelScheduledSend(const QString& id) {
    return outbox_.cancelScheduledSend(id);
}

QFuture<bool> OutboxStoreOver::retryFailedUserAction(const QString& id) {
    return outbox_.retryFailedUserAction(id);
}

std::optional<Channel> OutboxStoreOver::channel(const QUuid& channelId) {
    const QList<Channel> found = data_.channels(QSet<QUuid>{channelId}, std::nullopt);
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

// Saved under the context's own id, which is the id editKept() later passes to removeLocalDraft().
QFuture<bool> OutboxStoreOver::keepAsLocalDraft(const ComposeContext& context) {
    return LocalDraftStore(data_).save(
        storedDraftOf(context), context.channel ? context.channel->name : QString(), context.id);
}

// Nobody waits for the removal: the future is dropped and a failure only reaches the log. The
// continuation captures the id alone, so it does not depend on this object still existing.
void OutboxStoreOver::removeLocalDraft(const QUuid& draftId) {
    (void)LocalDraftStore(data_).remove(draftId).then(
        QtFuture::Launch::Sync, [draftId](const std::optional<QString>& failure) {
            if (failure) {
                appLogText(QStringLiteral("[Outbox] Could not remove the kept draft ") +
                           uuidUpper(draftId) + QStringLiteral(": ") + *failure);
            }
        });
}

// Subscribes but loads nothing: the lists stay empty until the first reload().
OutboxController::OutboxController(OutboxServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    changes_ = services_.changes != nullptr ? services_.changes : &ChangeCenter::shared();
    token_ = observeQueued(*changes_, changes::actionQueueChanged, this,
                           [this](const ChangeNotification&) { reload(); });
}

OutboxController::~OutboxController() {
    // The centre must outlive the controller, as it is used here through a plain pointer.
    changes_->remove(token_);
}

Instant OutboxController::now() const {
    if (services_.now) {
        return services_.now();
    }
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

QString OutboxController::awakeNote() {
    return platformWords(QStringLiteral("Scheduled messages send when your Mac is awake."));
}

QVariantList OutboxController::scheduledRows() const {
    QVariantList rows;
    // One moment for all rows, so that two entries with the same due time cannot differ in being
    // overdue.
    const Instant at = now();
    for (const corvanta_core::ActionQueueEntry& entry : scheduled_) {
        const OutboxSendPresentation p = OutboxSendPresentation::of(entry, at);
        rows.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(entry.id)},
                                {QStringLiteral("recipients"), p.recipients},
                                {QStringLiteral("subject"), p.subject},
                                {QStringLiteral("scheduleLabel"), p.scheduleLabel},
                                {QStringLiteral("isOverdue"), p.isOverdue}});
    }
    return rows;
}

QVariantList OutboxController::failedRows() const {
    QVariantList rows;
    const Instant at = now();
    for (const corvanta_core::ActionQueueEntry& entry : failed_) {
        const FailedOutboxPresentation p = FailedOutboxPresentation::of(entry, at);
        rows.append(
            QVariantMap{{QStringLiteral("id"), QString::fromStdString(entry.id)},
                        {QStringLiteral("title"), p.title},
                        {QStringLiteral("detail"), p.detail},
                        {QStringLiteral("errorClass"), p.errorClass.value_or(QString())},
                        {QStringLiteral("discardNotice"), p.discardNotice.value_or(QString())},
                        {QStringLiteral("symbol"), p.symbol},
                        {QStringLiteral("symbolIsRed"), p.symbolIsRed}});
    }
    return rows;
}

// Empty for an empty outbox, not "0 items"; one scheduled and two failed entries give "3 items".
QString OutboxController::itemCountText() const {
    const qsizetype total = scheduled_.size() + failed_.size();
    if (total == 0) {
        return {};
    }
    return QString::number(total) +
           (total == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

// Each call makes a fresh token, and only the answer that still matches the latest one is taken.
// If two reloads overlap, the first one's snapshot is dropped even when it arrives last. Until an
// answer is accepted the old lists stay up.
void OutboxController::reload() {
    const QUuid token = QUuid::createUuid();
    reloadToken_ = token;
    thenOn(this, services_.entries.loadSnapshot(), [this, token](const OutboxSnapshot& snapshot) {
        if (token != reloadToken_) {
            return;  // a newer reload has started since
        }
        scheduled_ = snapshot.scheduled;
        failed_ = snapshot.failed;
        emit listsChanged();
    });
}

// Searches the last loaded snapshot, not the store, and returns a copy that stays valid when a
// reload replaces the list.
std::optional<corvanta_core::ActionQueueEntry> OutboxController::scheduledEntry(
    const QString& id) const {
    for (const corvanta_core::ActionQueueEntry& entry : scheduled_) {
        if (QString::fromStdString(entry.id) == id) {
            return entry;
        }
    }
    return std::nullopt;
}

// The common end of sendNow() and confirmCancel(). Both outcomes reload: a refusal means that the
// row shown may be out of date, a success that the entry has changed.
void OutboxController::afterRelease(bool released) {
    if (!released) {
        services_.model.showToast(kAlreadySending);
        reload();
        return;
    }
    services_.queue.wakeQueue();
    reload();
}

void OutboxController::sendNow(const QString& id) {
    thenOn(this, services_.entries.sendScheduledNow(id),
           [this](bool released) { afterRelease(released); });
}

// Only remembers the entry for the confirmation; the store is not asked until confirmCancel(). An
// id that is no longer listed leaves nothing pending.
void OutboxController::requestCancel(const QString& id) {
    pendingCancellation_ = scheduledEntry(id);
    emit pendingCancellationChanged();
}

void OutboxController::keepScheduled() {
    pendingCancellation_.reset();
    emit pendingCancellationChanged();
}

void OutboxController::confirmCancel() {
    // A second confirmation finds nothing pending and ends here, so one request cancels at most
    // once.
    if (!pendingCancellation_) {
        return;
    }
    // The id is copied out first, because the reset destroys the entry that holds it.
    const QString id = QString::fromStdString(pendingCancellation_->id);
    pendingCancellation_.reset();
    emit pendingCancellationChanged();
    thenOn(this, services_.entries.cancelScheduledSend(id),
           [this](bool released) { afterRelease(released); });
}

// Reopens a scheduled send as a new message. The checks run in order: the entry must be listed,
// readable as a scheduled send, and its channel must still be found. Until the draft has been
// written the scheduled entry is not touched, so each early return leaves it as it was.
void OutboxController::edit(const QString& id) {
    const auto toast = [this](const QString& text) { services_.model.showToast(text); };
    const std::optional<corvanta_core::ActionQueueEntry> entry = scheduledEntry(id);
    const std::optional<ScheduledSendSnapshot> snapshot =
        entry ? ScheduledSendSnapshot::fromEntry(*entry) : std::nullopt;
    if (!snapshot) {
        toast(kNotEditable);
        reload();
        return;
    }
    const std::optional<Channel> channel = services_.drafts.channel(snapshot->channelId);
    if (!channel) {
        toast(kNotEditable);
        reload();
        return;
    }
    // A new message prefilled from the send, not tied to the old entry, which goes next.
    std::expected<ComposeContext, ScheduledSendReopenError> context =
        snapshot->composeContext(*channel, false);
    if (!context) {
        toast(context.error().description());
        return;
    }
    // The message is kept as a draft first: a failure or a crash between the cancellation and
    // the new send must not lose what the dialog promised to keep. Without the draft the entry
    // stays scheduled. The edit goes on once the draft's write has answered.
    thenOn(this, services_.drafts.keepAsLocalDraft(*context),
           [this, context = std::move(*context),
            entryId = snapshot->entryId](const QFuture<bool>& kept) {
               // The whole future is taken, not just its value, so that a failed write is handled
               // here too. A write that threw, or ended without a result, counts as not kept and
               // does not lead to a cancellation.
               bool written = false;
               try {
                   written = kept.resultCount() > 0 && kept.result();
               } catch (...) {
                   written = false;
               }
               editKept(context, entryId, written);
           });
}

// Continues edit() once the draft's write has ended. The temporary attachment directory is removed
// on the two paths that open no compose window; on success it is left alone, since the context has
// gone to that window.
void OutboxController::editKept(ComposeContext context, const QString& entryId, bool kept) {
    if (!kept) {
        context.removeTemporaryAttachmentDirectory();
        services_.model.showToast(kDraftNotKept);
        reload();
        return;
    }
    // The store has the last word: the entry may have started sending while the draft was being
    // written, and then the cancellation answers false.
    thenOn(this, services_.entries.cancelScheduledSend(entryId),
           [this, context = std::move(context)](bool cancelled) mutable {
               if (!cancelled) {
                   // The entry stays scheduled: the draft kept of it would be a second copy.
                   services_.drafts.removeLocalDraft(context.id);
                   context.removeTemporaryAttachmentDirectory();
                   services_.model.showToast(kAlreadySending);
                   reload();
                   return;
               }
               // The window opens before the draft is removed, so at every moment the message
               // exists in the queue, in the draft or in the window.
               services_.model.openCompose(context);
               // The compose window holds the message now; the user saves or sends it from
               // there.
               services_.drafts.removeLocalDraft(context.id);
               services_.queue.wakeQueue();
           });
}

// Only a refusal shows a toast and reloads here; a requeued action is left to the queue's
// afterRetry().
void OutboxController::retry(const QString& id) {
    thenOn(this, services_.entries.retryFailedUserAction(id), [this](bool requeued) {
        if (!requeued) {
            services_.model.showToast(kNotRetryable);
            reload();
            return;
        }
        services_.queue.afterRetry();
    });
}

// Hands the id on without waiting for an answer. The row stays in failed_ until a later snapshot
// comes without it.
void OutboxController::discard(const QString& id) {
    services_.queue.discardFailedAction(id);
}

}  // namespace corvanta::desktop

#include "moc_outbox_controller.cpp"
