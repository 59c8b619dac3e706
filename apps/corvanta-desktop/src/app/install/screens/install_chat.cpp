// The chat over the local data and the Today screen's Ask panels.

#include "app/composition.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "account/authentication_service.hpp"
#include "ai/app/ai_app_services.hpp"
#include "ai/app/enrichment_data_hosts.hpp"
#include "ai/chat/chat_client.hpp"
#include "ai/screens/chat_screen.hpp"
#include "appmodel/app_data_model.hpp"
#include "contacts/contacts_controller.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "live/change_center.hpp"
#include "today/ask/ask_controller.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

AreaScope installChatArea(AppContext& ctx) {
    // ---- needs
    auto& credentials = ctx.session->credentials;
    auto& data = ctx.dataArea->data;
    auto& accountStorage = ctx.syncArea->accountStorage;
    auto& engine = ctx.windowsArea->engine;
    auto& aiServices = *ctx.aiServices;
    auto& model = *ctx.model;

    // The chat over the local data, in the today section: the open account's storage, the AI
    // service's engine and models, the data manager's connections and channels. Another user's
    // conversation never stays on screen: signing in or out empties it.
    ChatClientSources chatSources;
    chatSources.storage = accountStorage;
    chatSources.engine = [&aiServices]() -> std::shared_ptr<ChatEngine> {
        const std::shared_ptr<LanguageEngine>& running = aiServices.ai().llmEngine();
        return running ? chatEngineOver(running->core()) : nullptr;
    };
    const auto chatModelEntry = [&aiServices](const AIModel& entry) {
        const AIModelDownloadState state =
            aiServices.ai().downloadStates().value(entry.id, AIModelDownloadState::notDownloaded());
        return ChatModelEntry{entry.id, entry.name, entry.qualityScore,
                              state.kind == AIModelDownloadState::Kind::downloaded};
    };
    chatSources.activeModel = [&aiServices, chatModelEntry]() -> std::optional<ChatModelEntry> {
        const std::optional<AIModel>& active = aiServices.ai().activeModel();
        return active ? std::optional(chatModelEntry(*active)) : std::nullopt;
    };
    chatSources.availableModels = [&aiServices, chatModelEntry] {
        QList<ChatModelEntry> entries;
        for (const AIModel& available : aiServices.ai().availableModels()) {
            entries.append(chatModelEntry(available));
        }
        return entries;
    };
    chatSources.connections = [&data] {
        QList<ChatConnectionFact> facts;
        for (const Connection& connection : data.connections()) {
            facts.append({connection.id.toString(QUuid::WithoutBraces), connection.status});
        }
        return facts;
    };
    chatSources.channels = [&data] {
        QList<ChatChannelFact> facts;
        for (const Channel& channel : data.channels()) {
            facts.append({channel.capability, channel.enabled,
                          channel.connectionId.toString(QUuid::WithoutBraces)});
        }
        return facts;
    };
    CorvantaChatViewModel::Dependencies chatDependencies;
    chatDependencies.sources = chatSources;
    chatDependencies.userKey = [credentials]() -> std::optional<QString> {
        const auto id = credentials->userId();
        return id ? std::optional(id->toString(QUuid::WithoutBraces).toLower()) : std::nullopt;
    };
    CorvantaChatViewModel chatModel(std::move(chatDependencies));
    // The Ask panel of the Today screen ("askPanels"): each panel built gets its own controller
    // and view model; its chips open items through the data manager and the app model.
    auto askRouting = std::make_shared<AskRoutingEnvironment>();
    askRouting->app = &model;
    askRouting->queryMessages = [&data](const QSet<QUuid>& ids) { return data.queryMessages(ids); };
    askRouting->queryConversationByExternalId = [&data](const QString& key,
                                                        const std::optional<QUuid>& channel) {
        return data.queryConversationThread(key, channel);
    };
    askRouting->queryConversation = [&data](const QUuid& id) {
        return data.queryConversationThread(id);
    };
    askRouting->activity = [&data](const QUuid& id) { return data.activity(id); };
    askRouting->conversationTranscript =
        [reads = sourceThreadReadsOver(data)](const MessageThread& thread) {
            return threadTranscript(*reads, thread).first;
        };
    askRouting->setPendingContact = [](const QUuid& id) {
        ContactsController::pendingContactSelection() = id;
    };
    AskEnvironment askEnvironment;
    askEnvironment.routing = askRouting;
    askEnvironment.makeViewModel = [chatSources, credentials] {
        CorvantaChatViewModel::Dependencies d;
        d.sources = chatSources;
        d.userKey = [credentials]() -> std::optional<QString> {
            const auto id = credentials->userId();
            return id ? std::optional(id->toString(QUuid::WithoutBraces).toLower()) : std::nullopt;
        };
        return std::make_unique<CorvantaChatViewModel>(std::move(d));
    };
    AskPanels askPanels(std::move(askEnvironment));
    AppControllers::of(engine).set(AppControllers::AskPanels, &askPanels);
    ChatScreen chatScreen(&chatModel);
    QList<ChangeCenter::Token> chatResets;
    for (const QString& name : {changes::loggedIn, changes::loggedOut}) {
        chatResets.append(
            ChangeCenter::shared().observe(name, [&chatModel](const ChangeNotification&) {
                QMetaObject::invokeMethod(
                    &chatModel, [&chatModel] { chatModel.resetForAccountChange(); },
                    Qt::QueuedConnection);
            }));
    }
    AppControllers::of(engine).set(AppControllers::ChatScreen, &chatScreen);
    co_await untilTeardown();
    for (const ChangeCenter::Token token : chatResets) {
        ChangeCenter::shared().remove(token);
    }
}

}  // namespace corvanta::desktop
