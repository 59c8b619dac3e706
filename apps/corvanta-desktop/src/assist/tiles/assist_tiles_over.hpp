#pragma once

#include <QObject>
#include <memory>
#include <utility>

#include "assist/actions/drafting_card_keys.hpp"
#include "assist/actions/focus_hold_action.hpp"
#include "assist/actions/greeting_draft_action.hpp"
#include "assist/actions/meeting_prep_actions.hpp"
#include "assist/actions/task_breakdown_action.hpp"
#include "assist/tiles/assist_tile_controller.hpp"
#include "data/activities/activity_rows.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

class AIService;
class AppDataModel;
class CalendarRows;
class ContactRows;
class DataManager;
class ThreadRows;

// What the card actions read and where they lead: the data manager's and the contact rows, the
// application model's navigation and toasts, the desktop's links and the quiet hours' held
// messages.
class AssistTileTargets final : public CardActionReads,
                                public CardActionWrites,
                                public CardActionDeck,
                                public CardActionWindow,
                                public HeldArrivals,
                                public TaskStepsModel,
                                public GreetingModel {
  public:
    AssistTileTargets(DataManager& data, std::shared_ptr<ContactRows> contacts,
                      std::shared_ptr<ThreadRows> threads, std::shared_ptr<CalendarRows> calendar,
                      AppDataModel& app, AIService& ai, AssistDeckModel& deck)
        : data_(data),
          activities_(data),
          contacts_(std::move(contacts)),
          threads_(std::move(threads)),
          calendar_(std::move(calendar)),
          app_(app),
          ai_(ai),
          deck_(deck) {}

    std::optional<Activity> activity(const QUuid& id) override;
    QFuture<QList<ActivityItem>> activityItems(QUuid activityId) override;
    QFuture<QList<MessageThread>> inboxThreads(ThreadsQueryScope scope) override;
    QFuture<std::optional<MessageThread>> conversation(QString conversationId,
                                                       std::optional<QUuid> channelId) override;
    QList<Contact> liveContacts() override;
    QFuture<QList<Contact>> queryContacts() override;
    void saveActivity(const Activity& activity, std::function<void(bool)> stored) override;
    // The event placed on the enabled calendar channel; a calendar that is not one of the
    // account's enabled calendars is refused and nothing is written.
    QCoro::Task<std::expected<void, QString>> createInCalendar(Activity event,
                                                               QUuid calendarId) override;
    void upsertActivityItems(QList<ActivityItem> items) override;
    void markHandled(const AssistCardItem& card) override;
    void refreshDeck() override;
    bool openUrl(const QUrl& url) override;
    void openThread(const MessageThread& thread) override;
    void openActivity(const Activity& activity) override;
    void selectContact(const QUuid& contactId) override;
    void showInbox() override;
    void composeGreeting(const GreetingDraft& draft) override;
    void toast(const QString& text) override;
    qint64 heldArrivals() override;
    void resetHeldArrivals() override;
    QCoro::Task<std::expected<QStringList, QString>> breakDown(QString title,
                                                               QString description) override;
    QCoro::Task<std::expected<QString, QString>> draftGreeting(QString name,
                                                               QString occasion) override;

  private:
    DataManager& data_;
    ActivityRows activities_;
    std::shared_ptr<ContactRows> contacts_;
    std::shared_ptr<ThreadRows> threads_;
    std::shared_ptr<CalendarRows> calendar_;
    AppDataModel& app_;
    AIService& ai_;
    AssistDeckModel& deck_;
};

// The card actions behind the assist tiles over the application's data manager, model and AI
// service, with the tiles' controller that the Today screen places them with.
class AssistTiles {
  public:
    AssistTiles(DataManager* data, std::shared_ptr<ContactRows> contacts,
                std::shared_ptr<ThreadRows> threads, std::shared_ptr<CalendarRows> calendar,
                AppDataModel* app, AIService* ai, AssistDeckModel* deck,
                AssistCardActionService* actions);
    ~AssistTiles();
    AssistTiles(const AssistTiles&) = delete;
    AssistTiles& operator=(const AssistTiles&) = delete;

    [[nodiscard]] AssistTileController& controller() { return *controller_; }
    // The cards whose reply is being drafted, shared with the Today screen's card actions.
    [[nodiscard]] DraftingCardKeys& drafting() { return drafting_; }
    [[nodiscard]] FocusHoldAction& focusHold() { return *focusHold_; }

  private:
    AssistTileTargets targets_;
    DraftingCardKeys drafting_;
    std::unique_ptr<FocusHoldAction> focusHold_;
    std::unique_ptr<GreetingDraftAction> greeting_;
    std::unique_ptr<TaskBreakdownAction> breakdown_;
    std::unique_ptr<MeetingPrepActions> prep_;
    std::unique_ptr<AssistTileController> controller_;
    QList<ChangeCenter::Token> observers_;
};

}  // namespace corvanta::desktop
