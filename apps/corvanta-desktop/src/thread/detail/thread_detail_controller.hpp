#pragma once
// The open conversation's view state behind the thread detail screen: its messages oldest
// first as rows (the newest always expanded), which rows the user expanded, the reply area,
// marking read when the conversation is first shown, and each row's full message read from
// storage the first time it is expanded, with its body prepared for display.

#include <QAbstractListModel>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include <corvanta/action_queue_records.hpp>

#include "live/change_center.hpp"
#include "mailrender/email_display_content.hpp"
#include "messages/message_actions.hpp"
#include "models/activity.hpp"
#include "models/catalogue.hpp"
#include "models/message.hpp"
#include "models/message_thread.hpp"
#include "models/pending_reply_draft.hpp"
#include "records/action.hpp"
#include "thread/detail/attachment_preview.hpp"

namespace corvanta::desktop {

class AttachmentCache;
class AttachmentPreview;
class DataManager;
class MessageRows;
class OutboxRows;
class MessageAttachmentList;
class MessageService;

// The display content of a mail's body; none for other messages and bodies that have none.
std::optional<EmailDisplayContent> displayContentOf(const Message& message);

// The avatar colour of a raw sender text (or "unknown" without one): djb2 over its UTF-8 bytes,
// modulo the seven palette colours, as "#rrggbb".
QString threadAvatarColor(const std::optional<QString>& sender);
// The initial on the avatar: the extracted name's first character upper-cased, "?" without a
// sender, empty for an empty name.
QString threadAvatarInitial(const std::optional<QString>& sender);
// "Unknown" when there are no names; else the first three joined with ", " and ", +N" for the
// rest.
QString threadSenderSummary(const QStringList& names);

// A queued or failed send of this conversation: a "send" whose payload's "threadId" is the
// conversation's external id, in the conversation's channel (none with none).
bool threadOutboxEntryBelongs(const corvanta_core::ActionQueueEntry& entry,
                              const MessageThread& thread);

// The reply area: "reply", "replyAll" or "forward" on one message.
struct InlineReplyMode {
    enum class Kind { reply, replyAll, forward };
    Kind kind = Kind::reply;
    Message message;
    // "reply:<UUID>", "replyAll:<UUID>" or "forward:<UUID>", the message id upper-case.
    [[nodiscard]] QString identity() const;
    friend bool operator==(const InlineReplyMode&, const InlineReplyMode&) = default;
};

// Related activities: those linked through the messages, then those linked only through the
// stored thread, each once, latest start first (ties keep that order).
QList<Activity> mergeRelatedActivities(const QList<Activity>& byMessages,
                                       const QList<Activity>& byThread);
// "Status • Someday" for a task or reminder without a planned time, else the status and the
// start relative to `now`.
QString relatedActivitySubtitle(const Activity& activity, Instant now);
// The SVG logo of an action's source: the first source whose slug matches ignoring case, when
// its logo's format is "svg" (any case).
std::optional<QString> standardActionLogoSvg(const StandardMessageAction& action,
                                             const QList<Source>& sources);

class ThreadDetailController;

// The stored side of the conversation (the data manager in the application).
class ThreadStore {
  public:
    // Reads one stored message (none when missing or deleted).
    virtual QFuture<std::optional<Message>> fetchMessage(const QUuid& id) = 0;
    // The failed user actions followed by the scheduled sends, read off the main thread.
    virtual QFuture<QList<corvanta_core::ActionQueueEntry>> outboxEntries() = 0;
    // The standard actions of the messages, prepared and matched off the main thread.
    virtual QFuture<QList<StandardMessageAction>> standardActions(QList<Message> messages) = 0;
    // The published sources (action logos).
    virtual QList<Source> sources() = 0;

  protected:
    ~ThreadStore() = default;
};

// The published activities linked to the conversation.
class ThreadRelations {
  public:
    // Those linked to the conversation's messages, and to its stored thread row; the future
    // finishes on the caller's thread.
    virtual QFuture<ConversationActivities> linkedActivities(const MessageThread& thread) = 0;

