#pragma once

// The workspace: the sidebar, activity tracking, the inbox screens and the keyboard shortcuts.

#include <memory>
#include <optional>

#include "activities/activity_timer.hpp"
#include "ai/enrichment/activity_tracking.hpp"
#include "inbox/inbox_screens.hpp"
#include "messages/message_undo_service.hpp"
#include "workspace/sidebar.hpp"
#include "workspace/update_banner.hpp"
#include "workspace/workspace.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class AiAppServices;
class AppDataModel;
class AppFocusSessionController;
class AppPomodoroController;
class DataArea;
class MessageService;
class SyncArea;
class WindowsArea;

class WorkspaceArea {
  public:
    // `messageService` is the messages area's, null while it has none.
    WorkspaceArea(DataArea& dataArea, AccountServicesArea& accountServices, SyncArea& syncArea,
                  WindowsArea& windowsArea, AppFocusSessionController& focusSessions,
                  AppPomodoroController& pomodoro, std::unique_ptr<MessageService>& messageService,
                  AiAppServices& aiServices, AppDataModel& model);
    ~WorkspaceArea();
    WorkspaceArea(const WorkspaceArea&) = delete;
    WorkspaceArea& operator=(const WorkspaceArea&) = delete;

  private:
    // The workspace's undo chip over the message undo service's offered action.
    class MessageUndoChipSource final : public UndoSource {
      public:
        explicit MessageUndoChipSource(MessageUndoService& undo) : undo_(undo) {
            QObject::connect(&undo_, &MessageUndoService::undoableChanged, this,
                             &UndoSource::changed);
        }
        [[nodiscard]] std::optional<QString> undoableId() const override {
            const std::optional<MessageUndoableAction>& action = undo_.undoable();
            return action ? std::optional<QString>(action->id.toString(QUuid::WithoutBraces))
                          : std::nullopt;
        }
        [[nodiscard]] QString undoableTitle() const override {
            const std::optional<MessageUndoableAction>& action = undo_.undoable();
            return action ? action->label : QString();
        }
        void undoLast() override { undo_.undoLast(); }

      private:
        MessageUndoService& undo_;
    };

    // The sidebar's drops, tracked as activities or linked to one.
    class TrackerSidebarDrops final : public SidebarDrops {
      public:
        explicit TrackerSidebarDrops(ActivityTracker& tracker) : tracker_(tracker) {}
        void trackThreads(const QStringList& ids, const std::optional<QUuid>& group) override {
            (void)tracker_.trackDroppedConversations(ids, group);
        }
        void trackMessages(const QList<QUuid>& ids, const std::optional<QUuid>& group) override {
            (void)tracker_.trackDroppedMessages(ids, group);
        }
        void linkThreads(const QStringList& ids, const Activity& activity) override {
            (void)tracker_.linkDroppedConversations(ids, activity);
        }
        void linkMessages(const QList<QUuid>& ids, const Activity& activity) override {
            (void)tracker_.linkDroppedMessages(ids, activity);
        }

      private:
        ActivityTracker& tracker_;
    };

  public:
    // Drops of conversations and messages track them as activities or link them to one.
    ActivityTracker tracker;

  private:
    TrackerSidebarDrops sidebarDrops_{tracker};
    // The sidebar beside the sections.
    Sidebar sidebar_;
    // The clock row's timer: a new Pomodoro starts on the activity the main window shows, as
    // stored now (its title typed since it was opened); the sidebar's activities name the
    // session's activity.
    ActivityTimerController activityTimer_;
    // Updates come from the package manager, so the sidebar's update banner stays hidden.
    PackageManagedUpdates packageUpdates_;
    UpdateBanner updateBanner_;
    MessageUndoChipSource undoChip_;

  public:
    // The workspace section's routed detail.
    Workspace workspace;

  private:
    // The inbox of the workspace's message-list route, made fresh for each visit.
    InboxScreens inboxScreens_;
};

}  // namespace corvanta::desktop
