// The contacts, calendar and insights sections, the contact editor and the new-contact sheet.

#include "app/composition.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "account/app_time_pulse.hpp"
#include "account/authentication_service.hpp"
#include "ai/screens/insights_model.hpp"
#include "appmodel/app_data_model.hpp"
#include "calendar/screen/calendar_screen_controller.hpp"
#include "calendar/screen/new_event_sheet.hpp"
#include "contacts/contacts_controller.hpp"
#include "contacts/editor/add_contact_sheet.hpp"
#include "contacts/editor/contact_editor_controller.hpp"
#include "contacts/editor/duplicate_group.hpp"
#include "data/data_manager.hpp"
#include "models/calendar/calendar.hpp"
#include "shell/app_log.hpp"
#include "sync/queue/action_queue.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

AreaScope installContactsArea(AppContext& ctx) {
    // ---- needs
    auto& credentials = ctx.session->credentials;
    auto& data = ctx.dataArea->data;
    auto& actionQueue = ctx.dataArea->actionQueue;
    auto& timePulse = *ctx.syncArea->timePulse;
    auto& engine = ctx.windowsArea->engine;
    auto& model = *ctx.model;

    // The contacts section: the list, merging with undo, deletion and the duplicate review.
    ContactsScreenServices contactsServices;
    contactsServices.dataManager = &data;
    contactsServices.showToast = [&model](const QString& text) { model.showToast(text); };
    contactsServices.log = [](const QString& line) { appLogText(line); };
    contactsServices.detectDuplicates = [](const QList<Contact>& contacts) {
        return duplicateGroupsForQml(contacts);
    };
    ContactsController contactsScreen(std::move(contactsServices));
    // The calendar section: its state and loading, and the new-event sheet.
    CalendarScreenServices calendarServices;
    calendarServices.dataManager = &data;
    calendarServices.openActivity = [&model](const Activity& activity,
                                             std::optional<Instant> occurrenceStart) {
        model.openActivity(activity, occurrenceStart);
        model.setNavigationSection(NavigationSection::workspace);
    };
    CalendarScreenController calendarScreen(std::move(calendarServices));
    NewEventSheetServices newEventServices;
    newEventServices.dataManager = &data;
    newEventServices.showToast = [&model](const QString& text) { model.showToast(text); };
    NewEventSheetController newEventSheet(std::move(newEventServices));
    QObject::connect(&timePulse, &AppTimePulse::nowChanged, &calendarScreen,
                     [&calendarScreen] { calendarScreen.refresh(); });
    // The contact detail editor, and the new-contact sheet saving through the contacts screen.
    ContactEditorServices editorServices;
    editorServices.composeMessage = [&model](const QStringList& recipients,
                                             const QString& subject) {
        model.composeMessage(recipients, subject);
    };
    editorServices.openActivity = [&model](const Activity& activity) {
        model.openActivity(activity, std::nullopt);
    };
    editorServices.showToast = [&model](const QString& text) { model.showToast(text); };
    editorServices.requestDelete = [&contactsScreen] {
        contactsScreen.requestDeleteConfirmation();
    };
    editorServices.signedInUserId = [credentials] { return credentials->userId(); };
    editorServices.providerActions = actionQueue;
    ContactEditorController contactEditor(data, std::move(editorServices));
    AddContactSheetModel addContactSheet(
        data, [&contactsScreen](const Contact& contact,
                                const std::optional<ContactCreateTarget>& createTarget) {
            contactsScreen.saveNewContact(contact, createTarget);
        });
    // The insights section; its Connections tile opens the connections section.
    InsightsModel insights(
        InsightsModel::dataManagerSources(
            data, [&model] { model.setNavigationSection(NavigationSection::connections); }),
        Calendar::current());
    AppControllers::of(engine).set(AppControllers::ContactsScreen, &contactsScreen);
    AppControllers::of(engine).set(AppControllers::CalendarScreen, &calendarScreen);
    AppControllers::of(engine).set(AppControllers::NewEventSheet, &newEventSheet);
    AppControllers::of(engine).set(AppControllers::ContactEditor, &contactEditor);
    AppControllers::of(engine).set(AppControllers::AddContactSheetModel, &addContactSheet);
    AppControllers::of(engine).set(AppControllers::InsightsModel, &insights);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
