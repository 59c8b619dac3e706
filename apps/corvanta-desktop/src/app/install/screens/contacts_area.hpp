#pragma once

// The contacts, calendar and insights sections, the contact editor and the new-contact sheet.

#include "ai/screens/insights_model.hpp"
#include "calendar/screen/calendar_screen_controller.hpp"
#include "calendar/screen/new_event_sheet.hpp"
#include "contacts/contacts_controller.hpp"
#include "contacts/editor/add_contact_sheet.hpp"
#include "contacts/editor/contact_editor_controller.hpp"

namespace corvanta::desktop {

class AppDataModel;
class DataArea;
class SessionArea;
class SyncArea;
class WindowsArea;

class ContactsArea {
  public:
    ContactsArea(SessionArea& session, DataArea& dataArea, SyncArea& syncArea,
                 WindowsArea& windowsArea, AppDataModel& model);
    ~ContactsArea();
    ContactsArea(const ContactsArea&) = delete;
    ContactsArea& operator=(const ContactsArea&) = delete;

  private:
    // The contacts section: the list, merging with undo, deletion and the duplicate review.
    ContactsController contactsScreen_;
    // The calendar section: its state and loading, and the new-event sheet.
    CalendarScreenController calendarScreen_;
    NewEventSheetController newEventSheet_;
    // The contact detail editor, and the new-contact sheet saving through the contacts screen.
    ContactEditorController contactEditor_;
    AddContactSheetModel addContactSheet_;
    // The insights section; its Connections tile opens the connections section.
    InsightsModel insights_;
};

}  // namespace corvanta::desktop
