/*
 * Connects the assist tile actions to the app's data, navigation and AI service, and builds the
 * controller on top. One targets object plays several roles for the actions: reads, writes, deck,
 * window, model and held arrivals. A press goes from the controller to an action and from there
 * through the targets to the app. In the other direction, change notifications are queued to the
 * GUI thread, where they refresh the tiles or the held count until the destructor removes the
 * observers.
 */
#include "assist/tiles/assist_tiles_over.hpp"

#include <qcoro/qcorofuture.h>
#include <QPromise>
#include <QSettings>
#include <memory>

#include "ai/ai_service.hpp"
#include "appmodel/app_data_model.hpp"
#include "contacts/contacts_controller.hpp"
#include "data/calendar_rows.hpp"
#include "data/change_names.hpp"
#include "data/contact_rows.hpp"
#include "data/data_manager.hpp"
#include "live/queued_observer.hpp"
#include "notifications/quiet_hours.hpp"
#include "notifications/reminders/conference_links.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {

namespace {

void post(const QString& name, QVariantMap userInfo = {}) {
    ChangeCenter::shared().post({name, std::move(userInfo), {}});
}

}  // namespace

std::optional<Activity> AssistTileTargets::activity(const QUuid& id) {
    return data_.activity(id);
}

QFuture<QList<ActivityItem>> AssistTileTargets::activityItems(QUuid activityId) {
    return data_.queryActivityItems(activityId);
}

// Reduces the answer to success or failure: a returned row means stored, an empty optional means
// not stored.
void AssistTileTargets::saveActivity(const Activity& activity, std::function<void(bool)> stored) {
    activities_.saveActivity(activity,
                             [stored = std::move(stored)](const std::optional<Activity>& row) {
                                 stored(row.has_value());
                             });
}

// Turns the callback of the calendar rows into something a coroutine can await. Event and calendar
// id are taken by value because the coroutine can suspend, and references to the caller's
// variables might no longer be valid when it resumes.
QCoro::Task<std::expected<void, QString>> AssistTileTargets::createInCalendar(Activity event,
                                                                              QUuid calendarId) {
    if (!calendar_->enabledCalendarChannel(calendarId)) {
        co_return std::unexpected(QStringLiteral("That calendar is not available."));
    }
    // Rows gone before they answered: the promise ends unanswered, read as not created.
    auto promise = std::make_shared<QPromise<void>>();
    // The promise only says that an answer came; this flag says which one. It starts as false, so
    // an empty optional in the answer ends in the error below.
    auto created = std::make_shared<bool>(false);
    QFuture<void> creating = promise->future();
    promise->start();
    calendar_->createCalendarEvent(event, calendarId,
                                   [promise, created](const std::optional<Activity>& stored) {
                                       *created = stored.has_value();
                                       promise->finish();
                                   });
    co_await creating;
    if (!*created) {
        co_return std::unexpected(QStringLiteral("It could not be saved on this device."));
    }
    co_return std::expected<void, QString>{};
}

void AssistTileTargets::upsertActivityItems(QList<ActivityItem> items) {
    data_.upsertActivityItems(items);
}

void AssistTileTargets::markHandled(const AssistCardItem& card) {
    deck_.markHandled(card);
}

void AssistTileTargets::refreshDeck() {
    deck_.scheduleRefresh();
}

// The AI result is converted before it is returned, so callers see either the steps or an error
// text and need not know the AI error type.
QCoro::Task<std::expected<QStringList, QString>> AssistTileTargets::breakDown(QString title,
                                                                              QString description) {
    QCoro::Task<AIResult<QStringList>> asking =
        ai_.breakDownTask(std::move(title), std::move(description));
    AIResult<QStringList> result = co_await std::move(asking);
    co_return describedResult(std::move(result));
}

QCoro::Task<std::expected<QString, QString>> AssistTileTargets::draftGreeting(QString name,
                                                                              QString occasion) {
    QCoro::Task<AIResult<QString>> drafting =
        ai_.draftGreeting(std::move(name), std::move(occasion));
    AIResult<QString> result = co_await std::move(drafting);
    co_return describedResult(std::move(result));
}

QList<Contact> AssistTileTargets::liveContacts() {
    return data_.contacts();
}

QFuture<QList<Contact>> AssistTileTargets::queryContacts() {
    return contacts_->queryContacts();
}

QFuture<QList<MessageThread>> AssistTileTargets::inboxThreads(ThreadsQueryScope scope) {
    return threads_->queryInboxThreads(scope, true);
}

QFuture<std::optional<MessageThread>> AssistTileTargets::conversation(
    QString conversationId, std::optional<QUuid> channelId) {
    return threads_->queryConversationThread(conversationId, channelId);
}

bool AssistTileTargets::openUrl(const QUrl& url) {
    return UrlOpener::shared().open(url);
}

void AssistTileTargets::openThread(const MessageThread& thread) {
    app_.navigate(ViewState::thread(thread));
}

void AssistTileTargets::openActivity(const Activity& activity) {
    app_.navigate(ViewState::activity(activity));
}

// The pending selection is stored before the section changes, so a contacts screen that appears
// through the change can already find it. The notification afterwards carries the same id to a
// screen that is already listening.
void AssistTileTargets::selectContact(const QUuid& contactId) {
    ContactsController::pendingContactSelection() = contactId;
    app_.setNavigationSection(NavigationSection::crm);
    post(ContactsController::kSelectContact,
         {{QStringLiteral("contactId"), QVariant::fromValue(contactId)}});
}

