// The chat area: the chat's sources over the account's storage, the AI service and the data
// manager, and the Ask panels' routing.

#include "app/install/screens/chat_area.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QQmlApplicationEngine>

#include "account/authentication_service.hpp"
#include "ai/app/ai_app_services.hpp"
#include "ai/app/enrichment_data_hosts.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"
#include "appmodel/app_data_model.hpp"
#include "contacts/contacts_controller.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/message_rows.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

ChatClientSources chatClientSourcesOver(SyncArea& syncArea, DataManager& data,
                                        SearchService& search, AiAppServices& aiServices) {
    ChatClientSources chatSources;
    chatSources.storage = syncArea.accountStorageLater;
    chatSources.searchFailed = [&search](const std::string& error) {
        (void)search.noteSearchFailure(error);
    };
    if (std::shared_ptr<SearchReranker> reranker = search.reranker()) {
        chatSources.rerank = [reranker](std::string_view query,
                                        const std::vector<std::string>& passages) {
            return reranker->score(std::string(query), passages);
        };
    }
    chatSources.generations = &aiServices.ai().generationPool();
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
    return chatSources;
}

CorvantaChatViewModel::Dependencies chatDependenciesOver(
    const ChatClientSources& chatSources,
    const std::shared_ptr<AuthenticationService>& credentials) {
    CorvantaChatViewModel::Dependencies chatDependencies;
    chatDependencies.sources = chatSources;
    chatDependencies.userKey = [credentials]() -> std::optional<QString> {
        const auto id = credentials->userId();
        return id ? std::optional(id->toString(QUuid::WithoutBraces).toLower()) : std::nullopt;
    };
    return chatDependencies;
}

// The data manager's lookups and the message rows over its queue; nothing is found once the
// data manager has gone.
class AskRoutingStoreOver final : public AskRoutingStore {
  public:
    AskRoutingStoreOver(DataManager& data, std::shared_ptr<MessageRows> messages,
                        std::shared_ptr<ThreadRows> threads)
        : data_(&data), messages_(std::move(messages)), threads_(std::move(threads)) {}

    QFuture<QList<Message>> queryMessages(const QSet<QUuid>& ids) override {
        return data_ && messages_ ? messages_->queryMessages(ids)
                                  : QtFuture::makeReadyFuture(QList<Message>());
    }
    QFuture<std::optional<MessageThread>> queryConversationByExternalId(
        const QString& externalId, const std::optional<QUuid>& channelId) override {
        return data_ ? threads_->queryConversationThread(externalId, channelId)
                     : QtFuture::makeReadyFuture(std::optional<MessageThread>());
    }
    QFuture<std::optional<MessageThread>> queryConversation(const QUuid& id) override {
        return data_ ? threads_->queryConversationThread(id)
                     : QtFuture::makeReadyFuture(std::optional<MessageThread>());
    }
    std::optional<Activity> activity(const QUuid& id) override {
        return data_ ? data_->activity(id) : std::nullopt;
    }

  private:
    QPointer<DataManager> data_;
    std::shared_ptr<MessageRows> messages_;
    std::shared_ptr<ThreadRows> threads_;
};

AskEnvironment askEnvironmentOver(DataManager& data, const std::shared_ptr<MessageRows>& messages,
                                  const std::shared_ptr<ThreadRows>& threads, AppDataModel& model,
                                  const ChatClientSources& chatSources,
                                  const std::shared_ptr<AuthenticationService>& credentials) {
    auto askRouting = std::make_shared<AskRoutingEnvironment>();
    askRouting->app = &model;
    askRouting->store = std::make_shared<AskRoutingStoreOver>(data, messages, threads);
    askRouting->conversationTranscript =
        [reads = sourceThreadReadsOver(data, messages, threads)](const MessageThread& thread) {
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
    return askEnvironment;
}

}  // namespace

ChatArea::ChatArea(SessionArea& session, DataArea& dataArea, SyncArea& syncArea,
                   WindowsArea& windowsArea, AiAppServices& aiServices, AppDataModel& model)
    : chatSources_(chatClientSourcesOver(syncArea, dataArea.data, dataArea.search, aiServices)),
      chatModel_(chatDependenciesOver(chatSources_, session.credentials)),
      askPanels_(askEnvironmentOver(dataArea.data, dataArea.messageRows, dataArea.threadRows, model,
                                    chatSources_, session.credentials)),
      chatScreen_(&chatModel_) {
    AppControllers::of(windowsArea.engine).set(askPanels_);
    for (const QString& name : {changes::loggedIn, changes::loggedOut}) {
        chatResets_.append(ChangeCenter::shared().observe(
            name, [&chatModel = chatModel_](const ChangeNotification&) {
                QMetaObject::invokeMethod(
                    &chatModel, [&chatModel] { chatModel.resetForAccountChange(); },
                    Qt::QueuedConnection);
            }));
    }
    AppControllers::of(windowsArea.engine).set(chatScreen_);
}

ChatArea::~ChatArea() {
    for (const ChangeCenter::Token token : chatResets_) {
        ChangeCenter::shared().remove(token);
    }
}

}  // namespace corvanta::desktop
