#pragma once

// The chat's view of the data manager: the open account's storage handle and the connections and
// channels behind the connection suggestions. The AI service's engine and models, and the
// signed-in user's key, are filled in by the owners of those services.

#include "ai/chat/chat_view_model.hpp"

namespace corvanta::desktop {

class DataManager;

// Reads `dataManager` at every call; it is held weakly, and reads as "none" once it is gone.
void useDataManagerForChat(CorvantaChatViewModel::Dependencies& deps, DataManager* dataManager);

}  // namespace corvanta::desktop