  protected:
    ~ThreadRelations() = default;
};

// The writes of the messages (the message service in the application).
class ThreadTriage {
  public:
    // Marks the messages read on opening the conversation.
    virtual void markReadOnOpen(const QList<Message>& messages) = 0;
    // The action row's writes: favourite and read as single changes, the rest as changes of
    // the whole conversation.
    virtual void toggleFavorite(const Message& message) = 0;
    virtual void setRead(const QList<Message>& messages, bool read) = 0;
    virtual void changeStatus(const QList<Message>& messages, Message::Status to,
                              const QString& verb, ActionType action) = 0;
    virtual void snooze(const QList<Message>& messages, Instant until) = 0;
    virtual void unsnooze(const QList<Message>& messages) = 0;

  protected:
    ~ThreadTriage() = default;
};

// Where the window goes from the conversation (the application model in the application).
class ThreadNavigation {
  public:
    // "Open Outbox".
    virtual void openOutbox() = 0;
    virtual void openActivity(const Activity& activity) = 0;
    virtual void trackAsActivity(const MessageThread& thread) = 0;
    virtual void closeThread() = 0;
    virtual void selectNextThread() = 0;

  protected:
    ~ThreadNavigation() = default;
};

// The inline reply panel's controller as a conversation holds it and hands it to the panel: the
// panel's own controller (the composer's, whose library sits above this one) derives from it.
class InlineReplyPanelController : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
};

// The reply area's channel, the pending reply draft and the inline reply panel.
class ThreadReplies {
  public:
    // The channels of an id (the reply channel), answered later.
    virtual QFuture<QList<Channel>> channels(const QUuid& id) = 0;
    // Whether the id is one of the enabled e-mail channels (reply offered).
    virtual bool isEnabledEmailChannel(const QUuid& id) = 0;
    // The application model's pending reply draft, and clearing it.
    virtual std::optional<PendingReplyDraft> pendingReplyDraft() = 0;
    virtual void clearPendingReplyDraft() = 0;
    // The panel's controller for a mode on a channel, with the seeded body and conversation
    // and the close to call; none: the reply area shows no panel.
    virtual std::unique_ptr<InlineReplyPanelController> makeInlineReply(
        const InlineReplyMode& mode, const Channel& channel, std::optional<QString> body,
        std::optional<QString> conversation, std::function<void()> onClose) = 0;

  protected:
    ~ThreadReplies() = default;
};

// The desktop around the conversation: the system's openers, the log and the shortcut map.
class ThreadDesktop {
  public:
    // Opens an address outside, and a cached attachment in its default application; whether it
    // was opened.
    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool openFile(const QUrl& file) = 0;
    virtual void log(const QString& line) = 0;
    // The display text of the chord bound to a shortcut action by identifier (empty when it
    // has none), and a hook that runs `changed` after every change of the map while `context`
    // lives.
    virtual QString chordText(const QString& actionId) = 0;
    virtual void observeShortcuts(QObject* context, std::function<void()> changed) = 0;

  protected:
    ~ThreadDesktop() = default;
};

// The store and the related activities over the data manager and the stored messages, and the
// triage writes over the
// message service (origin "thread_open" on opening, the user's otherwise).
class ThreadDetailOver final : public ThreadStore, public ThreadRelations, public ThreadTriage {
  public:
    ThreadDetailOver(DataManager& data, MessageRows& stored, OutboxRows& outbox,
                     MessageService& messages)
        : data_(data), stored_(stored), outbox_(outbox), messages_(messages) {}

    QFuture<std::optional<Message>> fetchMessage(const QUuid& id) override;
    QFuture<QList<corvanta_core::ActionQueueEntry>> outboxEntries() override;
    QFuture<QList<StandardMessageAction>> standardActions(QList<Message> messages) override;
    QList<Source> sources() override;

    QFuture<ConversationActivities> linkedActivities(const MessageThread& thread) override;

    void markReadOnOpen(const QList<Message>& messages) override;
    void toggleFavorite(const Message& message) override;
    void setRead(const QList<Message>& messages, bool read) override;
    void changeStatus(const QList<Message>& messages, Message::Status to, const QString& verb,
                      ActionType action) override;
    void snooze(const QList<Message>& messages, Instant until) override;
    void unsnooze(const QList<Message>& messages) override;

