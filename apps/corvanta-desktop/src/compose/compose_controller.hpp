#pragma once

// The compose window's state and endings, headless: the sending account and its derived values,
// the rules that enable Send, the draft the actions build, the checks that stop a send, Save
// Draft, the discard decision and the window's toasts. The view binds to it; every call is on
// the GUI thread.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "messages/values/outgoing_message.hpp"
#include "models/any_codable.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// What the compose window's endings reach in its host, for the message `context` describes.
class ComposeHost {
  public:
    virtual ~ComposeHost() = default;
    // Queues (or, while a scheduled send is edited, rewrites) the draft and answers the Outbox
    // action's id or the text to show.
    [[nodiscard]] virtual std::expected<QUuid, QString> send(const ComposeContext& context,
                                                             const MessageDraft& draft) = 0;
    virtual void discard(const ComposeContext& context) = 0;
    // Closes the window.
    virtual void close(const ComposeContext& context) = 0;
};

// Where Save Draft keeps the draft.
class ComposeDraftStore {
  public:
    virtual ~ComposeDraftStore() = default;
    // The local draft store's save, queued: true only when the row was written.
    [[nodiscard]] virtual QFuture<bool> saveLocalDraft(const MessageDraft& draft,
                                                       const QString& channelName,
                                                       const QUuid& id) = 0;
    // Queues the draft as a provider "save_draft" action: true when it was stored.
    [[nodiscard]] virtual QFuture<bool> queueDraftAction(const MessageDraft& draft) = 0;
};

// The application's toast, read and written. It outlives every compose window: a toast is
// cleared after its window has gone.
class ComposeToast {
  public:
    virtual ~ComposeToast() = default;
    [[nodiscard]] virtual std::optional<QString> toast() = 0;
    virtual void setToast(std::optional<QString> toast) = 0;
};

struct ComposeServices {
    ComposeHost& host;
    ComposeDraftStore& drafts;
    ComposeToast& toasts;
    // The file names of the draft's attachments that cannot be read in full; none when empty.
    std::function<QStringList(const MessageDraft&)> unreadableAttachmentNames;
    // Runs `work` after `ms` milliseconds on the GUI thread; a single-shot timer when empty.
    std::function<void(int ms, std::function<void()> work)> later;
    // "Scheduled for <date>" in the user's locale; abbreviated date, short time when empty.
    std::function<QString(Instant)> formatScheduledDate;
};

class ComposeController : public QObject {
    Q_OBJECT

  public:
    static constexpr int kToastClearMs = 4000;
    static constexpr auto kErrorPrefix = "\u26A0\uFE0F ";

    ComposeController(ComposeContext context, QList<Channel> liveChannels, ComposeServices services,
                      QObject* parent = nullptr);

    // ---- the fields, as typed
    QString recipients;
    QString ccRecipients;
    QString bccRecipients;
    QString subject;
    QString bodyText;
    QList<MessageAttachment> attachments;
    std::optional<QUuid> selectedChannelId;
    bool showDiscardAlert = false;

    [[nodiscard]] const ComposeContext& context() const { return context_; }
    void setLiveChannels(QList<Channel> channels) { liveChannels_ = std::move(channels); }

    // ---- derived values
    [[nodiscard]] QList<Channel> availableChannels() const;
    [[nodiscard]] std::optional<Channel> selectedChannel() const;
    [[nodiscard]] bool isEmailChannel() const;
    [[nodiscard]] bool isCrossAccountReply() const;
    [[nodiscard]] std::optional<QString> threadingWarning() const;
    [[nodiscard]] QString composeTitle() const;
    [[nodiscard]] bool isEditingScheduledSend() const;
    [[nodiscard]] bool canSend() const;
    [[nodiscard]] bool hasUnsavedContent() const;
    // The entries of To, Cc and Bcc, as typed, whose address fails the core's check; an entry
    // holding a control character (a pasted line break) always fails.
    [[nodiscard]] QStringList invalidRecipientAddresses() const;
    [[nodiscard]] AnyMap draftMetadata() const;
    // The draft of a send (`forSave` false) or of Save Draft.
    [[nodiscard]] MessageDraft buildDraft(std::optional<Instant> scheduledFor, bool forSave) const;

    // ---- actions
    // The one send path; true when the window closed.
    bool send(std::optional<Instant> scheduledFor);
    // The Send / Update button: with the edited entry's date while editing a scheduled send.
    bool sendNow() {
        return send(isEditingScheduledSend() ? context_.prefilledScheduledFor : std::nullopt);
    }
    // Writes the local draft and queues the provider draft action; closes with "Draft saved"
    // once either was stored, else shows "Couldn't save draft." and stays. `done` gets whether
    // it closed.
    void saveDraft(std::function<void(bool closed)> done = {});
    // The close button: asks first when something was typed.
    void requestClose();
    // The alert's destructive button.
    void confirmDiscard();
    void showToast(const QString& text, bool isError);
    // The last error this window posted, shown in the window itself (the app's toast lies under
    // the compose sheet); cleared by the next send or save and by a toast that is no error.
    [[nodiscard]] const QString& errorNotice() const { return errorNotice_; }
    // The files the open panel returned, in its order; files whose size cannot be read are
    // skipped silently. Nothing is copied.
    void attachFiles(const QList<QUrl>& urls);
    // Removes the entry with that id; the file is not touched.
    void removeAttachment(const QUuid& id);

  private:
    void closeWindow();

    ComposeContext context_;
    QList<Channel> liveChannels_;
    ComposeServices services_;
    bool saving_ = false;
    QString errorNotice_;
};

// The domain of the channel's address (its name): the text after the first "@" of the core's
// `extract_email`; none without one.
std::optional<QString> accountDomain(const Channel& channel);

// The attachment of a local file: a new id, the last path component, the MIME type of its
// content (`QMimeDatabase`; "application/octet-stream" when unknown) and its size; none when the
// file's size cannot be read.
std::optional<MessageAttachment> attachmentFromFile(const QUrl& url);
// "photo", "film", "waveform", "doc.richtext", "doc.zipper" or "doc" for a MIME type.
QString attachmentSymbolName(const QString& mimeType);

// The subject with CR and LF as blanks, so that no typed or pasted line break reaches a header.
QString subjectWithoutLineBreaks(const QString& subject);

}  // namespace corvanta::desktop
