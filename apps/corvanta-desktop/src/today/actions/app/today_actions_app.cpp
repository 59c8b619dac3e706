/*
 * Carries the Today card actions' calls to the application's services, with one adapter class per
 * interface and little logic of its own. Account reads and writes go to the data manager, the row
 * helpers and the action queue, many of them answering through futures. Calls to the automation
 * and match scan services first look into a slot owned elsewhere and answer with a failure when it
 * is empty. Deck calls split between the deck model and the card action service, and window calls
 * become navigation, URL opening, toasts and posts on the shared change center.
 */
#include "today/actions/app/today_actions_app.hpp"

#include <QLoggingCategory>
#include <algorithm>
#include <utility>

#include "appmodel/app_data_model.hpp"
#include "assist/actions/focus_hold_action.hpp"
#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/scans/match_scan_service.hpp"
#include "assist/scans/weekly_review_service.hpp"
#include "automation/automation_service.hpp"
#include "connections/connection_service.hpp"
#include "contacts/contacts_controller.hpp"
#include "corvanta/sender_stats.hpp"
#include "data/assist_rows.hpp"
#include "data/calendar_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/sender_rows.hpp"
#include "data/thread_rows.hpp"
#include "models/uuid_text.hpp"
#include "sync/queue/action_queue.hpp"
#include "today/actions/today_actions_over.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {

namespace {

Q_LOGGING_CATEGORY(lcTodayActions, "corvanta.today")

void post(const QString& name, QVariantMap userInfo = {}) {
    ChangeCenter::shared().post({name, std::move(userInfo), {}});
}

// What a rule or a connection suggestion answers once its service has gone (the application
// is shutting down).
QCoro::Task<RuleOutcome> failedRule() {
    // Being a coroutine, this hands back the failure as a task, so the caller awaits it just as it
    // awaits a real rule's outcome.
    co_return RuleOutcome::failed(QStringLiteral("Automations are not available."));
}

QCoro::Task<std::expected<void, QString>> unavailableScan() {
    co_return std::unexpected(QStringLiteral("Suggestions are not available."));
}

}  // namespace

// activities_ is built here over the same data manager; the other row helpers and the queue are
// references to objects made elsewhere.
TodayAccountOver::TodayAccountOver(DataManager& data, SenderRows& senders, AssistRows& assist,
                                   ThreadRows& threads, CalendarRows& calendar, ActionQueue& queue,
                                   std::function<QFuture<QString>(const MessageThread&)> transcript)
    : data_(data),
      activities_(data),
      senders_(senders),
      assist_(assist),
      threads_(threads),
      calendar_(calendar),
      queue_(queue),
      transcript_(std::move(transcript)) {}

AccountFence TodayAccountOver::account() {
    return data_.accountFence();
}

// Storage counts as present exactly when the account fence is set, so this agrees with what
// account() returns at the same moment.
bool TodayAccountOver::hasStorage() {
    return data_.accountFence().isSet();
}

QList<Activity> TodayAccountOver::activities() {
    return data_.activities();
}

QList<Contact> TodayAccountOver::contacts() {
    return data_.contacts();
}

QList<Channel> TodayAccountOver::channels() {
    return data_.channels();
}

QList<Connection> TodayAccountOver::connections() {
    return data_.connections();
}

QFuture<std::optional<CommitmentSource>> TodayAccountOver::queryCommitmentSource(QString id) {
    return assist_.queryCommitmentSource(id);
}

QFuture<std::optional<SenderUnsubscribeTargetItem>> TodayAccountOver::querySenderUnsubscribeTarget(
    QString sender) {
    // The lambda turns the core's target into the item type the card actions use. It takes the
    // whole optional, so a sender with no target goes through the converter as well.
    return thenOn(&data_, senders_.querySenderUnsubscribeTarget(sender),
                  [](const std::optional<corvanta_core::SenderUnsubscribeTarget>& target) {
                      return senderUnsubscribeTargetItem(target);
                  });
}

// The id arrives as text. Text that does not parse as a UUID never reaches the thread query: the
// answer is then a finished future holding no thread, which a caller handles like a thread that
// was not found.
QFuture<std::optional<MessageThread>> TodayAccountOver::queryThreadById(QString id) {
    const std::optional<QUuid> row = parseUuid(id);
    return row ? threads_.queryConversationThread(*row)
               : QtFuture::makeReadyFuture(std::optional<MessageThread>());
}

