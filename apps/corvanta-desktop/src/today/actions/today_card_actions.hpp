#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <QVariantList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include "assist/actions/drafting_card_keys.hpp"
#include "assist/assist_card_item.hpp"
#include "assist/sender_items.hpp"
#include "assist/tiles/assist_tile_controller.hpp"
#include "corvanta/free_time.hpp"
#include "data/account_fence.hpp"
#include "data/assist_queries.hpp"
#include "data/sender_sweeps.hpp"
#include "messages/values/outgoing_message.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/contact.hpp"
#include "models/message_thread.hpp"
#include "models/pending_reply_draft.hpp"
#include "records/action.hpp"

namespace corvanta::desktop {

using RuleOutcome = SenderRuleCreationOutcome;

// The unsubscribe waiting for the user's confirmation.
struct PendingSenderUnsubscribe {
    AssistCardItem card;
    QString sender;
    SenderUnsubscribeTargetItem target;
    SenderUnsubscribeMethod method;

    friend bool operator==(const PendingSenderUnsubscribe&,
                           const PendingSenderUnsubscribe&) = default;
};

// Whether an unsubscribe address taken from a mail may be used: https (or, for a page the
// user's browser opens, http) to a host that is not this machine or a private network. Host
// names are left to the core's lane, which checks every address they resolve to; literal
// addresses and "localhost" names are refused here already.
[[nodiscard]] bool isPublicUnsubscribeUrl(const QUrl& url, bool allowHttp);

// The minutes to look for when an activity moves to the next free slot: its length, at least
// `minimum`; 30 when its end is not after its start.
[[nodiscard]] qint64 slotSearchMinutes(const Activity& activity, qint64 minimum);

// The calendars a focus hold can go to: the enabled "calendar" channels in order, each labelled
// by its connection and its own name.
[[nodiscard]] QList<FocusHoldCalendar> calendarChoices(const QList<Channel>& channels,
                                                       const QList<Connection>& connections);

// The confirmation dialog's title for what is pending.
[[nodiscard]] QString unsubscribeConfirmationTitle(
    const std::optional<PendingSenderUnsubscribe>& pending);

// What the card actions of the Today screen reach, in small interfaces by the object behind
// them: the account's data, the automations, the connect suggestions, the deck and the
// window. The application implements them over its services (today_actions_app.hpp); tests
// drive the actions with fakes and a real core.

// The account's reads. The account database open now: work compares it with the one captured
// at its start.
class TodayAccountReads {
  public:
    virtual AccountFence account() = 0;
    // Whether an account database is open.
    virtual bool hasStorage() = 0;
    virtual QList<Activity> activities() = 0;
    virtual QList<Contact> contacts() = 0;
    virtual QList<Channel> channels() = 0;
    virtual QList<Connection> connections() = 0;
    virtual QFuture<std::optional<CommitmentSource>> queryCommitmentSource(QString id) = 0;
    virtual QFuture<std::optional<SenderUnsubscribeTargetItem>> querySenderUnsubscribeTarget(
        QString sender) = 0;
    // The stored conversation of a thread row (its lower-case id).
    virtual QFuture<std::optional<MessageThread>> queryThreadById(QString id) = 0;
    // A conversation by its provider key, on the channel when given.
    virtual QFuture<std::optional<MessageThread>> queryConversation(
        QString id, std::optional<QUuid> channel) = 0;
    virtual QFuture<QString> transcript(const MessageThread& thread) = 0;
    // The next free slot of the captured account, on the database queue; none when that
    // account is no longer open.
    virtual QFuture<std::optional<corvanta_core::SlotSuggestion>> nextFreeSlot(
        qint64 minutes, std::optional<QString> ignoring, qint32 offset, AccountFence fence) = 0;
    virtual std::optional<Channel> calendarChannel(const Activity& activity) = 0;

