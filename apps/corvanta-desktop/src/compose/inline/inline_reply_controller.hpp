#pragma once

// The inline reply panel under a conversation: its fields, the sending account, the checks
// before sending, scheduling, the close path, and a reply streamed in by the language model
// that loses the body for good at the user's first edit. Everything runs on the GUI thread.

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "messages/values/outgoing_message.hpp"
#include "models/calendar/calendar.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "outbox/schedule_send.hpp"
#include "thread/detail/thread_detail_controller.hpp"

namespace corvanta::desktop {

// Who writes the body: while `modelOwned`, the body is `modelText` followed by `suffix`, and
// any other body text is someone else's edit.
struct DraftStreamOwnership {
    bool modelOwned = false;
    QString modelText;
    QString suffix;

    friend bool operator==(const DraftStreamOwnership&, const DraftStreamOwnership&) = default;
};

// Starts one streamed reply draft of `conversation`. `token` gets each piece and `finished`
// the trimmed whole text or an error, once, all on the GUI thread. The result cancels the
// generation; a cancelled one may still finish either way.
// What a reply draft is asked from: the conversation, then a line naming who writes (the
// person, by `ownName` when known) and to whom (the reply's first recipient, by display name
// when it has one, else by address), with the greeting of the recipient by first name and the
// sign-off with the person's written out.
[[nodiscard]] QString draftReplyConversation(const QString& conversation, const QString& recipient,
                                             const std::optional<QString>& ownName);

// How the model that writes a reply draft is asked (`draftReplyRequest`).
enum class DraftModelTier {
    // The smallest model: one or two short sentences, which it keeps to worse.
    small,
    // A larger one: one to three sentences.
    large,
};

// The tier of the catalogue model `modelId`: the 360M models are small, others large.
[[nodiscard]] DraftModelTier draftModelTierOf(const QString& modelId);

// A reply draft's request: what the model reads (`prompt`), the conversation its draft is
// checked against (`source`, the request `ask` at its end; see `shownReplyDraft`), and the most
// sentences of the draft's body that are shown (`sentences`; none: any number).
struct DraftReplyRequest {
    QString prompt;
    QString source;
    QString ask;
    qsizetype sentences = 0;
};

// The request for a draft of the reply to `recipient` (as `draftReplyConversation`) on the
// transcript `conversation` ("Name: body" paragraphs, the person's own marked " (me)"). A
// message repeated by the same person (its greeting and sign-off aside) is given once, and the
// last message always.
[[nodiscard]] DraftReplyRequest draftReplyRequest(const QString& conversation,
                                                  const QString& recipient,
                                                  const std::optional<QString>& ownName,
                                                  DraftModelTier tier);

// The model's draft `draft` of a reply asked with `source` (the conversation and the request
// `ask` after it) as the panel shows it: without the conversation's speaker labels, cut before a
// turn of another person or a second greeting, without sentences copied from the conversation,
// sentences that ask for or promise what the last message says is done or that give a number of
// the conversation another role, that tell the other person as theirs what they wrote of someone
// else or that name a choice the conversation set aside, and sentences naming or numbering what
// the conversation does not hold or a call or meeting it never spoke of, and the body's sentences
// after the first `sentences` (when given); a sentence left out keeps an opening clause before a
// comma that stands on its own ("Thanks, I'll …" → "Thanks."); greeting `recipientFirst` and signed
// by `ownFirst` (when unknown, a sign-off with another person's name loses the name). Else what it
// mentioned that the conversation does not (none when nothing of the person's own was left).
[[nodiscard]] std::expected<QString, QStringList> shownReplyDraft(
    const QString& draft, const QString& source, const QString& ask,
    const std::optional<QString>& recipientFirst, const std::optional<QString>& ownFirst,
    qsizetype sentences = 0);

// The request for a second draft after the first wrote the conversation back: the message
// answered alone, asked for in other words; checked against the whole conversation as the first.
// A conversation without a last message of another person's is asked for as the first time.
[[nodiscard]] DraftReplyRequest draftRetryRequest(const QString& conversation,
                                                  const QString& recipient,
                                                  const std::optional<QString>& ownName);

// Whether the model's text `streamed` so far, asked with `source` and `ask`, has reached where
// the shown draft ends: a complete line that opens another speaker's turn or greets a second
// time, or a complete sign-off, or a sentence of the body past the first `sentences` (when
// given) begun. What follows would be left out, so the model can stop.
[[nodiscard]] bool draftStreamEnded(const QString& streamed, const QString& source,
                                    const QString& ask, qsizetype sentences = 0);

using DraftReplyStreamer = std::function<std::function<void()>(
    const QString& conversation, std::function<void(const QString&)> token,
    std::function<void(std::expected<QString, QString>)> finished)>;

// The addresses a reply to `message` starts with: To from the sender (the own addresses left
// out) and, for a reply to all, Cc from the other participants that are not already in To
// (compared by bare address).
struct ReplyPrefillAddresses {
    QStringList to;
    QStringList cc;
};
ReplyPrefillAddresses replyPrefillAddresses(const Message& message, const QStringList& own,
                                            bool replyAll);

// "Re: " before a title unless it already begins with "Re:" (case-sensitive); "Fwd: " alike.
QString inlineReplySubject(const QString& title);
QString inlineForwardSubject(const QString& title);

// The plain-text block a forward starts with, of the message completed with its stored body.
QString forwardedMessageText(const Message& message);

// The account a reply is written from: its channels as held now, the person's own addresses
// (bare and lower-cased) and name ("Noor Lindqvist"; none when not given), each channel's tint.
class ReplyAccount {
  public:
    virtual ~ReplyAccount() = default;
    [[nodiscard]] virtual QList<Channel> channels() = 0;
    [[nodiscard]] virtual QSet<QString> ownEmailAddresses() = 0;
    [[nodiscard]] virtual std::optional<QString> ownName() = 0;
    // May store an automatic tint: never asked while the options are read.
    [[nodiscard]] virtual QColor tintColor(const QUuid& channelId) = 0;
};

// The messages a reply reads and writes.
class ReplyMessages {
  public:
    virtual ~ReplyMessages() = default;
    // The message with its stored body when it came without one; else as given. Answered on
    // the GUI thread.
    [[nodiscard]] virtual QFuture<Message> completeMessage(const Message& message) = 0;
    [[nodiscard]] virtual MessageDraft applySignature(const MessageDraft& draft) = 0;
    // The quoted message below the body; the future finishes on the GUI thread.
    [[nodiscard]] virtual QFuture<MessageDraft> appendQuotedMessage(const MessageDraft& draft) = 0;
    // Queues the draft as a "send" action.
    virtual QFuture<std::expected<QUuid, MessageServiceError>> send(const MessageDraft& draft) = 0;
};

class InlineReplyController : public corvanta::desktop::InlineReplyPanelController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the conversation screen makes it")
    Q_PROPERTY(QString modeTitle READ modeTitle CONSTANT)
    Q_PROPERTY(QString modeSymbol READ modeSymbol CONSTANT)
    Q_PROPERTY(QString identity READ identity CONSTANT)
    Q_PROPERTY(QString recipients READ recipients WRITE setRecipients NOTIFY changed)
    Q_PROPERTY(QString ccRecipients READ ccRecipients WRITE setCcRecipients NOTIFY changed)
    Q_PROPERTY(QString bccRecipients READ bccRecipients WRITE setBccRecipients NOTIFY changed)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY changed)
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY bodyTextChanged)
    Q_PROPERTY(bool showCcBcc READ showCcBcc NOTIFY changed)
    Q_PROPERTY(bool showDiscardAlert READ showDiscardAlert WRITE setShowDiscardAlert NOTIFY changed)
    // The reply composer's schedule menu and panel (presets, "Pick date & time…", Schedule).
    Q_PROPERTY(corvanta::desktop::SchedulePicker* schedulePicker READ schedulePickerObject CONSTANT)
    Q_PROPERTY(
        QString selectedChannelId READ selectedChannelIdText WRITE selectChannel NOTIFY changed)
    Q_PROPERTY(QVariantList channelOptions READ channelOptions NOTIFY changed)
    Q_PROPERTY(bool isEmailChannel READ isEmailChannel NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(QString threadingWarning READ threadingWarningText NOTIFY changed)
    // Where the model's draft stands, as the panel says it: "Writing a draft…", "Draft ready to
    // review", "You edited the draft", or why there is none; empty when no draft was asked for.
    Q_PROPERTY(QString draftState READ draftState NOTIFY changed)

  public:
    struct Services {
        // Held by the panel, which its screen lets go later than the area that made it. None:
        // no channels, no addresses or name, no tints; the message as given, nothing sent.
        std::shared_ptr<ReplyAccount> account;
        std::shared_ptr<ReplyMessages> messages;
        // A toast the application clears after three seconds while it still shows it.
        std::function<void(const QString&)> showToast;
        DraftReplyStreamer streamDraftReply;
        std::function<Instant()> now;
        std::function<Calendar()> calendar;
    };
    struct Inputs {
        InlineReplyMode mode;
        // The account the conversation arrived on.
        Channel channel;
        std::function<void()> onClose;
        std::optional<QString> initialBody;
        std::optional<QString> streamingConversation;
        // How the model that writes the draft is asked.
        DraftModelTier draftTier = DraftModelTier::small;
    };

    InlineReplyController(Services services, Inputs inputs, QObject* parent = nullptr);
    ~InlineReplyController() override;

    // Shown: the prefill, then the streamed draft; the body asks for the focus afterwards.
    Q_INVOKABLE void appear();
    // Gone: the draft stops. Nothing is kept.
    Q_INVOKABLE void disappear();

    void prefill();
    void startStreamingIfNeeded();
    void stopStreaming();
    // Every change of the body, the user's and the stream's echo alike.
    Q_INVOKABLE void bodyEdited(const QString& text);

    Q_INVOKABLE void send();
    Q_INVOKABLE void sendAt(double secondsSinceEpoch);
    void send(std::optional<Instant> scheduledFor);
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void discard();
    Q_INVOKABLE void toggleCcBcc();
    // Its "Schedule" and preset choices send at their date.
    [[nodiscard]] SchedulePicker& schedulePicker() { return *picker_; }
    SchedulePicker* schedulePickerObject() { return picker_.get(); }
    // The channel list changed.
    Q_INVOKABLE void channelsUpdated();

    [[nodiscard]] QString modeTitle() const;
    [[nodiscard]] QString modeSymbol() const;
    [[nodiscard]] QString identity() const { return inputs_.mode.identity(); }
    [[nodiscard]] const QString& recipients() const { return recipients_; }
    [[nodiscard]] const QString& ccRecipients() const { return cc_; }
    [[nodiscard]] const QString& bccRecipients() const { return bcc_; }
    [[nodiscard]] const QString& subject() const { return subject_; }
    [[nodiscard]] const QString& bodyText() const { return body_; }
    void setRecipients(const QString& v);
    void setCcRecipients(const QString& v);
    void setBccRecipients(const QString& v);
    void setSubject(const QString& v);
    [[nodiscard]] bool showCcBcc() const { return showCcBcc_; }
    [[nodiscard]] bool showDiscardAlert() const { return showDiscardAlert_; }
    void setShowDiscardAlert(bool v);
    [[nodiscard]] QString selectedChannelIdText() const;
    void selectChannel(const QString& id);

    [[nodiscard]] std::optional<Channel> selectedChannel() const;
    [[nodiscard]] QList<Channel> availableChannels() const;
    [[nodiscard]] QVariantList channelOptions() const;
    [[nodiscard]] bool isEmailChannel() const;
    [[nodiscard]] bool canSend() const;
    [[nodiscard]] bool hasUnsavedContent() const;
    [[nodiscard]] std::optional<QString> threadingWarning() const;
    [[nodiscard]] QString threadingWarningText() const { return threadingWarning().value_or(""); }
    [[nodiscard]] AnyMap draftMetadata() const;
    [[nodiscard]] const DraftStreamOwnership& streamOwnership() const { return own_; }
    [[nodiscard]] bool isStreaming() const { return activeRun_.has_value(); }
    [[nodiscard]] const QString& draftState() const { return draftState_; }

  signals:
    void changed();
    void bodyTextChanged();
    void focusBodyRequested();

  private:
    void setBody(const QString& text);
    // Looks the offered accounts' tints up (which may store an automatic one) here, in C++,
    // never while a view evaluates the options.
    void refreshTints();
    void appendStreamedToken(quint64 run, const QString& token);
    // Streams the draft `request` asks for into the body.
    void startRun(const DraftReplyRequest& request);
    void finishRun(quint64 run, std::expected<QString, QString> result);
    void setDraftState(const QString& state);
    [[nodiscard]] Instant now() const;

    Services services_;
    Inputs inputs_;
    QString recipients_, cc_, bcc_, subject_, body_;
    bool showCcBcc_ = false;
    bool showDiscardAlert_ = false;
    std::unique_ptr<SchedulePicker> picker_;
    std::optional<QUuid> selectedChannelId_;
    DraftStreamOwnership own_;
    // The number of the run that may still change the body; none while idle. Every run gets a
    // new number, so the ending of a stopped run never touches a newer one.
    std::optional<quint64> activeRun_;
    quint64 runCounter_ = 0;
    // What the model was given for the latest run: its draft may name nothing else. And the
    // request at its end, which the draft must not repeat.
    QString runSource_;
    QString runAsk_;
    qsizetype runSentences_ = 0;
    // The first names the run's draft greets and is signed with, when known.
    std::optional<QString> runRecipientFirst_;
    std::optional<QString> runOwnFirst_;
    // What the latest draft was asked from, for a second request; and whether it was made.
    QString runConversation_;
    QString runRecipient_;
    std::optional<QString> runOwnName_;
    bool retried_ = false;
    // The run's own text so far (the body may start with more), and whether it has passed the
    // end of the draft shown and was stopped.
    QString runStreamed_;
    bool runEnded_ = false;
    std::function<void()> cancelRun_;
    bool sending_ = false;
    QHash<QUuid, QColor> tints_;
    QString draftState_;
};

// The base the conversation holds the controller by, so that the panel's type information knows
// the controller for a QObject.
// clang-format off
struct InlineReplyPanelControllerBase {
    Q_GADGET QML_FOREIGN(corvanta::desktop::InlineReplyPanelController) QML_ANONYMOUS };
// clang-format on

}  // namespace corvanta::desktop