  private:
    DataManager& data_;
    MessageRows& stored_;
    OutboxRows& outbox_;
    MessageService& messages_;
};

// One row per message, oldest first; rows are keyed by message id and never recreated for a
// change of their content.
class ThreadMessageRows : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        SenderNameRole,
        SenderTooltipRole,
        InitialRole,
        AvatarColorRole,
        TimeTextRole,
        PreviewRole,
        ExpandedRole,
        IsLastRole,
        IsEmailRole,
        HydratedRole,
        // The display HTML: full and without the quoted history (empty when there is none).
        FullHtmlRole,
        CollapsedHtmlRole,
        HidesQuoteContainersRole,
        // The plain preview shown when the message has no display content.
        BodyTextRole,
        HasDisplayContentRole,
        // Whether the full or the collapsed HTML refers to remote content.
        FullHasRemoteRole,
        CollapsedHasRemoteRole,
        // The body's images are being fetched ("Loading attached images…").
        ResolvingBodyImagesRole,
        // The card's attachment list (null while there is nothing to list).
        AttachmentListRole,
        // A message other than a mail: its preview as inline markdown.
        MarkdownHtmlRole,
    };
    explicit ThreadMessageRows(ThreadDetailController& owner) : owner_(owner) {}
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // How many times a row's body was prepared for display: once per row until it changes.
    [[nodiscard]] int preparations() const { return preparations_; }

  private:
    friend class ThreadDetailController;
    // What the roles show of a row's card, prepared from its message once.
    struct Card {
        std::optional<EmailDisplayContent> content;
        bool hydrated = false;
        bool resolvingImages = false;
        bool isEmail = false;
        bool fullHasRemote = false;
        bool collapsedHasRemote = false;
        QString preview;
        QString bodyText;
        QString markdownHtml;
    };
    [[nodiscard]] const Card& cardOf(int row) const;
    // Called before the rows announce a change of the message, or of all of them.
    void forget(const QUuid& id) { cards_.remove(id); }
    void forgetAll() { cards_.clear(); }

    ThreadDetailController& owner_;
    mutable QHash<QUuid, Card> cards_;
    mutable int preparations_ = 0;
};