  protected:
    ~TodayAccountReads() = default;
};

// The account's writes.
class TodayAccountWrites {
  public:
    // Writes a new activity into the captured account on the database queue; the failure's
    // description (no open database, another account, a refused write).
    virtual QFuture<std::expected<Activity, QString>> insertActivity(Activity activity,
                                                                     AccountFence fence) = 0;
    // Puts a stored activity into the published list and announces it.
    virtual void publishActivity(const Activity& activity) = 0;
    // `stored` hears, at once or later, whether the activity was stored (false once another
    // account is open).
    virtual void saveActivity(const Activity& activity, std::function<void(bool)> stored) = 0;
    virtual void linkThread(const MessageThread& thread, const QUuid& activityId) = 0;
    virtual QFuture<void> setSuggestionStatus(QString id, QString status) = 0;
    virtual void queueCalendarUpdate(const Activity& activity, const Channel& channel) = 0;
    virtual QFuture<void> recordSenderUnsubscribed(QString sender) = 0;
    // Into the action queue; true when stored.
    virtual QFuture<bool> enqueue(Action action) = 0;
    virtual void invalidateSenderStats() = 0;

  protected:
    ~TodayAccountWrites() = default;
};

// The account's automation rules, in the captured account.
class TodayAutomations {
  public:
    // The archive rule of a sender with its source text.
    virtual QCoro::Task<RuleOutcome> createArchiveRule(QString sender, QString source,
                                                       AccountFence fence) = 0;
    virtual QCoro::Task<RuleOutcome> createRule(AssistCardItem::SuggestedRule rule,
                                                AccountFence fence) = 0;

  protected:
    ~TodayAutomations() = default;
};

// The connect suggestions: the cloud's sign-in of a source and the suggestions' scan.
class TodayConnectSuggestions {
  public:
    virtual QFuture<std::expected<QUrl, QString>> initiateConnection(
        QString slug, std::optional<QString> hint) = 0;
    virtual QCoro::Task<std::expected<void, QString>> noteConnectionStarted(QString slug) = 0;
    // For good without a date, else snoozed until it.
    virtual QCoro::Task<std::expected<void, QString>> dismissSuggestion(
        QString slug, std::optional<Instant> until) = 0;

  protected:
    ~TodayConnectSuggestions() = default;
};

// The assist deck and the card action service.
class TodayDeck {
  public:
    virtual void markHandled(const AssistCardItem& card) = 0;
    virtual void removeCard(const AssistCardItem& card, const QString& label) = 0;
    virtual void refreshDeck() = 0;
    virtual bool isOnDeck(const QString& key) = 0;
    // The card action service's complete, let go and dismiss, and the deck's dismissal until a
    // date.
    virtual void complete(const AssistCardItem& card) = 0;
    virtual void letGo(const AssistCardItem& card) = 0;
    virtual void dismissCard(const AssistCardItem& card) = 0;
    virtual void snoozeCard(const AssistCardItem& card, Instant until, const QString& label) = 0;

  protected:
    ~TodayDeck() = default;
};

// The application model's window and what it opens.
class TodayWindow {
  public:
    virtual std::optional<QString> accountEmail() = 0;
    // Through the UrlOpener; false when refused or not opened.
    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool openCloudUrl(const QUrl& url) = 0;
    virtual void openActivity(const Activity& activity) = 0;
    virtual void openThread(const MessageThread& thread) = 0;
    virtual void setPendingReplyDraft(const PendingReplyDraft& draft) = 0;
    virtual void openCompose(const ComposeContext& context) = 0;
    virtual void toast(const QString& text) = 0;
    virtual void log(const QString& line) = 0;
    // Opens the contacts section, selecting the contact when one is given.
    virtual void showContact(std::optional<QUuid> contactId) = 0;
    virtual void reviewDuplicateContacts() = 0;
    virtual void openFocusHold(const AssistCardItem& card) = 0;
    virtual void showWeeklyReview() = 0;

