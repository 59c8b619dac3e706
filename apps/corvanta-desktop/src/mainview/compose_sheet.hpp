#pragma once

// The compose sheet's two endings over the model's compose request: sending (a new message, or
// the edit of a scheduled one) with its toasts and, for an unsubscribe request sent by mail, the
// receipt once the message has really gone out; and discarding.

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "appmodel/app_data_model.hpp"
#include "data/provider_action_queue.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// What the editor hands over when the user sends: whether the draft is scheduled, and the two
// ways to deliver it, already bound to the draft.
struct ComposeSubmission {
    // Absent: sent now.
    std::optional<Instant> scheduledFor;
    // Replaces the scheduled Outbox entry `id` with the draft; false when it is no longer
    // waiting to be sent.
    std::function<bool(const QString& id)> updateScheduled;
    // Adds the signature and the quoted message and queues the draft in the Outbox as a send:
    // the queued action's id, or the failure's text.
    std::function<std::expected<QUuid, QString>()> queue;
};

struct ComposeSheetServices {
    // Removes the request's temporary attachment folder.
    std::function<void(const ComposeContext&)> removeTemporaryAttachmentDirectory;
    // Settles once the action completed, failed, left the queue or `seconds` passed.
    std::function<QFuture<DurableActionOutcome>(const QUuid& actionId, double seconds)>
        waitForDurableStates;
    // Records that the user asked the sender to stop writing.
    std::function<QFuture<void>(const QString& senderEmail)> recordSenderUnsubscribed;
};

class ComposeSheetController : public QObject {
    Q_OBJECT

  public:
    static constexpr double kUnsubscribeReceiptTimeoutSeconds = 120.0;
    static constexpr const char* kNoLongerPending = "This message is no longer waiting to be sent.";
    static constexpr const char* kInvalidIdentity = "The Outbox row has an invalid identity.";

    ComposeSheetController(AppDataModel& model, ComposeSheetServices services,
                           QObject* parent = nullptr);

    // The editor's send: the queued action's id, or the failure the editor shows (the sheet
    // stays open, attachments in place). On success the sheet is closed before this returns and
    // the toast goes 3 s later unless another text has replaced it meanwhile.
    std::expected<QUuid, QString> send(const ComposeContext& context,
                                       const ComposeSubmission& submission);
    // The editor's discard: attachments removed, sheet closed (unless another request has
    // replaced this one), no toast.
    void discard(const ComposeContext& context);

  private:
    std::expected<QUuid, QString> finish(const ComposeContext& context, const QUuid& actionId);
    void recordReceiptWhenSent(const QUuid& actionId, const QString& senderEmail);

    QPointer<AppDataModel> model_;
    ComposeSheetServices services_;
};

}  // namespace corvanta::desktop
