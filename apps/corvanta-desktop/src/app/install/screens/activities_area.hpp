#pragma once

#include <memory>

// The activity list and activity detail screens.

#include "activities/activity_list_controller.hpp"
#include "activitydetail/activity_detail_data_store.hpp"
#include "activitydetail/activity_detail_screens.hpp"
#include "activitydetail/activity_notes_saver.hpp"
#include "activitydetail/ai_checklist_proposer.hpp"

namespace corvanta::desktop {

class AiAppServices;
class AppDataModel;
class DataArea;
class RouterArea;
class SyncArea;
class WindowsArea;

class ActivitiesArea {
  public:
    ActivitiesArea(DataArea& dataArea, SyncArea& syncArea, WindowsArea& windowsArea,
                   RouterArea& routerArea, AiAppServices& aiServices, AppDataModel& model);
    ~ActivitiesArea();
    ActivitiesArea(const ActivitiesArea&) = delete;
    ActivitiesArea& operator=(const ActivitiesArea&) = delete;

  private:
    // What every visit's list reaches: the model's navigation and the data manager's writes.
    class ListNavigation;
    std::unique_ptr<ListNavigation> listNavigation_;
    ActivityListWritesOver listWrites_;
    // What every visit's detail reaches: the model's conversations, toasts and route.
    class DetailRoute;
    std::unique_ptr<DetailRoute> detailRoute_;
    // The activity list screen ("To-Dos"), a fresh controller per visit of its route.
    ActivityListScreens activityListScreens_;
    // The selected activity's detail with its properties panel, a fresh screen per activity;
    // typed notes are saved by the shared saver even after the screen is gone.
    DataManagerDetailStore detailStore_;
    // The rows of the detail's "Add Messages" sheet.
    DataManagerAttachStore attachStore_;
    ActivityNotesSaver detailNotes_;
    AiChecklistProposer detailChecklists_;
    ActivityDetailScreens activityDetailScreens_;
};

}  // namespace corvanta::desktop