// Unlike queryThreadById, the id is not parsed here but goes on as text, together with the
// optional channel.
QFuture<std::optional<MessageThread>> TodayAccountOver::queryConversation(
    QString id, std::optional<QUuid> channel) {
    return threads_.queryConversationThread(id, channel);
}

// Runs the function given to the constructor without testing it, so that function must not be
// empty: calling an empty std::function throws.
QFuture<QString> TodayAccountOver::transcript(const MessageThread& thread) {
    return transcript_(thread);
}

QFuture<std::optional<corvanta_core::SlotSuggestion>> TodayAccountOver::nextFreeSlot(
    qint64 minutes, std::optional<QString> ignoring, qint32 offset, AccountFence fence) {
    // nextFreeSlotOver builds a callable over the data manager, which is run at once. The fence
    // goes with the request, so the search is tied to the account the caller started with.
    return nextFreeSlotOver(&data_)(minutes, std::move(ignoring), offset, std::move(fence));
}

std::optional<Channel> TodayAccountOver::calendarChannel(const Activity& activity) {
    return calendar_.calendarChannel(activity);
}

QFuture<std::expected<Activity, QString>> TodayAccountOver::insertActivity(Activity activity,
                                                                           AccountFence fence) {
    return insertActivityOver(&data_)(std::move(activity), std::move(fence));
}

// A separate step from insertActivity, which does not call this; the caller decides when the
// activity is published.
void TodayAccountOver::publishActivity(const Activity& activity) {
    publishActivityOver (&data_)(activity);
}

void TodayAccountOver::saveActivity(const Activity& activity, std::function<void(bool)> stored) {
    // The callback gets the stored row, or none, and passes on only whether there was one: a row
    // gives true, nullopt gives false. `stored` is moved into the lambda because the answer may
    // come after this method has returned, and it must be callable.
    activities_.saveActivity(activity,
                             [stored = std::move(stored)](const std::optional<Activity>& row) {
                                 stored(row.has_value());
                             });
}

// The result is dropped on purpose, so the caller gets no word of whether the link was made.
void TodayAccountOver::linkThread(const MessageThread& thread, const QUuid& activityId) {
    (void)data_.linkThread(thread, activityId);
}

QFuture<void> TodayAccountOver::setSuggestionStatus(QString id, QString status) {
    return assist_.setAssistSuggestionStatus(id, status);
}

// The action type is fixed to an update, so this suits an activity whose event the provider
// already has.
void TodayAccountOver::queueCalendarUpdate(const Activity& activity, const Channel& channel) {
    calendar_.enqueueProviderEventAction(ActionType::updateEvent, activity, channel);
}

QFuture<void> TodayAccountOver::recordSenderUnsubscribed(QString sender) {
    return senders_.recordSenderUnsubscribed(sender);
}

QFuture<bool> TodayAccountOver::enqueue(Action action) {
    return queue_.enqueue(action);
}

void TodayAccountOver::invalidateSenderStats() {
    corvanta_core::invalidate_sender_stats_cache();
}

QCoro::Task<RuleOutcome> TodayAutomationsOver::createArchiveRule(QString sender, QString source,
                                                                 AccountFence fence) {
    // automation_ is a reference to the slot, so this reads what the slot holds now, not what it
    // held at construction. The method is itself no coroutine: the lookup and the null check run
    // at the call, before any task is awaited.
    AutomationService* const service = automation_.get();
    if (service == nullptr) {
        return failedRule();
    }
    // The fence's handle is locked here, at the moment of the call, and the service receives the
    // result rather than the fence.
    return service->createArchiveRule(std::move(sender), std::move(source), fence.handle().lock());
}

QCoro::Task<RuleOutcome> TodayAutomationsOver::createRule(AssistCardItem::SuggestedRule rule,
                                                          AccountFence fence) {
    AutomationService* const service = automation_.get();
    if (service == nullptr) {
        return failedRule();
    }
    // The fields are matched by position, so their order here must follow that of
    // AutomationSuggestedRule.
    return service->createRuleFromSuggestion(
        AutomationSuggestedRule{rule.scope, rule.pattern, rule.action, rule.actionParams},
        fence.handle().lock());
}

QFuture<std::expected<QUrl, QString>> TodayConnectSuggestionsOver::initiateConnection(
    QString slug, std::optional<QString> hint) {
    return connections_.initiateConnection(slug, hint);
}

QCoro::Task<std::expected<void, QString>> TodayConnectSuggestionsOver::noteConnectionStarted(
    QString slug) {
    // Looked up at the call through a reference to the owner's pointer, as for the automations; an
    // empty slot gives the failure text instead of a null dereference.
    MatchScanService* const service = matchScan_.get();
    if (service == nullptr) {
        return unavailableScan();
    }
    return service->noteConnectStarted(std::move(slug));
}

