#include "ai/chat/chat_data_sources.hpp"

#include <QPointer>

#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

void useDataManagerForChat(CorvantaChatViewModel::Dependencies& deps, DataManager* dataManager) {
    QPointer<DataManager> dm(dataManager);
    deps.sources.storage = [dm]() -> std::shared_ptr<corvanta_core::StorageHandle> {
        if (!dm || !dm->localDataService()) {
            return nullptr;
        }
        return dm->localDataService()->core();
    };
    deps.sources.connections = [dm] {
        QList<ChatConnectionFact> out;
        if (!dm) {
            return out;
        }
        for (const Connection& c : dm->connections()) {
            out.append({uuidLower(c.id), c.status});
        }
        return out;
    };
    deps.sources.channels = [dm] {
        QList<ChatChannelFact> out;
        if (!dm) {
            return out;
        }
        for (const Channel& c : dm->channels()) {
            out.append({c.capability, c.enabled, uuidLower(c.connectionId)});
        }
        return out;
    };
    deps.userKey = [dm]() -> std::optional<QString> {
        if (!dm || !dm->localDataService()) {
            return std::nullopt;
        }
        const std::optional<QUuid>& user = dm->localDataService()->currentUserId();
        if (!user) {
            return std::nullopt;
        }
        return uuidLower(*user);
    };
}

}  // namespace corvanta::desktop
