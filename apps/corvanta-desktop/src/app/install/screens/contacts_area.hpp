#pragma once

// The contacts, calendar and insights sections, the contact editor and the new-contact sheet.

#include <memory>

#include "ai/screens/insights_model.hpp"
#include "calendar/screen/calendar_screen_controller.hpp"
#include "calendar/screen/new_event_sheet.hpp"
#include "contacts/contacts_controller.hpp"
#include "contacts/editor/add_contact_sheet.hpp"
#include "contacts/editor/contact_editor_controller.hpp"

namespace corvanta::desktop {

class AppDataModel;
class AuthenticationService;
class DataArea;
class SessionArea;
class SyncArea;
class WindowsArea;

// The contacts screen's application: the application model's toast and the application log.
class ContactsScreenHostOver final : public ContactsScreenHost {
  public:
    explicit ContactsScreenHostOver(AppDataModel& model) : model_(model) {}

    void showToast(const QString& text) override;
    void log(const QString& line) override;

  private:
    AppDataModel& model_;
};

// The editor's application: the application model's compose, navigation and toast, the
// contacts screen's delete confirmation and the signed-in user.
class ContactEditorHostOver final : public ContactEditorHost {
  public:
    ContactEditorHostOver(AppDataModel& model, ContactEditorScreen& contactsScreen,
                          std::shared_ptr<AuthenticationService> credentials);

    void composeMessage(const QStringList& recipients, const QString& subject) override;
    void openActivity(const Activity& activity) override;
    void openMessage(const Message& message) override;
    void showToast(const QString& text) override;
    void requestDelete() override;
    std::optional<QUuid> signedInUserId() override;

  private:
    AppDataModel& model_;
    ContactEditorScreen& contactsScreen_;
    std::shared_ptr<AuthenticationService> credentials_;
};

class ContactsArea {
  public:
    ContactsArea(SessionArea& session, DataArea& dataArea, SyncArea& syncArea,
                 WindowsArea& windowsArea, AppDataModel& model);
    ~ContactsArea();
    ContactsArea(const ContactsArea&) = delete;
    ContactsArea& operator=(const ContactsArea&) = delete;

  private:
    // The contacts section: the list, merging with undo, deletion and the duplicate review.
    ContactsScreenHostOver contactsScreenHost_;
    ContactsController contactsScreen_;
    // The calendar section: its state and loading, and the new-event sheet.
    CalendarScreenController calendarScreen_;
    NewEventSheetController newEventSheet_;
    // The contact detail editor, and the new-contact sheet saving through the contacts screen.
    ContactEditorHostOver contactEditorHost_;
    ContactEditorController contactEditor_;
    AddContactSheetModel addContactSheet_;
    // The insights section; its Connections tile opens the connections section.
    InsightsModel insights_;
};

}  // namespace corvanta::desktop
