#pragma once

// The chat's view of the data manager: the open account's storage handle, the connections and
// channels behind the connection suggestions, and the signed-in user's key. The AI service's
// engine and models are filled in by whoever owns that service.

#include "ai/chat/chat_view_model.hpp"

namespace corvanta::desktop {

class DataManager;

// Reads `dataManager` at every call; it is held weakly, and reads as "none" once it is gone.
void useDataManagerForChat(CorvantaChatViewModel::Dependencies& deps, DataManager* dataManager);

}  // namespace corvanta::desktop