  protected:
    ~TodayWindow() = default;
};

// The time and the calendar the actions reckon in: by default the system's.
class TodayClock {
  public:
    TodayClock() = default;
    TodayClock(const TodayClock&) = default;
    TodayClock& operator=(const TodayClock&) = default;
    virtual ~TodayClock() = default;
    [[nodiscard]] virtual Instant now() const;
    [[nodiscard]] virtual Calendar calendar() const;
};

// The objects the actions are given; each must outlive them.
struct TodayActionEnvironment {
    TodayAccountReads& reads;
    TodayAccountWrites& writes;
    TodayAutomations& automations;
    TodayConnectSuggestions& suggestions;
    TodayDeck& deck;
    TodayWindow& window;
    // Null: the system's.
    const TodayClock* clock = nullptr;
};

// The Today screen's actions on the assist cards: creating tasks and reminders, unsubscribing,
// rules, connect suggestions, the next free slot, conversations and reply drafts, and opening a
// card. Every job started here captures the open account first and drops its result, writing
// nothing more, once another account is open. GUI thread only.
class TodayCardActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the Today area makes it")
    // clang-format off
    Q_PROPERTY(bool showUnsubscribeConfirmation READ showUnsubscribeConfirmation WRITE setShowUnsubscribeConfirmation NOTIFY pendingUnsubscribeChanged)
    Q_PROPERTY(QString unsubscribeTitle READ unsubscribeTitle NOTIFY pendingUnsubscribeChanged)
    Q_PROPERTY(QString unsubscribeMessage READ unsubscribeMessage NOTIFY pendingUnsubscribeChanged)
    // clang-format on
  public:
    TodayCardActions(TodayActionEnvironment environment, DraftingCardKeys* drafting,
                     QObject* parent = nullptr);

    // ---- commitments, reminders, contacts
    void createTaskFromCommitment(const QUuid& suggestionId, const AssistCardItem& card);
    void createCommitmentTask(const AssistCardItem& card);
    void createSpecialDateReminder(const AssistCardItem& card);
    void openContactCard(const AssistCardItem& card);
    // The tile's create-task handler; none for the kinds that offer none.
    [[nodiscard]] std::function<void()> createTaskAction(const AssistCardItem& card);
    void markSuggestionDone(const QUuid& suggestionId);

    // ---- senders and rules
    void prepareUnsubscribe(const QString& sender, const AssistCardItem& card);
    void confirmPendingUnsubscribe(const PendingSenderUnsubscribe& pending);
    [[nodiscard]] const std::optional<PendingSenderUnsubscribe>& pendingUnsubscribe() const {
        return pending_;
    }
    [[nodiscard]] bool showUnsubscribeConfirmation() const { return showConfirmation_; }
    void setShowUnsubscribeConfirmation(bool show);
    [[nodiscard]] QString unsubscribeTitle() const;
    [[nodiscard]] QString unsubscribeMessage() const;
    // The dialog's buttons.
    Q_INVOKABLE void confirmUnsubscribe();
    Q_INVOKABLE void cancelUnsubscribe();

    void autoArchiveSender(const AssistCardItem& card);
    void acceptSenderArchiveRule(const QString& sender, const AssistCardItem& card);
    void requestRuleApproval(const AssistCardItem& card);
    void createSnoozeMacro(const AssistCardItem& card);

    // ---- connect suggestions
    void startSuggestedConnection(const QString& source, const AssistCardItem& card);
    void dismissConnectSuggestion(const QString& id, const AssistCardItem& card);
    void snoozeConnectSuggestion(const QString& id, Instant until, const QString& label,
                                 const AssistCardItem& card);

    // ---- the next free slot
    void scheduleInNextOpenSlot(const AssistCardItem& card);
    void moveToNextOpenSlot(const QUuid& activityId, const AssistCardItem& card);

