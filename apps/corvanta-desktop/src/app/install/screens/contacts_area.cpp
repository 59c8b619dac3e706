// The contacts area: the contacts, calendar and insights screens over the data manager and the
// app model.

#include "app/install/screens/contacts_area.hpp"

#include <QQmlApplicationEngine>

#include "account/app_time_pulse.hpp"
#include "account/authentication_service.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"
#include "appmodel/app_data_model.hpp"
#include "data/calendar_rows.hpp"
#include "data/contact_rows.hpp"
#include "data/data_manager.hpp"
#include "data/duplicate_group.hpp"
#include "log/app_log.hpp"
#include "models/calendar/calendar.hpp"
#include "models/message_thread.hpp"
#include "sync/queue/action_queue.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

// The result keeps plain pointers to the data manager and the contact rows, so both must outlive
// the contacts screen built from it.
ContactsScreenServices contactsScreenServicesOver(DataManager& data, ContactRows& contactRows) {
    ContactsScreenServices contactsServices;
    contactsServices.dataManager = &data;
    contactsServices.contactRows = &contactRows;
    // Works only on the list it is handed and captures nothing, so the grouping depends on no
    // state held here.
    contactsServices.detectDuplicates = [](const QList<Contact>& contacts) {
        return duplicateGroupsForQml(contacts);
    };
    return contactsServices;
}

// The calendar rows are held through a shared pointer, while the data manager and the model are
// only referred to and must outlive the calendar screen.
CalendarScreenServices calendarScreenServicesOver(DataManager& data,
                                                  std::shared_ptr<CalendarRows> calendar,
                                                  AppDataModel& model) {
    CalendarScreenServices calendarServices;
    calendarServices.dataManager = &data;
    calendarServices.calendarRows = std::move(calendar);
    calendarServices.openActivity = [&model](const Activity& activity,
                                             std::optional<Instant> occurrenceStart) {
        // The model is told which activity and which occurrence to open before the section
        // changes, so the workspace is entered with the target already given. An empty
        // occurrenceStart is passed on as it is.
        model.openActivity(activity, occurrenceStart);
        model.setNavigationSection(NavigationSection::workspace);
    };
    return calendarServices;
}

NewEventSheetServices newEventSheetServicesOver(DataManager& data,
                                                std::shared_ptr<CalendarRows> calendar,
                                                AppDataModel& model) {
    NewEventSheetServices newEventServices;
    newEventServices.dataManager = &data;
    newEventServices.calendarRows = std::move(calendar);
    newEventServices.showToast = [&model](const QString& text) { model.showToast(text); };
    return newEventServices;
}

}  // namespace

void ContactsScreenHostOver::showToast(const QString& text) {
    model_.showToast(text);
}

void ContactsScreenHostOver::log(const QString& line) {
    appLogText(line);
}

// Both references are kept for the host's lifetime; only the credentials are shared, and they must
// not be null because signedInUserId dereferences them unchecked.
ContactEditorHostOver::ContactEditorHostOver(AppDataModel& model,
                                             ContactEditorScreen& contactsScreen,
                                             std::shared_ptr<AuthenticationService> credentials)
    : model_(model), contactsScreen_(contactsScreen), credentials_(std::move(credentials)) {}

void ContactEditorHostOver::composeMessage(const QStringList& recipients, const QString& subject) {
    model_.composeMessage(recipients, subject);
}

// The editor has no particular occurrence to point at, so it passes none, unlike the calendar's
// callback, which forwards the start it was given. The section is not set here either.
void ContactEditorHostOver::openActivity(const Activity& activity) {
    model_.openActivity(activity, std::nullopt);
}

// selectThread takes a thread, so the lone message is wrapped in one first.
void ContactEditorHostOver::openMessage(const Message& message) {
    model_.selectThread(MessageThread::fromSingleMessage(message));
}

void ContactEditorHostOver::showToast(const QString& text) {
    model_.showToast(text);
}

// Deletes nothing itself: the request goes to the contacts screen, which owns the confirmation.
void ContactEditorHostOver::requestDelete() {
    contactsScreen_.requestDeleteConfirmation();
}

// Asked afresh on each call rather than stored, so a change of user after construction is seen.
std::optional<QUuid> ContactEditorHostOver::signedInUserId() {
    return credentials_->userId();
}

// Members are initialised in the order the header declares them, and later ones take references to
// earlier ones: the contacts screen needs its host, the editor's host needs the contacts screen,
// and the editor needs that host. Reordering the declarations would hand out references to objects
// not yet constructed.
ContactsArea::ContactsArea(SessionArea& session, DataArea& dataArea, SyncArea& syncArea,
                           WindowsArea& windowsArea, AppDataModel& model)
    : contactsScreenHost_(model),
      contactsScreen_(contactsScreenHost_,
                      contactsScreenServicesOver(dataArea.data, *dataArea.contactRows)),
      calendarScreen_(calendarScreenServicesOver(dataArea.data, dataArea.calendarRows, model)),
      newEventSheet_(newEventSheetServicesOver(dataArea.data, dataArea.calendarRows, model)),
      contactEditorHost_(model, contactsScreen_, session.credentials),
      contactEditor_(dataArea.data, dataArea.contactRows,
                     {contactEditorHost_, dataArea.actionQueue, {}}),
      addContactSheet_(
          dataArea.data,
          [&contactsScreen = contactsScreen_](
              const Contact& contact, const std::optional<ContactCreateTarget>& createTarget) {
              // The sheet does not save by itself; the contact and its optional target go through
              // the contacts screen. The captured reference holds because the sheet is declared
              // after that screen and so is destroyed before it.
              contactsScreen.saveNewContact(contact, createTarget);
          }),
      insights_(InsightsModel::dataManagerSources(
                    dataArea.data, dataArea.messageRows, dataArea.contactRows,
                    [&model] { model.setNavigationSection(NavigationSection::connections); }),
                Calendar::current()) {
    // The calendar screen is the connection's context object, so Qt drops the connection when the
    // screen is destroyed and the captured reference is not used afterwards. timePulse must
    // already hold a pulse here, as it is dereferenced.
    QObject::connect(&*syncArea.timePulse, &AppTimePulse::nowChanged, &calendarScreen_,
                     [&calendarScreen = calendarScreen_] { calendarScreen.refresh(); });
    // Registration waits for the constructor body, when every screen it hands over is fully
    // constructed.
    AppControllers& controllers = AppControllers::of(windowsArea.engine);
    controllers.set(contactsScreen_);
    controllers.set(calendarScreen_);
    controllers.set(newEventSheet_);
    controllers.set(contactEditor_);
    controllers.set(addContactSheet_);
    controllers.set(insights_);
}

// Members are destroyed in reverse order, from the insights back to the contacts screen's host, so
// each goes before the earlier members it refers to.
ContactsArea::~ContactsArea() = default;

}  // namespace corvanta::desktop
