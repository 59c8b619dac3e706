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
#include "live/queued_observer.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

// The account's storage through the sync area, its connections and channels through the data
// manager, and the search told of a failed retrieval.
class ChatAccountDataOver final : public ChatAccountData {
  public:
    ChatAccountDataOver(const SyncArea& syncArea, DataManager& data, SearchService& search)
        : storageLater_(syncArea.accountStorageLater), data_(data), search_(search) {}
    QFuture<std::shared_ptr<corvanta_core::StorageHandle>> storage() override {
        return storageLater_
                   ? storageLater_()
                   : QtFuture::makeReadyFuture(std::shared_ptr<corvanta_core::StorageHandle>());
    }
    QList<ChatConnectionFact> connections() override {
        QList<ChatConnectionFact> facts;
        for (const Connection& connection : data_.connections()) {
            facts.append({connection.id.toString(QUuid::WithoutBraces), connection.status});
        }
        return facts;
    }
    QList<ChatChannelFact> channels() override {
        QList<ChatChannelFact> facts;
        for (const Channel& channel : data_.channels()) {
            facts.append({channel.capability, channel.enabled,
                          channel.connectionId.toString(QUuid::WithoutBraces)});
        }
        return facts;
    }
    void searchFailed(const std::string& error) override { (void)search_.noteSearchFailure(error); }

  private:
    const std::function<QFuture<std::shared_ptr<corvanta_core::StorageHandle>>()> storageLater_;
    DataManager& data_;
    SearchService& search_;
};

// The AI service's engine and models, each with its download state.
class ChatModelsOver final : public ChatModels {
  public:
    explicit ChatModelsOver(AiAppServices& aiServices) : aiServices_(aiServices) {}
    std::shared_ptr<ChatEngine> engine() override {
        const std::shared_ptr<LanguageEngine>& running = aiServices_.ai().llmEngine();
        return running ? chatEngineOver(running->core()) : nullptr;
    }
    std::optional<ChatModelEntry> activeModel() override {
        const std::optional<AIModel>& active = aiServices_.ai().activeModel();
        return active ? std::optional(entryOf(*active)) : std::nullopt;
    }
    QList<ChatModelEntry> availableModels() override {
        QList<ChatModelEntry> entries;
        for (const AIModel& available : aiServices_.ai().availableModels()) {
            entries.append(entryOf(available));
        }
        return entries;
    }

  private:
    ChatModelEntry entryOf(const AIModel& entry) const {
        const AIModelDownloadState state = aiServices_.ai().downloadStates().value(
            entry.id, AIModelDownloadState::notDownloaded());
        return ChatModelEntry{entry.id, entry.name, entry.qualityScore,
                              state.kind == AIModelDownloadState::Kind::downloaded};
    }
    AiAppServices& aiServices_;
};

ChatClientSources chatClientSourcesOver(SyncArea& syncArea, DataManager& data,
                                        SearchService& search, AiAppServices& aiServices) {
    ChatClientSources chatSources;
    chatSources.account = std::make_shared<ChatAccountDataOver>(syncArea, data, search);
    chatSources.models = std::make_shared<ChatModelsOver>(aiServices);
    if (std::shared_ptr<SearchReranker> reranker = search.reranker()) {
        chatSources.rerank = [reranker](std::string_view query,
                                        const std::vector<std::string>& passages) {
            return reranker->score(std::string(query), passages);
        };
    }
    chatSources.generations = &aiServices.ai().generationPool();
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
        [queries = sourceThreadQueriesOver(data, messages)](const MessageThread& thread) {
            return queries->transcript(thread).then(
                [](const ThreadTranscript& transcript) { return transcript.transcript; });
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
        chatResets_.append(observeQueued(ChangeCenter::shared(), name, &chatModel_,
                                         [&chatModel = chatModel_](const ChangeNotification&) {
                                             chatModel.resetForAccountChange();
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