void AssistTileTargets::showInbox() {
    app_.setNavigationSection(NavigationSection::workspace);
}

void AssistTileTargets::composeGreeting(const GreetingDraft& draft) {
    app_.setComposeContext(greetingComposeContext(draft));
}

void AssistTileTargets::toast(const QString& text) {
    app_.showToast(text);
}

// Opens the settings anew on each call, so no count is cached here. Reading needs no change
// center, hence the null pointer.
qint64 AssistTileTargets::heldArrivals() {
    QSettings settings;
    return NotificationQuietHours(settings, nullptr).heldArrivals();
}

// Unlike the read above, this passes the change center, where the constructor listens for changes
// of the held count.
void AssistTileTargets::resetHeldArrivals() {
    QSettings settings;
    NotificationQuietHours(settings, &ChangeCenter::shared()).resetHeldArrivals();
}

// Data, app, AI service and deck are dereferenced at once and must not be null. The calendar rows
// are copied rather than moved into the targets because a callback below needs them too; contacts
// and threads are moved and must not be used in the body. The actions are built before the
// controller, which receives their plain pointers.
AssistTiles::AssistTiles(DataManager* data, std::shared_ptr<ContactRows> contacts,
                         std::shared_ptr<ThreadRows> threads,
                         std::shared_ptr<CalendarRows> calendar, AppDataModel* app, AIService* ai,
                         AssistDeckModel* deck, AssistCardActionService* actions)
    : targets_(*data, std::move(contacts), std::move(threads), calendar, *app, *ai, *deck) {
    focusHold_ = std::make_unique<FocusHoldAction>(
        FocusHoldAction::Environment{.writes = &targets_, .deck = &targets_, .window = &targets_});
    // This action and the breakdown share one set of drafting keys with the controller, so a draft
    // started by either shows as busy on the tile.
    greeting_ = std::make_unique<GreetingDraftAction>(
        GreetingDraftAction::Environment{
            .reads = &targets_, .window = &targets_, .model = &targets_},
        &drafting_);
    breakdown_ =
        std::make_unique<TaskBreakdownAction>(TaskBreakdownAction::Environment{.reads = &targets_,
                                                                               .writes = &targets_,
                                                                               .deck = &targets_,
                                                                               .window = &targets_,
                                                                               .model = &targets_},
                                              &drafting_);
    prep_ = std::make_unique<MeetingPrepActions>(MeetingPrepActions::Environment{
        .reads = &targets_,
        .window = &targets_,
        .held = &targets_,
        .resolveJoin = [](const std::optional<QString>& link) -> std::optional<MeetingJoinLink> {
            // A missing or unrecognised link gives no join target. Otherwise the label and both
            // addresses are copied into the type the prep action expects.
            if (const std::optional<MeetingJoin> join = meetingJoinFor(link)) {
                return MeetingJoinLink{join->label, join->url, join->webUrl};
            }
            return std::nullopt;
        }});
    controller_ = std::make_unique<AssistTileController>(AssistTileController::Environment{
        .deck = deck,
        .actions = actions,
        .drafting = &drafting_,
        .focusHold = focusHold_.get(),
        .greeting = greeting_.get(),
        .breakdown = breakdown_.get(),
        .prep = prep_.get(),
        .reviewDuplicateContacts =
            [app] {
                // Set before the section changes, for the same reason as the pending contact
                // selection.
                ContactsController::pendingDuplicateReview() = true;
                app->setNavigationSection(NavigationSection::crm);
                post(ContactsController::kShowDuplicateReview);
            },
        .focusHoldCalendars =
            [calendar] {
                // The list is built anew on each call, so it reflects the calendars enabled at
                // that moment. Creating an event makes the same check again, as a calendar can be
                // turned off after it was offered.
                QList<FocusHoldCalendar> out;
                for (const Channel& channel : calendar->calendarChannels()) {
                    if (!calendar->enabledCalendarChannel(channel.id)) {
                        continue;
                    }
                    out.append({channel.id, calendar->calendarDisplayName(channel).trimmed()});
                }
                return out;
            }});

    // Changes may be posted on any thread: the work hops to the GUI thread.
    MeetingPrepActions* prep = prep_.get();
    // The callbacks below capture plain pointers, and the same objects are passed as the receivers
    // of the queued calls.
    AssistTileController* tiles = controller_.get();
    observers_.append(
        observeQueued(ChangeCenter::shared(), kQuietHoursHeldArrivalsChanged, prep,
                      [prep](const ChangeNotification&) { prep->reloadHeldCount(); }));
    // Tiles show details from contacts and activities, so a change in either refreshes the tiles
    // without reloading the deck.
    for (const QString& name : {changes::contactsUpdated, changes::activitiesUpdated}) {
        observers_.append(
            observeQueued(ChangeCenter::shared(), name, tiles,
                          [tiles](const ChangeNotification&) { tiles->refreshTiles(); }));
    }
}

// The change center is shared by the whole process and would otherwise keep the observers. The
// body of a destructor runs before the members are destroyed, so the controller and the prep
// action still exist while their observers are removed.
AssistTiles::~AssistTiles() {
    for (const ChangeCenter::Token token : observers_) {
        ChangeCenter::shared().remove(token);
    }
}

}  // namespace corvanta::desktop
