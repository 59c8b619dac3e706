#include "assist/tiles/assist_tiles_over.hpp"

#include <QSettings>

#include "ai/ai_service.hpp"
#include "appmodel/app_data_model.hpp"
#include "contacts/contacts_controller.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "notifications/quiet_hours.hpp"
#include "notifications/reminders/conference_links.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {

namespace {

template <typename T>
std::expected<T, QString> described(AIResult<T> result) {
    if (result) {
        return std::move(*result);
    }
    return std::unexpected(result.error().description());
}

void post(const QString& name, QVariantMap userInfo = {}) {
    ChangeCenter::shared().post({name, std::move(userInfo), {}});
}

}  // namespace

std::function<QCoro::Task<std::expected<void, QString>>(Activity, QUuid)> createInCalendarOver(
    DataManager* data) {
    return [data](Activity event, QUuid calendarId) -> QCoro::Task<std::expected<void, QString>> {
        if (!data->enabledCalendarChannel(calendarId)) {
            co_return std::unexpected(QStringLiteral("That calendar is not available."));
        }
        if (!data->createCalendarEvent(event, calendarId)) {
            co_return std::unexpected(QStringLiteral("It could not be saved on this device."));
        }
        co_return std::expected<void, QString>{};
    };
}

AssistTiles::AssistTiles(DataManager* data, AppDataModel* app, AIService* ai, AssistDeckModel* deck,
                         AssistCardActionService* actions) {
    const auto toast = [app](const QString& text) { app->showToast(text); };
    const auto findActivity = [data](const QUuid& id) { return data->activity(id); };
    const auto openActivity = [app](const Activity& a) { app->navigate(ViewState::activity(a)); };
    const auto markHandled = [deck](const AssistCardItem& card) { deck->markHandled(card); };

    focusHold_ = std::make_unique<FocusHoldAction>(FocusHoldAction::Environment{
        .saveActivity = [data](const Activity& a) { return data->saveActivity(a); },
        .createInCalendar = createInCalendarOver(data),
        .markHandled = markHandled,
        .refreshDeck = [deck] { deck->scheduleRefresh(); },
        .toast = toast});
    greeting_ = std::make_unique<GreetingDraftAction>(
        GreetingDraftAction::Environment{
            .liveContacts = [data] { return data->contacts(); },
            .queryContacts = [data] { return data->queryContacts(); },
            .draft = [ai](QString name,
                          QString occasion) -> QCoro::Task<std::expected<QString, QString>> {
                QCoro::Task<AIResult<QString>> drafting =
                    ai->draftGreeting(std::move(name), std::move(occasion));
                AIResult<QString> result = co_await std::move(drafting);
                co_return described(std::move(result));
            },
            .openCompose =
                [app](const GreetingDraft& d) {
                    app->setComposeContext(greetingComposeContext(d));
                },
            .toast = toast},
        &drafting_);
    breakdown_ = std::make_unique<TaskBreakdownAction>(
        TaskBreakdownAction::Environment{
            .findActivity = findActivity,
            .breakDown = [ai](QString title, QString description)
                -> QCoro::Task<std::expected<QStringList, QString>> {
                QCoro::Task<AIResult<QStringList>> asking =
                    ai->breakDownTask(std::move(title), std::move(description));
                AIResult<QStringList> result = co_await std::move(asking);
                co_return described(std::move(result));
            },
            .queryItems = [data](QUuid id) { return data->queryActivityItems(id); },
            .upsertItems = [data](QList<ActivityItem> items) { data->upsertActivityItems(items); },
            .saveActivity = [data](Activity a) { (void)data->saveActivity(a); },
            .markHandled = markHandled,
            .openActivity = openActivity,
            .toast = toast},
        &drafting_);
    prep_ = std::make_unique<MeetingPrepActions>(MeetingPrepActions::Environment{
        .findActivity = findActivity,
        .resolveJoin = [](const std::optional<QString>& link) -> std::optional<MeetingJoinLink> {
            if (const std::optional<MeetingJoin> join = meetingJoinFor(link)) {
                return MeetingJoinLink{join->label, join->url, join->webUrl};
            }
            return std::nullopt;
        },
        .openUrl = [](const QUrl& url) { return UrlOpener::shared().open(url); },
        .queryInboxThreads =
            [data](ThreadsQueryScope scope) { return data->queryInboxThreads(scope, true); },
        .queryConversation =
            [data](QString id, std::optional<QUuid> channel) {
                return data->queryConversationThread(id, channel);
            },
        .openThread = [app](const MessageThread& t) { app->navigate(ViewState::thread(t)); },
        .openActivity = openActivity,
        .selectContact =
            [app](const QUuid& id) {
                ContactsController::pendingContactSelection() = id;
                app->setNavigationSection(NavigationSection::crm);
                post(ContactsController::kSelectContact,
                     {{QStringLiteral("contactId"), QVariant::fromValue(id)}});
            },
        .toast = toast,
        .heldArrivals =
            [] {
                QSettings settings;
                return NotificationQuietHours(settings, nullptr).heldArrivals();
            },
        .resetHeldArrivals =
            [] {
                QSettings settings;
                NotificationQuietHours(settings, &ChangeCenter::shared()).resetHeldArrivals();
            },
        .showInbox = [app] { app->setNavigationSection(NavigationSection::workspace); }});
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
                ContactsController::pendingDuplicateReview() = true;
                app->setNavigationSection(NavigationSection::crm);
                post(ContactsController::kShowDuplicateReview);
            },
        .focusHoldCalendars =
            [data] {
                QList<FocusHoldCalendar> out;
                for (const Channel& channel : data->calendarChannels()) {
                    if (!data->enabledCalendarChannel(channel.id)) {
                        continue;
                    }
                    out.append({channel.id, data->calendarDisplayName(channel).trimmed()});
                }
                return out;
            }});

    // Changes may be posted on any thread: the work hops to the GUI thread.
    MeetingPrepActions* prep = prep_.get();
    AssistTileController* tiles = controller_.get();
    observers_.append(ChangeCenter::shared().observe(
        kQuietHoursHeldArrivalsChanged, [prep](const ChangeNotification&) {
            QMetaObject::invokeMethod(
                prep, [prep] { prep->reloadHeldCount(); }, Qt::QueuedConnection);
        }));
    for (const QString& name : {changes::contactsUpdated, changes::activitiesUpdated}) {
        observers_.append(ChangeCenter::shared().observe(name, [tiles](const ChangeNotification&) {
            QMetaObject::invokeMethod(
                tiles, [tiles] { tiles->refreshTiles(); }, Qt::QueuedConnection);
        }));
    }
}

AssistTiles::~AssistTiles() {
    for (const ChangeCenter::Token token : observers_) {
        ChangeCenter::shared().remove(token);
    }
}

}  // namespace corvanta::desktop