QCoro::Task<std::expected<void, QString>> TodayConnectSuggestionsOver::dismissSuggestion(
    QString slug, std::optional<Instant> until) {
    MatchScanService* const service = matchScan_.get();
    if (service == nullptr) {
        return unavailableScan();
    }
    // `until` goes on unchanged, so the service itself has to handle a dismissal without a date.
    return service->dismiss(std::move(slug), until);
}

void TodayDeckOver::markHandled(const AssistCardItem& card) {
    deck_.markHandled(card);
}

void TodayDeckOver::removeCard(const AssistCardItem& card, const QString& label) {
    deck_.remove(card, label);
}

void TodayDeckOver::refreshDeck() {
    deck_.scheduleRefresh();
}

// Searches the deck's current cards by key, one after another. An empty deck gives false.
bool TodayDeckOver::isOnDeck(const QString& key) {
    const QList<AssistCardItem>& cards = deck_.cards();
    return std::any_of(cards.begin(), cards.end(),
                       [&key](const AssistCardItem& c) { return c.key == key; });
}

void TodayDeckOver::complete(const AssistCardItem& card) {
    actions_.complete(card);
}

void TodayDeckOver::letGo(const AssistCardItem& card) {
    actions_.letGo(card);
}

// Goes through the card action service, whereas snoozeCard calls the deck's own dismiss with a
// date and a label. The two are not interchangeable.
void TodayDeckOver::dismissCard(const AssistCardItem& card) {
    actions_.dismiss(card);
}

void TodayDeckOver::snoozeCard(const AssistCardItem& card, Instant until, const QString& label) {
    deck_.dismiss(card, until, label);
}

// Gives no address while the application has no account.
std::optional<QString> TodayWindowOver::accountEmail() {
    if (app_.account()) {
        return app_.account()->email;
    }
    return std::nullopt;
}

bool TodayWindowOver::openUrl(const QUrl& url) {
    return UrlOpener::shared().open(url);
}

bool TodayWindowOver::openCloudUrl(const QUrl& url) {
    return UrlOpener::shared().openCloudGiven(url);
}

void TodayWindowOver::openActivity(const Activity& activity) {
    app_.navigate(ViewState::activity(activity));
}

void TodayWindowOver::openThread(const MessageThread& thread) {
    app_.navigate(ViewState::thread(thread));
}

void TodayWindowOver::setPendingReplyDraft(const PendingReplyDraft& draft) {
    app_.setPendingReplyDraft(draft);
}

void TodayWindowOver::openCompose(const ComposeContext& context) {
    app_.setComposeContext(context);
}

void TodayWindowOver::toast(const QString& text) {
    app_.showToast(text);
}

void TodayWindowOver::log(const QString& line) {
    // noquote stops QDebug from putting quotation marks around the line and escaping its
    // characters.
    qCInfo(lcTodayActions).noquote() << line;
}

// Without a contact only the section is opened, and a selection already pending is left as it was.
void TodayWindowOver::showContact(std::optional<QUuid> contactId) {
    if (!contactId) {
        app_.setNavigationSection(NavigationSection::crm);
        return;
    }
    // The contact is handed over twice. It is stored before the section changes, so a contacts
    // screen brought up by the change can find it, and posted afterwards for one that is already
    // listening. Storing it after the navigation could be too late for the first case.
    ContactsController::pendingContactSelection() = *contactId;
    app_.setNavigationSection(NavigationSection::crm);
    post(ContactsController::kSelectContact,
         {{QStringLiteral("contactId"), QVariant::fromValue(*contactId)}});
}

void TodayWindowOver::reviewDuplicateContacts() {
    // Same order as in showContact: the flag is set before the section changes, and the post
    // follows it.
    ContactsController::pendingDuplicateReview() = true;
    app_.setNavigationSection(NavigationSection::crm);
    post(ContactsController::kShowDuplicateReview);
}

void TodayWindowOver::openFocusHold(const AssistCardItem& card) {
    focusHold_.requestFocusHold(card);
}

void TodayWindowOver::showWeeklyReview() {
    // Presented first, so the review shows without waiting for the refresh. QCoro tasks start when
    // called, so the refresh begins here; its task is then let go and its outcome is not looked
    // at.
    weeklyReview_.setPresented(true);
    QCoro::Task<> refreshing = weeklyReview_.refresh();
    (void)refreshing;
}

}  // namespace corvanta::desktop
