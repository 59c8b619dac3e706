/*
 * Binds each callback of the Today card actions to the service that carries it out: reads and
 * writes go to the data manager, provider work to the action queue, card changes to the deck or
 * the card action service, and navigation and toasts to the application model. The callbacks hold
 * pointers and look state up when called, so an account or deck that changes after the wiring is
 * seen as it then is. Calls that can fail for want of a service answer with a ready-made failure
 * of the same coroutine type, so callers need only one way of handling errors.
 */
#include "today/actions/today_actions_app.hpp"

#include <QLoggingCategory>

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
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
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
    co_return RuleOutcome::failed(QStringLiteral("Automations are not available."));
}

// The match scan's counterpart of failedRule: the text travels as the error of the expected value,
// so a caller awaiting it takes its ordinary failure path.
QCoro::Task<std::expected<void, QString>> unavailableScan() {
    co_return std::unexpected(QStringLiteral("Suggestions are not available."));
}

}  // namespace

// Each lambda copies the pointer or function it needs out of s and none refers to s itself, so the
// struct may be a temporary that ends when this returns.
TodayActionEnvironment todayActionEnvironmentOver(const TodayActionServices& s) {
    DataManager* data = s.data;
    AppDataModel* app = s.app;
    AssistDeckModel* deck = s.deck;
    TodayActionEnvironment e;
    e.account = [data] { return data->accountFence(); };
    e.activities = [data] { return data->activities(); };
    e.contacts = [data] { return data->contacts(); };
    e.channels = [data] { return data->channels(); };
    e.connections = [data] { return data->connections(); };
    // Read at each call, so signing in or switching accounts later is reflected; without an
    // account there is no address.
    e.accountEmail = [app]() -> std::optional<QString> {
        if (app->account()) {
            return app->account()->email;
        }
        return std::nullopt;
    };
    e.queryCommitmentSource = [data](QString id) { return data->queryCommitmentSource(id); };
    e.querySenderUnsubscribeTarget = [data](QString sender) {
        return thenOn(data, data->querySenderUnsubscribeTarget(sender),
                      [](const std::optional<corvanta_core::SenderUnsubscribeTarget>& target) {
                          return senderUnsubscribeTargetItem(target);
                      });
    };
    // The id arrives as text but the lookup wants a UUID. An id that does not parse is answered at
    // once with an empty thread, without a query, so callers see it as a thread that was not
    // found.
    e.queryThreadById = [data](QString id) {
        const std::optional<QUuid> row = parseUuid(id);
        return row ? data->queryConversationThread(*row)
                   : QtFuture::makeReadyFuture(std::optional<MessageThread>());
    };
    // Unlike queryThreadById, this passes the id on as text, with an optional channel, so it needs
    // no UUID.
    e.queryConversation = [data](QString id, std::optional<QUuid> channel) {
        return data->queryConversationThread(id, channel);
    };
    e.transcript = s.transcript;
    // These three come from today_actions_over.cpp because they take several steps over the data
    // manager.
    e.nextFreeSlot = nextFreeSlotOver(data);
    e.insertActivity = insertActivityOver(data);
    e.publishActivity = publishActivityOver(data);
    e.saveActivity = [data](const Activity& a) { return data->saveActivity(a); };
    e.linkThread = [data](const MessageThread& t, const QUuid& id) {
        (void)data->linkThread(t, id);
    };
    e.setSuggestionStatus = [data](QString id, QString status) {
        return data->setAssistSuggestionStatus(id, status);
    };
    e.calendarChannel = [data](const Activity& a) { return data->calendarChannel(a); };
    e.queueCalendarUpdate = [data](const Activity& a, const Channel& channel) {
        data->enqueueProviderEventAction(ActionType::updateEvent, a, channel);
    };
    e.recordSenderUnsubscribed = [data](QString sender) {
        return data->recordSenderUnsubscribed(sender);
    };
    e.enqueue = [queue = s.queue](Action action) { return queue->enqueue(action); };
    // Two cases count as no service: the lookup function was never set, which would throw if
    // called, and the lookup returns null. The service is given the handle from the caller's
    // fence, not that of whichever account is open by then.
    e.createArchiveRule = [automation = s.automation](QString sender, QString source,
                                                      AccountFence fence) {
        AutomationService* const service = automation ? automation() : nullptr;
        if (service == nullptr) {
            return failedRule();
        }
        return service->createArchiveRule(std::move(sender), std::move(source),
                                          fence.handle().lock());
    };
    // Asks about the account open now, unlike the rule calls, which work with the fence handed to
    // them.
    e.hasStorage = [data] { return data->accountFence().isSet(); };
    // Same lookup and fence handling as createArchiveRule; the card's suggested rule is copied
    // field by field, in order, into the automation service's own type.
    e.createRule = [automation = s.automation](AssistCardItem::SuggestedRule rule,
                                               AccountFence fence) {
        AutomationService* const service = automation ? automation() : nullptr;
        if (service == nullptr) {
            return failedRule();
        }
        return service->createRuleFromSuggestion(
            AutomationSuggestedRule{rule.scope, rule.pattern, rule.action, rule.actionParams},
            fence.handle().lock());
    };
    e.invalidateSenderStats = [] { corvanta_core::invalidate_sender_stats_cache(); };
    e.initiateConnection = [connections = s.connections](QString slug,
                                                         std::optional<QString> hint) {
        return connections->initiateConnection(slug, hint);
    };
    // The lookup is tested before it is called, as for automation, so a missing scan service
    // yields the error from unavailableScan.
    e.noteConnectionStarted = [scan = s.matchScan](QString slug) {
        MatchScanService* const service = scan ? scan() : nullptr;
        if (service == nullptr) {
            return unavailableScan();
        }
        return service->noteConnectStarted(std::move(slug));
    };
    // The optional instant is passed through unchanged, so the scan service decides what a
    // dismissal without an end means.
    e.dismissSuggestion = [scan = s.matchScan](QString slug, std::optional<Instant> until) {
        MatchScanService* const service = scan ? scan() : nullptr;
        if (service == nullptr) {
            return unavailableScan();
        }
        return service->dismiss(std::move(slug), until);
    };
    e.markHandled = [deck](const AssistCardItem& c) { deck->markHandled(c); };
    e.removeCard = [deck](const AssistCardItem& c, const QString& label) {
        deck->remove(c, label);
    };
    e.refreshDeck = [deck] { deck->scheduleRefresh(); };
    // Cards are matched by key alone, so a card rebuilt by a refresh under the same key still
    // counts as being on the deck.
    e.isOnDeck = [deck](const QString& key) {
        return std::any_of(deck->cards().begin(), deck->cards().end(),
                           [&key](const AssistCardItem& c) { return c.key == key; });
    };
    // Completing, letting go and dismissing go through the card action service, while snoozing
    // below goes straight to the deck.
    e.complete = [actions = s.cardActions](const AssistCardItem& c) { actions->complete(c); };
    e.letGo = [actions = s.cardActions](const AssistCardItem& c) { actions->letGo(c); };
    e.dismissCard = [actions = s.cardActions](const AssistCardItem& c) { actions->dismiss(c); };
    // A snooze is a deck dismissal with an end time and a label such as "Snoozed until tomorrow".
    e.snoozeCard = [deck](const AssistCardItem& c, Instant until, const QString& label) {
        deck->dismiss(c, until, label);
    };
    e.openUrl = [](const QUrl& url) { return UrlOpener::shared().open(url); };
    e.openCloudUrl = [](const QUrl& url) { return UrlOpener::shared().openCloudGiven(url); };
    e.openActivity = [app](const Activity& a) { app->navigate(ViewState::activity(a)); };
    e.openThread = [app](const MessageThread& t) { app->navigate(ViewState::thread(t)); };
    e.setPendingReplyDraft = [app](const PendingReplyDraft& d) { app->setPendingReplyDraft(d); };
    e.openCompose = [app](const ComposeContext& c) { app->setComposeContext(c); };
    e.toast = [app](const QString& text) { app->showToast(text); };
    e.log = [](const QString& line) { qCInfo(lcTodayActions).noquote() << line; };
    // Without an id only the section changes. With one, the id is stored before navigating and
    // posted afterwards: a contacts screen created by the navigation can pick up the stored id,
    // and one already listening gets the notification. Storing it after the navigation could be
    // too late for the new screen.
    e.showContact = [app](std::optional<QUuid> id) {
        if (!id) {
            app->setNavigationSection(NavigationSection::crm);
            return;
        }
        ContactsController::pendingContactSelection() = *id;
        app->setNavigationSection(NavigationSection::crm);
        post(ContactsController::kSelectContact,
             {{QStringLiteral("contactId"), QVariant::fromValue(*id)}});
    };
    // The same order as showContact: flag first, then the section, then the notification.
    e.reviewDuplicateContacts = [app] {
        ContactsController::pendingDuplicateReview() = true;
        app->setNavigationSection(NavigationSection::crm);
        post(ContactsController::kShowDuplicateReview);
    };
    e.openFocusHold = [hold = s.focusHold](const AssistCardItem& c) { hold->requestFocusHold(c); };
    // Presented first, so the review shows without waiting for the refresh. The refresh is not
    // awaited; a QCoro task goes on running after its task object is destroyed.
    e.showWeeklyReview = [review = s.weeklyReview] {
        review->setPresented(true);
        QCoro::Task<> refreshing = review->refresh();
        (void)refreshing;
    };
    return e;
}

}  // namespace corvanta::desktop
