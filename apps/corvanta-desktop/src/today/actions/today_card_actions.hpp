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

#include <qcoro/qcorotask.h>

#include "assist/actions/drafting_card_keys.hpp"
#include "assist/assist_card_item.hpp"
#include "assist/sender_items.hpp"
#include "assist/tiles/assist_tile_controller.hpp"
#include "corvanta/free_time.hpp"
#include "data/account_fence.hpp"
#include "data/assist_queries.hpp"
#include "data/sender_sweeps.hpp"
#include "messages/outgoing_message.hpp"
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

// What the card actions of the Today screen reach: the account's data, the deck, the
// application model and the neighbouring services, one function each, so that tests drive
// them with fakes and a real core.
struct TodayActionEnvironment {
    // The account database open now; work compares it with the one captured at its start.
    std::function<AccountFence()> account;

    // ---- reads
    std::function<QList<Activity>()> activities;
    std::function<QList<Contact>()> contacts;
    std::function<QList<Channel>()> channels;
    std::function<QList<Connection>()> connections;
    std::function<std::optional<QString>()> accountEmail;
    std::function<QFuture<std::optional<CommitmentSource>>(QString)> queryCommitmentSource;
    std::function<QFuture<std::optional<SenderUnsubscribeTargetItem>>(QString)>
        querySenderUnsubscribeTarget;
    // The stored conversation of a thread row (its lower-case id).
    std::function<QFuture<std::optional<MessageThread>>(QString)> queryThreadById;
    // A conversation by its provider key, on the channel when given.
    std::function<QFuture<std::optional<MessageThread>>(QString, std::optional<QUuid>)>
        queryConversation;
    std::function<QString(const MessageThread&)> transcript;
    // The next free slot of the captured account, on the database queue; none when that
    // account is no longer open.
    std::function<QFuture<std::optional<corvanta_core::SlotSuggestion>>(
        qint64, std::optional<QString>, qint32, AccountFence)>
        nextFreeSlot;

    // ---- writes
    // Writes a new activity into the captured account on the database queue; the failure's
    // description (no open database, another account, a refused write).
    std::function<QFuture<std::expected<Activity, QString>>(Activity, AccountFence)> insertActivity;
    // Puts a stored activity into the published list and announces it.
    std::function<void(const Activity&)> publishActivity;
    // True when stored.
    std::function<bool(const Activity&)> saveActivity;
    std::function<void(const MessageThread&, const QUuid&)> linkThread;
    std::function<QFuture<void>(QString, QString)> setSuggestionStatus;
    std::function<std::optional<Channel>(const Activity&)> calendarChannel;
    std::function<void(const Activity&, const Channel&)> queueCalendarUpdate;
    std::function<QFuture<void>(QString)> recordSenderUnsubscribed;
    std::function<QFuture<bool>(Action)> enqueue;
    // The archive rule of a sender with its source text, in the captured account.
    std::function<QCoro::Task<RuleOutcome>(QString, QString, AccountFence)> createArchiveRule;
    std::function<bool()> hasStorage;
    std::function<QCoro::Task<RuleOutcome>(AssistCardItem::SuggestedRule, AccountFence)> createRule;
    std::function<void()> invalidateSenderStats;

    // ---- cloud
    std::function<QFuture<std::expected<QUrl, QString>>(QString, std::optional<QString>)>
        initiateConnection;
    std::function<QCoro::Task<std::expected<void, QString>>(QString)> noteConnectionStarted;
    // For good without a date, else snoozed until it.
    std::function<QCoro::Task<std::expected<void, QString>>(QString, std::optional<Instant>)>
        dismissSuggestion;

    // ---- the deck
    std::function<void(const AssistCardItem&)> markHandled;
    std::function<void(const AssistCardItem&, const QString&)> removeCard;
    std::function<void()> refreshDeck;
    std::function<bool(const QString&)> isOnDeck;
    // The card action service's complete, let go and dismiss, and the deck's dismissal until a
    // date.
    std::function<void(const AssistCardItem&)> complete;
    std::function<void(const AssistCardItem&)> letGo;
    std::function<void(const AssistCardItem&)> dismissCard;
    std::function<void(const AssistCardItem&, Instant, const QString&)> snoozeCard;

    // ---- the window
    // Through the UrlOpener; false when refused or not opened.
    std::function<bool(const QUrl&)> openUrl;
    std::function<bool(const QUrl&)> openCloudUrl;
    std::function<void(const Activity&)> openActivity;
    std::function<void(const MessageThread&)> openThread;
    std::function<void(const PendingReplyDraft&)> setPendingReplyDraft;
    std::function<void(const ComposeContext&)> openCompose;
    std::function<void(const QString&)> toast;
    std::function<void(const QString&)> log;
    // Opens the contacts section, selecting the contact when one is given.
    std::function<void(std::optional<QUuid>)> showContact;
    std::function<void()> reviewDuplicateContacts;
    std::function<void(const AssistCardItem&)> openFocusHold;
    std::function<void()> showWeeklyReview;

    std::function<Instant()> now;
    std::function<Calendar()> calendar;
};

// The Today screen's actions on the assist cards: creating tasks and reminders, unsubscribing,
// rules, connect suggestions, the next free slot, conversations and reply drafts, and opening a
// card. Every job started here captures the open account first and drops its result, writing
// nothing more, once another account is open. GUI thread only.
class TodayCardActions : public QObject {
    Q_OBJECT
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
    void performUnsubscribe(const PendingSenderUnsubscribe& pending);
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
    DraftingCardKeys* drafting_;
    std::optional<PendingSenderUnsubscribe> pending_;
    // The account the pending unsubscribe was found in: confirming it after a switch does
    // nothing.
    AccountFence pendingFence_;
    bool showConfirmation_ = false;
};

// The screen's operations of the tiles, over the actions (which must outlive them: each
// operation holds the actions weakly and does nothing once they are gone). `conflictOptions`
// is the screen's own and stays unset here.
[[nodiscard]] AssistTileController::TodayOperations makeTodayOperations(TodayCardActions* actions);

}  // namespace corvanta::desktop
