// The activities area: the activity list and detail screens over the data manager, the sync
// errors and the app model.

#include "app/install/screens/activities_area.hpp"

#include <QDateTime>
#include <QMetaObject>
#include <QQmlApplicationEngine>

#include "account/app_time_pulse.hpp"
#include "activities/activity_list_presentation.hpp"
#include "ai/app/ai_app_services.hpp"
#include "ai/app/enrichment_data_hosts.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"
#include "appmodel/app_data_model.hpp"
#include "appmodel/sync_error_center.hpp"
#include "data/data_manager.hpp"
#include "data/message_group_rows.hpp"
#include "data/message_rows.hpp"
#include "live/scheduler.hpp"
#include "models/calendar/calendar.hpp"
#include "sync/sync_service.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

// The application model's navigation and toasts, the sync error centre's latest error and the
// sync service's retry.
class ActivitiesArea::ListNavigation final : public ActivityListNavigation {
  public:
    ListNavigation(AppDataModel& model, const std::unique_ptr<SyncService>& sync)
        : model_(model), sync_(sync) {}
    void selectActivity(const Activity& activity) override { model_.setSelectedActivity(activity); }
    void mirrorSelection(const QSet<QUuid>& ids) override { model_.setActivitySelection(ids); }
    void showToast(const QString& text) override { model_.showToast(text); }
    void showInbox() override { model_.resetNavigation(ViewState::messageList(MessageFilter{})); }
    void showActivityList() override {
        model_.resetNavigation(ViewState::plain(ViewState::Kind::activityList));
    }
    std::optional<QString> latestSyncError() override {
        const auto& latest = SyncErrorCenter::shared().latestError();
        if (!latest) {
            return std::nullopt;
        }
        return latest->source + QStringLiteral(": ") + latest->message;
    }
    void dismissSyncError() override { SyncErrorCenter::shared().setLatestError(std::nullopt); }
    [[nodiscard]] bool offersSyncRetry() const override { return true; }
    void retrySync() override {
        if (sync_) {
            sync_->startIfIdle();
        }
    }

  private:
    AppDataModel& model_;
    const std::unique_ptr<SyncService>& sync_;
};

class ActivitiesArea::DetailRoute final : public ActivityDetailRoute {
  public:
    explicit DetailRoute(AppDataModel& model) : model_(model) {}
    // Queued: showing the conversation leaves the route, which lets the screen go.
    void openThread(const MessageThread& thread) override {
        QMetaObject::invokeMethod(
            &model_, [&model = model_, thread] { model.selectThread(thread); },
            Qt::QueuedConnection);
    }
    void showToast(const QString& text) override { model_.showToast(text); }
    void close() override { model_.setSelectedActivity(std::nullopt); }

  private:
    AppDataModel& model_;
};

ActivitiesArea::ActivitiesArea(DataArea& dataArea, SyncArea& syncArea, WindowsArea& windowsArea,
                               RouterArea& routerArea, AiAppServices& aiServices,
                               AppDataModel& model)
    : listNavigation_(std::make_unique<ListNavigation>(model, syncArea.sync)),
      listWrites_(dataArea.data, *dataArea.activityRows),
      detailRoute_(std::make_unique<DetailRoute>(model)),
      activityListScreens_([&data = dataArea.data, &activities = *dataArea.activityRows,
                            &focus = *dataArea.focusRows, &model, &timePulse = *syncArea.timePulse,
                            navigation = listNavigation_.get(), writes = &listWrites_] {
          ActivityListServices s;
          s.navigation = navigation;
          s.writes = writes;
          // The filtered list route hands its filter over unchanged.
          const ActivityListFilter* routeFilter = model.view().activityFilterValue();
          auto* list = new ActivityListController(
              std::move(s), routeFilter != nullptr ? std::optional(*routeFilter) : std::nullopt);
          list->followDataManager(&data);
          new ActivityListPresentation(*list, data, activities, focus);  // a child of the list
          QObject::connect(&SyncErrorCenter::shared(), &SyncErrorCenter::latestErrorChanged, list,
                           [list] { list->refreshSyncError(); });
          QObject::connect(&timePulse, &AppTimePulse::nowChanged, list, [list, &timePulse] {
              list->setPulseNow(
                  Instant{static_cast<double>(timePulse.now().toMSecsSinceEpoch()) / 1000.0});
          });
          return list;
      }),
      detailStore_(dataArea.data, dataArea.messageRows, dataArea.threadRows,
                   dataArea.messageGroupRows, dataArea.calendarRows, dataArea.activityRows),
      attachStore_(dataArea.data, *dataArea.messageRows, *dataArea.messageGroupRows),
      detailNotes_(detailStore_, routerArea.scheduler, Calendar::current()),
      detailChecklists_(aiServices.ai(),
                        sourceThreadQueriesOver(dataArea.data, dataArea.messageRows)),
      activityDetailScreens_([&data = dataArea.data, &model, &detailStore = detailStore_,
                              &attachStore = attachStore_, &detailNotes = detailNotes_,
                              &detailChecklists = detailChecklists_,
                              &scheduler = routerArea.scheduler,
                              route = detailRoute_.get()]() -> ActivityDetailScreen* {
          const auto selected = model.selectedActivity();
          if (!selected) {
              return nullptr;
          }
          const auto now = [] {
              return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
          };
          auto c = std::make_unique<ActivityDetailController>(*selected, detailStore, scheduler,
                                                              Calendar::current());
          c->setToastHandler([&model](const QString& text) { model.showToast(text); });
          c->setNotesSaver(&detailNotes);
          c->setChecklistProposer(&detailChecklists);
          c->setClock(now);
          auto detail = std::make_unique<ActivityDetailModel>(std::move(c), detailStore, scheduler);
          ActivityDetailScreenServices s;
          s.groups = [&data] { return data.activityGroups(); };
          s.route = route;
          s.clock = now;
          s.calendar = [] { return Calendar::current(); };
          s.attachStore = &attachStore;
          return new ActivityDetailScreen(std::move(detail), std::move(s));
      }) {
    AppControllers::of(windowsArea.engine).set(activityListScreens_);
    QObject::connect(&model, &AppDataModel::calendarOccurrenceSelectionChanged,
                     &activityDetailScreens_,
                     [&model, &activityDetailScreens = activityDetailScreens_] {
                         const auto& occurrence = model.calendarOccurrenceSelection();
                         activityDetailScreens.setCalendarOccurrence(
                             occurrence ? occurrence->activityId : QUuid(),
                             occurrence ? std::optional(occurrence->startTime) : std::nullopt);
                     });
    AppControllers::of(windowsArea.engine).set(activityDetailScreens_);
}

ActivitiesArea::~ActivitiesArea() = default;

}  // namespace corvanta::desktop
