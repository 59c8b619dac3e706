#pragma once

// The Today card actions' interfaces over the application's services, one object each, made by
// the Today area with what it reaches. Every reference must outlive the object.

#include <QString>
#include <functional>
#include <memory>

#include "data/activities/activity_rows.hpp"
#include "today/actions/today_card_actions.hpp"

namespace corvanta::desktop {

class ActionQueue;
class AppDataModel;
class AssistCardActionService;
class AssistRows;
class AssistDeckModel;
class AutomationService;
class DataManager;
class FocusHoldAction;
class MatchScanService;
class ProviderConnectionService;
class SenderRows;
class ThreadRows;
class CalendarRows;
class WeeklyReviewService;

// The account's reads and writes over the data manager, the senders' and assist rows and the
// action queue.
class TodayAccountOver final : public TodayAccountReads, public TodayAccountWrites {
  public:
    // `transcript` gives a conversation as plain text for a streamed reply draft.
    TodayAccountOver(DataManager& data, SenderRows& senders, AssistRows& assist,
                     ThreadRows& threads, CalendarRows& calendar, ActionQueue& queue,
                     std::function<QFuture<QString>(const MessageThread&)> transcript);

    AccountFence account() override;
    bool hasStorage() override;
    QList<Activity> activities() override;
    QList<Contact> contacts() override;
    QList<Channel> channels() override;
    QList<Connection> connections() override;
    QFuture<std::optional<CommitmentSource>> queryCommitmentSource(QString id) override;
    QFuture<std::optional<SenderUnsubscribeTargetItem>> querySenderUnsubscribeTarget(
        QString sender) override;
    QFuture<std::optional<MessageThread>> queryThreadById(QString id) override;
    QFuture<std::optional<MessageThread>> queryConversation(QString id,
                                                            std::optional<QUuid> channel) override;
    QFuture<QString> transcript(const MessageThread& thread) override;
    QFuture<std::optional<corvanta_core::SlotSuggestion>> nextFreeSlot(
        qint64 minutes, std::optional<QString> ignoring, qint32 offset,
        AccountFence fence) override;
    std::optional<Channel> calendarChannel(const Activity& activity) override;

    QFuture<std::expected<Activity, QString>> insertActivity(Activity activity,
                                                             AccountFence fence) override;
    void publishActivity(const Activity& activity) override;
    void saveActivity(const Activity& activity, std::function<void(bool)> stored) override;
    void linkThread(const MessageThread& thread, const QUuid& activityId) override;
    QFuture<void> setSuggestionStatus(QString id, QString status) override;
    void queueCalendarUpdate(const Activity& activity, const Channel& channel) override;
    QFuture<void> recordSenderUnsubscribed(QString sender) override;
    QFuture<bool> enqueue(Action action) override;
    void invalidateSenderStats() override;

  private:
    DataManager& data_;
    ActivityRows activities_;
    SenderRows& senders_;
    AssistRows& assist_;
    ThreadRows& threads_;
    CalendarRows& calendar_;
    ActionQueue& queue_;
    std::function<QFuture<QString>(const MessageThread&)> transcript_;
};

// The rules of the account's automation service, looked up at each call: a rule asked for after
// the service went (the shutdown) fails with a message instead of reaching it.
class TodayAutomationsOver final : public TodayAutomations {
  public:
    // The account services' slot of the automation service, empty while none runs.
    explicit TodayAutomationsOver(const std::shared_ptr<AutomationService>& automation)
        : automation_(automation) {}

    QCoro::Task<RuleOutcome> createArchiveRule(QString sender, QString source,
                                               AccountFence fence) override;
    QCoro::Task<RuleOutcome> createRule(AssistCardItem::SuggestedRule rule,
                                        AccountFence fence) override;

  private:
    const std::shared_ptr<AutomationService>& automation_;
};

// The connection service's sign-in and the suggestions' scan, which is looked up at each call
// as the automations are.
class TodayConnectSuggestionsOver final : public TodayConnectSuggestions {
  public:
    TodayConnectSuggestionsOver(ProviderConnectionService& connections,
                                const std::unique_ptr<MatchScanService>& matchScan)
        : connections_(connections), matchScan_(matchScan) {}

    QFuture<std::expected<QUrl, QString>> initiateConnection(QString slug,
                                                             std::optional<QString> hint) override;
    QCoro::Task<std::expected<void, QString>> noteConnectionStarted(QString slug) override;
    QCoro::Task<std::expected<void, QString>> dismissSuggestion(
        QString slug, std::optional<Instant> until) override;

  private:
    ProviderConnectionService& connections_;
    const std::unique_ptr<MatchScanService>& matchScan_;
};

// The assist deck and its cards' action service.
class TodayDeckOver final : public TodayDeck {
  public:
    TodayDeckOver(AssistDeckModel& deck, AssistCardActionService& actions)
        : deck_(deck), actions_(actions) {}

    void markHandled(const AssistCardItem& card) override;
    void removeCard(const AssistCardItem& card, const QString& label) override;
    void refreshDeck() override;
    bool isOnDeck(const QString& key) override;
    void complete(const AssistCardItem& card) override;
    void letGo(const AssistCardItem& card) override;
    void dismissCard(const AssistCardItem& card) override;
    void snoozeCard(const AssistCardItem& card, Instant until, const QString& label) override;

  private:
    AssistDeckModel& deck_;
    AssistCardActionService& actions_;
};

// The application model's navigation, compose and toasts, the URL opener, the focus hold and
// the weekly review.
class TodayWindowOver final : public TodayWindow {
  public:
    TodayWindowOver(AppDataModel& app, FocusHoldAction& focusHold,
                    WeeklyReviewService& weeklyReview)
        : app_(app), focusHold_(focusHold), weeklyReview_(weeklyReview) {}

    std::optional<QString> accountEmail() override;
    bool openUrl(const QUrl& url) override;
    bool openCloudUrl(const QUrl& url) override;
    void openActivity(const Activity& activity) override;
    void openThread(const MessageThread& thread) override;
    void setPendingReplyDraft(const PendingReplyDraft& draft) override;
    void openCompose(const ComposeContext& context) override;
    void toast(const QString& text) override;
    void log(const QString& line) override;
    void showContact(std::optional<QUuid> contactId) override;
    void reviewDuplicateContacts() override;
    void openFocusHold(const AssistCardItem& card) override;
    void showWeeklyReview() override;

  private:
    AppDataModel& app_;
    FocusHoldAction& focusHold_;
    WeeklyReviewService& weeklyReview_;
};

}  // namespace corvanta::desktop