    // ---- conversations
    void openCardConversation(const AssistCardItem& card);
    void draftReply(const AssistCardItem& card);

    // The one open action of a card (a tile click, the deck's open key).
    void openCard(const AssistCardItem& card);
    // The deck's verbs on a card. Accept answers false for the kinds that have nothing to
    // accept.
    bool acceptCard(const AssistCardItem& card);
    void dismissDeckCard(const AssistCardItem& card);
    void snoozeDeckCard(const AssistCardItem& card, Instant until, const QString& label);

  signals:
    void pendingUnsubscribeChanged();

  private:
    QCoro::Task<> commitmentTask(QUuid suggestionId, AssistCardItem card);
    QCoro::Task<> reminderTask(AssistCardItem card);
    QCoro::Task<> prepareTask(QString sender, AssistCardItem card);
    QCoro::Task<> performTask(PendingSenderUnsubscribe pending, AccountFence fence);
    QCoro::Task<> archiveRuleTask(QString sender, AssistCardItem card);
    QCoro::Task<> approveTask(AssistCardItem::SuggestedRule rule, AccountFence fence,
                              AssistCardItem card);
    QCoro::Task<> connectTask(QString source, AssistCardItem card);
    QCoro::Task<> dismissSuggestionTask(QString id, std::optional<Instant> until, QString label,
                                        AssistCardItem card);
    QCoro::Task<> slotTask(Activity activity, AssistCardItem card, bool fromConflict);
    // The moved activity's save answered: the card is handled and the activity opened (a
    // conflict's event written back instead), or the failure said.
    void rescheduled(const Activity& moved, const AssistCardItem& card, bool fromConflict,
                     bool stored);
    QCoro::Task<std::optional<MessageThread>> resolveConversation(AssistCardItem card);
    QCoro::Task<> openConversationTask(AssistCardItem card);
    QCoro::Task<> draftTask(AssistCardItem card);
    // Writes the new activity, then publishes it; the error toast and nothing else on failure.
    QCoro::Task<std::optional<Activity>> writeNew(Activity activity, AccountFence fence);
    [[nodiscard]] bool stillOpen(const AccountFence& fence) const;
    [[nodiscard]] std::optional<Activity> findActivity(const QUuid& id) const;
    void finishSenderChange(const AssistCardItem& card);
    void setPending(std::optional<PendingSenderUnsubscribe> pending);

    TodayActionEnvironment env_;
    const TodayClock& clock_;
    DraftingCardKeys* drafting_;
    std::optional<PendingSenderUnsubscribe> pending_;
    // The account the pending unsubscribe was found in: confirming it after a switch does
    // nothing.
    AccountFence pendingFence_;
    bool showConfirmation_ = false;
};

// The screen's operations of the tiles, over the actions (which must outlive them). The
// conflict choices are the screen's own.
class TodayTileOperations final : public TodayCardOperations {
  public:
    explicit TodayTileOperations(TodayCardActions& actions) : actions_(actions) {}

    void openCard(const AssistCardItem& card) override;
    void rescheduleCard(const AssistCardItem& card) override;
    void rescheduleConflict(const AssistCardItem& card, const QUuid& eventId) override;
    std::function<void()> createTaskAction(const AssistCardItem& card) override;
    void autoArchiveSender(const AssistCardItem& card) override;
    void createSnoozeMacro(const AssistCardItem& card) override;
    void approveSuggestedRule(const AssistCardItem& card) override;
    void draftReply(const AssistCardItem& card) override;
    void unsubscribeSender(const QString& sender, const AssistCardItem& card) override;
    void startConnection(const QString& source, const AssistCardItem& card) override;
    void snoozeConnectSuggestion(const QString& source, Instant until, const AssistCardItem& card,
                                 const QString& label) override;
    void dismissConnectSuggestion(const QString& source, const AssistCardItem& card) override;

  private:
    TodayCardActions& actions_;
};

}  // namespace corvanta::desktop