class ThreadDetailController : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvanta::desktop::ThreadMessageRows* rows READ rows CONSTANT)
    Q_PROPERTY(QString threadId READ threadId NOTIFY threadChanged)
    // The oldest message's row id, where the view starts; empty without messages.
    Q_PROPERTY(QString firstMessageId READ firstMessageId NOTIFY threadChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY threadChanged)
    Q_PROPERTY(QString senderSummary READ senderSummary NOTIFY threadChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY threadChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY threadChanged)
    // The header's To group: the newest message's kind, source and the name shown for it.
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY threadChanged)
    Q_PROPERTY(QString kindSymbol READ kindSymbol NOTIFY threadChanged)
    Q_PROPERTY(QString kindColor READ kindColor NOTIFY threadChanged)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY threadChanged)
    Q_PROPERTY(QString sourceSlug READ sourceSlug NOTIFY threadChanged)
    Q_PROPERTY(QVariant sourceLogo READ sourceLogo NOTIFY threadChanged)
    // The action row's state, from the newest message (all read from every loaded one).
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY threadChanged)
    Q_PROPERTY(bool allRead READ allRead NOTIFY threadChanged)
    Q_PROPERTY(bool isDone READ isDone NOTIFY threadChanged)
    Q_PROPERTY(bool isSnoozed READ isSnoozed NOTIFY threadChanged)
    Q_PROPERTY(bool replyAvailable READ replyAvailable NOTIFY threadChanged)
    Q_PROPERTY(QString replyModeIdentity READ replyModeIdentity NOTIFY replyModeChanged)
    // The reply area shows a composer only with both a mode and a resolved channel.
    Q_PROPERTY(bool hasReplyChannel READ hasReplyChannel NOTIFY replyChannelChanged)
    Q_PROPERTY(QString replyChannelName READ replyChannelName NOTIFY replyChannelChanged)
    Q_PROPERTY(bool composerShown READ composerShown NOTIFY composerShownChanged)
    Q_PROPERTY(QString seededDraftBody READ seededDraftBody NOTIFY replyModeChanged)
    // The panel's controller while a mode and a channel are set: a new one for each mode
    // identity, so another mode or message starts afresh.
    Q_PROPERTY(corvanta::desktop::InlineReplyPanelController* inlineReply READ inlineReply NOTIFY
                   inlineReplyChanged)
    // [{ id, label, icon, logoSvg }] in the matcher's order.
    Q_PROPERTY(QVariantList standardActions READ standardActionsList NOTIFY standardActionsChanged)
    // [{ id, identifier, title, subtitle, icon, color }], computed once per change.
    Q_PROPERTY(
        QVariantList relatedActivities READ relatedActivitiesList NOTIFY relatedActivitiesChanged)
    // The strip about the conversation's first outbox entry (failed ones first).
    Q_PROPERTY(bool hasOutboxEntry READ hasOutboxEntry NOTIFY outboxChanged)
    Q_PROPERTY(bool outboxEntryFailed READ outboxEntryFailed NOTIFY outboxChanged)
    Q_PROPERTY(QString outboxStatusText READ outboxStatusText NOTIFY outboxChanged)
    // The user default "alwaysLoadRemoteImages": remote images load in every mail.
    Q_PROPERTY(bool alwaysLoadRemoteImages READ alwaysLoadRemoteImages WRITE
                   setAlwaysLoadRemoteImages NOTIFY alwaysLoadRemoteImagesChanged)
    // The attachment preview window's state (null without one).
    Q_PROPERTY(
        corvanta::desktop::AttachmentPreview* attachmentPreview READ attachmentPreview CONSTANT)
    // Moves on every change of the user's shortcut map, so that the toolbar's tips re-read
    // their chords.
    Q_PROPERTY(int shortcutsRevision READ shortcutsRevision NOTIFY shortcutsChanged)

  public:
    // What the controller reaches; each must outlive it. A part left null is skipped.
    struct Services {
        ThreadStore* store = nullptr;
        ThreadRelations* relations = nullptr;
        ThreadTriage* triage = nullptr;
        ThreadNavigation* navigation = nullptr;
        ThreadReplies* replies = nullptr;
        ThreadDesktop* desktop = nullptr;
        // The system clock when empty.
        std::function<Instant()> now;
        // Where "ActionQueueChanged", the inline reply requests and the data changes are
        // posted; the shared centre when null.
        ChangeCenter* changes = nullptr;
        // Attachment files, a missing attachment list fetched again and the body's images;
        // without it rows list what the message holds and embed nothing.
        std::shared_ptr<AttachmentCache> attachments;
        AttachmentPreview* preview = nullptr;
    };

    explicit ThreadDetailController(Services services, QObject* parent = nullptr);
    ~ThreadDetailController() override;

    // The conversation shown. The first one is marked read; a later one keeps the expansion
    // and the reply area as they are.
    void setThread(const MessageThread& thread);
    [[nodiscard]] const MessageThread& thread() const { return thread_; }

    [[nodiscard]] ThreadMessageRows* rows() { return &rows_; }
    [[nodiscard]] QString threadId() const { return thread_.id; }
    [[nodiscard]] QString firstMessageId() const {
        return sorted_.isEmpty() ? QString() : sorted_.first().id.toString(QUuid::WithoutBraces);
    }
    // The newest message's title with its character references decoded.
    [[nodiscard]] QString subject() const;
    // The loaded messages, else the stored row's count, else 0.
    [[nodiscard]] int messageCount() const;
    // "1 message", else "N messages".
    [[nodiscard]] QString countText() const;
    [[nodiscard]] bool hasSource() const;
    [[nodiscard]] QString kindSymbol() const;
    [[nodiscard]] QString kindColor() const;
    [[nodiscard]] QString sourceName() const;
    [[nodiscard]] QString sourceSlug() const;
    [[nodiscard]] QVariant sourceLogo() const;
    [[nodiscard]] bool isFavorite() const { return latestMessage().isFavorited; }
    [[nodiscard]] bool allRead() const;
    [[nodiscard]] bool isDone() const;
    [[nodiscard]] bool isSnoozed() const;
    [[nodiscard]] bool replyAvailable() const;
    // The senders' names oldest first (or the row's participants without messages), once each.
    [[nodiscard]] QStringList participantNames() const;
    [[nodiscard]] QString senderSummary() const { return threadSenderSummary(participantNames()); }

    [[nodiscard]] const QList<Message>& sortedMessages() const { return sorted_; }
    [[nodiscard]] const QSet<QUuid>& expandedMessageIds() const { return expanded_; }
    [[nodiscard]] bool isExpanded(int row) const;
    // The message as the row's card shows it: the stored one once read, else the thread's.
    [[nodiscard]] Message displayedMessage(int row) const;
    [[nodiscard]] bool isHydrated(const QUuid& id) const { return hydrated_.contains(id); }
    [[nodiscard]] int storageReads() const { return reads_; }

    Q_INVOKABLE void toggleExpanded(const QString& messageId);
    // "reply", "replyAll" or "forward" on the latest message.
    Q_INVOKABLE void toggleInlineReply(const QString& kind);
    Q_INVOKABLE void closeInlineReply();
    void toggleInlineReply(const InlineReplyMode& mode);
    [[nodiscard]] const std::optional<InlineReplyMode>& activeReplyMode() const { return reply_; }
    [[nodiscard]] QString replyModeIdentity() const {
        return reply_ ? reply_->identity() : QString();
    }

    // The channel a reply goes out from: cleared at once for another conversation, then
    // looked up; an answer for a conversation or channel no longer shown is dropped.
    void resolveReplyChannel();
    [[nodiscard]] bool hasReplyChannel() const { return replyChannel_.has_value(); }
    [[nodiscard]] QString replyChannelName() const {
        return replyChannel_ ? replyChannel_->name : QString();
    }
    [[nodiscard]] bool composerShown() const { return reply_ && replyChannel_; }
    [[nodiscard]] InlineReplyPanelController* inlineReply() const { return inlineReply_; }
    [[nodiscard]] QString seededDraftBody() const { return seededBody_.value_or(QString()); }
    [[nodiscard]] const std::optional<QString>& seededDraftConversation() const {
        return seededConversation_;
    }
    // Takes over the application's pending reply draft when it is for this conversation and
    // opens a reply with its text.
    Q_INVOKABLE void consumePendingReplyDraft();
    // "app.message.inlineReplyRequested": reply-all when "mode" is the text "replyAll", else a
    // reply, on the latest message.
    void handleInlineReplyRequest(const QVariantMap& userInfo);
    // The composer's own dismissal: the seeds clear, then the area closes.
    Q_INVOKABLE void dismissComposer();

    [[nodiscard]] const QList<StandardMessageAction>& standardMessageActions() const {
        return standardActions_;
    }
    [[nodiscard]] QVariantList standardActionsList() const;
    Q_INVOKABLE void openStandardAction(const QString& id);

    [[nodiscard]] const QList<Activity>& relatedActivities() const { return related_; }
    [[nodiscard]] QVariantList relatedActivitiesList() const;
    void refreshRelatedActivities();
    Q_INVOKABLE void openRelatedActivity(const QString& id);

    // The action row.
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void toggleRead();
    Q_INVOKABLE void toggleDone();
    // Seconds since 1970.
    Q_INVOKABLE void snoozeThread(double until);
    // The menu's presets in order: later today, tomorrow, this weekend, next week (from now on
    // the user's calendar); any other index does nothing.
    Q_INVOKABLE void snoozeWithPreset(int index);
    Q_INVOKABLE void unsnoozeThread();
    Q_INVOKABLE void trackThreadAsActivity();
    Q_INVOKABLE void deleteThread();
    Q_INVOKABLE void closeThread();

    Q_INVOKABLE void refreshOutboxEntries();
    Q_INVOKABLE void openOutbox();
    [[nodiscard]] const QList<corvanta_core::ActionQueueEntry>& threadOutboxEntries() const {
        return outbox_;
    }
    [[nodiscard]] bool hasOutboxEntry() const { return !outbox_.isEmpty(); }
    [[nodiscard]] bool outboxEntryFailed() const;
    // "Not sent" or "Scheduled", then " · " and the scheduled time when there is one.
    [[nodiscard]] QString outboxStatusText() const;

    [[nodiscard]] AttachmentPreview* attachmentPreview() const;
    // The displayed message's attachments without the images its body shows.
    [[nodiscard]] QList<MessageFileAttachment> visibleAttachments(int row) const;
    [[nodiscard]] QSet<QString> bodyImageAttachmentIds(const QUuid& id) const;
    [[nodiscard]] bool isResolvingBodyImages(const QUuid& id) const;
    [[nodiscard]] MessageAttachmentList* attachmentList(const QUuid& id) const {
        return attachmentLists_.value(id);
    }

    // A link clicked in a message's text: out through the application's opener (http, https
    // and mailto); whether it went.
    Q_INVOKABLE bool openLink(const QString& url);

    [[nodiscard]] bool alwaysLoadRemoteImages() const;
    void setAlwaysLoadRemoteImages(bool on);

    // The label followed by " (", the action's chord as the user bound it, and ")"; the label
    // alone when the action has no chord. QML reads `shortcutsRevision` beside it.
    Q_INVOKABLE QString labelWithShortcut(const QString& label, const QString& actionId) const;
    [[nodiscard]] int shortcutsRevision() const { return shortcutsRevision_; }

  signals:
    void shortcutsChanged();
    void outboxChanged();
    void alwaysLoadRemoteImagesChanged();
    void threadChanged();
    // The first conversation, or another one in its place (not an update of the same one):
    // the view goes back to the first message.
    void conversationOpened();
    void replyModeChanged();
    void replyChannelChanged();
    void composerShownChanged();
    void inlineReplyChanged();
    void standardActionsChanged();
    void relatedActivitiesChanged();

  private:
    friend class ThreadMessageRows;
    int shortcutsRevision_ = 0;
    struct Prepared {
        Message message;
        std::optional<EmailDisplayContent> content;
        QSet<QString> bodyImageIds;
        bool resolvingImages = false;
        // Which hydration wrote it: a late image result of an earlier one is dropped.
        quint64 load = 0;
        // The body as read, before its images were embedded: the thread hands that one again.
        std::optional<QString> readData;
    };
    void markReadOnOpen();
    void loadFullMessage(int row);
    // The loaded message: its attachment list fetched again when missing, then shown, then its
    // images embedded.
    void completeHydration(Message message);
    void publishHydrated(const Message& message);
    // The row's attachment list follows its expansion and what there is to list.
    void syncAttachmentList(int row);
    void syncAttachmentLists();
    void rowChanged(const QUuid& id);
    [[nodiscard]] int rowOf(const QUuid& id) const;
    [[nodiscard]] Message latestMessage() const;
    // The messages an action applies to: the loaded ones, else the newest alone.
    [[nodiscard]] QList<Message> actionMessages() const;
    void loadStandardActions();
    void scheduleRelatedRefresh();
    void setReplyChannel(std::optional<Channel> channel);
    void setReplyMode(std::optional<InlineReplyMode> mode);
    void refreshInlineReply();

    Services services_;
    ThreadMessageRows rows_;
    MessageThread thread_;
    QList<Message> sorted_;
    bool shown_ = false;
    QSet<QUuid> expanded_;
    std::optional<InlineReplyMode> reply_;
    QHash<QUuid, Prepared> hydrated_;
    QSet<QUuid> loading_;
    quint64 hydrations_ = 0;
    QHash<QUuid, MessageAttachmentList*> attachmentLists_;
    int reads_ = 0;
    QList<corvanta_core::ActionQueueEntry> outbox_;
    quint64 outboxLoad_ = 0;
    ChangeCenter* changes_ = nullptr;
    ChangeCenter::Token queueToken_ = 0;
    QList<ChangeCenter::Token> tokens_;
    std::optional<Channel> replyChannel_;
    quint64 replyLookup_ = 0;
    QPointer<InlineReplyPanelController> inlineReply_;
    QString inlineReplyIdentity_;
    std::optional<QString> seededBody_;
    std::optional<QString> seededConversation_;
    QList<StandardMessageAction> standardActions_;
    quint64 actionsLoad_ = 0;
    QList<Activity> related_;
    bool relatedPending_ = false;
    quint64 relatedLoad_ = 0;
    // Checked by late storage reads: the controller is still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvanta::desktop
