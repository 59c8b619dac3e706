#include "mainview/compose_sheet.hpp"

#include <utility>

#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

ComposeSheetController::ComposeSheetController(AppDataModel& model, ComposeSheetServices services,
                                               QObject* parent)
    : QObject(parent), model_(&model), services_(std::move(services)) {}

std::expected<QUuid, QString> ComposeSheetController::send(const ComposeContext& context,
                                                           const ComposeSubmission& submission) {
    if (context.editingScheduledSendId) {
        // An entry we could not name again is refused before anything changes or is announced.
        const std::optional<QUuid> entry = parseUuid(*context.editingScheduledSendId);
        if (!entry) {
            return std::unexpected(QString::fromUtf8(kInvalidIdentity));
        }
        if (!submission.updateScheduled ||
            !submission.updateScheduled(*context.editingScheduledSendId)) {
            return std::unexpected(QString::fromUtf8(kNoLongerPending));
        }
        if (model_) {
            model_->showToast(QStringLiteral("Scheduled message updated."));
        }
        return finish(context, *entry);
    }
    if (!submission.queue) {
        return std::unexpected(QStringLiteral("The message could not be queued."));
    }
    const std::expected<QUuid, QString> queued = submission.queue();
    if (!queued) {
        return queued;
    }
    if (model_) {
        model_->showToast(submission.scheduledFor ? QStringLiteral("Message scheduled.")
                                                  : QStringLiteral("Sending message..."));
    }
    if (!submission.scheduledFor && context.unsubscribeReceiptSender) {
        recordReceiptWhenSent(*queued, *context.unsubscribeReceiptSender);
    }
    return finish(context, *queued);
}

void ComposeSheetController::discard(const ComposeContext& context) {
    if (services_.removeTemporaryAttachmentDirectory) {
        services_.removeTemporaryAttachmentDirectory(context);
    }
    // A request that replaced this one meanwhile (the send may wait for the queue) stays open.
    if (model_ && model_->composeContext() && model_->composeContext()->id == context.id) {
        model_->setComposeContext(std::nullopt);
    }
}

std::expected<QUuid, QString> ComposeSheetController::finish(const ComposeContext& context,
                                                             const QUuid& actionId) {
    // The toast's 3 s clear is `showToast`'s own: it clears only while this text still shows.
    discard(context);
    return actionId;
}

void ComposeSheetController::recordReceiptWhenSent(const QUuid& actionId,
                                                   const QString& senderEmail) {
    if (!services_.waitForDurableStates || !services_.recordSenderUnsubscribed) {
        return;
    }
    // Outlives the sheet: holds only the action and the address (and the record service).
    auto record = services_.recordSenderUnsubscribed;
    thenOn(this, services_.waitForDurableStates(actionId, kUnsubscribeReceiptTimeoutSeconds),
           [record = std::move(record), senderEmail](const DurableActionOutcome& done) {
               if (done.kind == DurableActionOutcome::Kind::completed) {
                   (void)record(senderEmail);
               }
           });
}

}  // namespace corvanta::desktop

#include "moc_compose_sheet.cpp"
