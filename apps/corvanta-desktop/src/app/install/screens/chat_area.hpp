#pragma once

// The chat over the local data and the Today screen's Ask panels.

#include <QList>

#include "ai/chat/chat_client.hpp"
#include "ai/chat/chat_view_model.hpp"
#include "ai/screens/chat_screen.hpp"
#include "live/change_center.hpp"
#include "today/ask/ask_controller.hpp"

namespace corvanta::desktop {

class AiAppServices;
class AppDataModel;
class DataArea;
class SessionArea;
class SyncArea;
class WindowsArea;

class ChatArea {
  public:
    ChatArea(SessionArea& session, DataArea& dataArea, SyncArea& syncArea, WindowsArea& windowsArea,
             AiAppServices& aiServices, AppDataModel& model);
    ~ChatArea();
    ChatArea(const ChatArea&) = delete;
    ChatArea& operator=(const ChatArea&) = delete;

  private:
    // The chat over the local data, in the today section: the open account's storage, the AI
    // service's engine and models, the data manager's connections and channels. Another user's
    // conversation never stays on screen: signing in or out empties it.
    const ChatClientSources chatSources_;
    CorvantaChatViewModel chatModel_;
    // The Ask panel of the Today screen ("askPanels"): each panel built gets its own controller
    // and view model; its chips open items through the data manager and the app model.
    AskPanels askPanels_;
    ChatScreen chatScreen_;
    QList<ChangeCenter::Token> chatResets_;
};

}  // namespace corvanta::desktop
