#pragma once

// The conversation screen of the thread pane, its attachments and inline replies.

#include <memory>

#include "thread/detail/attachment_preview.hpp"
#include "thread/detail/thread_detail_screens.hpp"

namespace corvanta::desktop {

class ActivityTracker;
class AiAppServices;
class AppDataModel;
class AttachmentCache;
class DataArea;
class DesktopNotifications;
class MessageService;
class SyncArea;
class ThreadDetailOver;
class WindowsArea;
class Workspace;

class ThreadArea {
  public:
    // `messageService` is the messages area's, null while it has none.
    ThreadArea(DataArea& dataArea, SyncArea& syncArea, WindowsArea& windowsArea,
               std::unique_ptr<MessageService>& messageService, AiAppServices& aiServices,
               AppDataModel& model, ActivityTracker& tracker, Workspace& workspace,
               DesktopNotifications& notifications);
    ~ThreadArea();
    ThreadArea(const ThreadArea&) = delete;
    ThreadArea& operator=(const ThreadArea&) = delete;

  private:
    class Links;
    // Attachment files of the open conversation (fetched through the provider engine while sync
    // runs) and the one attachment preview window.
    const std::shared_ptr<AttachmentCache> attachmentCache_;
    AttachmentPreview attachmentPreview_;
    // What the screen's controllers reach: the stored side and the writes, and the model's
    // side, the inline replies and the desktop.
    const std::unique_ptr<ThreadDetailOver> over_;
    const std::unique_ptr<Links> links_;
    // The conversation screen of the thread pane: a fresh controller per conversation shown.
    ThreadDetailScreens threadDetailScreens_;
};

}  // namespace corvanta::desktop
