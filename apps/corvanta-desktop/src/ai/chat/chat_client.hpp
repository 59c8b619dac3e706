#pragma once

// The one object through which the chat reaches the core: chat sessions and messages in the
// account database, cited local context for a question, the streamed answer of the on-device
// model with cancellation and cache isolation, and which model and kinds of data are usable.

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ai/chat/chat_records.hpp"
#include "corvanta/chat_context.hpp"
#include "corvanta/llm_engine.hpp"

class QThreadPool;

namespace corvanta_core {
class StorageHandle;
}

namespace corvanta::desktop {

// One turn of the history handed to the model.
struct ChatTurnItem {
    CorvantaChatRole role = CorvantaChatRole::user;
    QString content;
    friend bool operator==(const ChatTurnItem&, const ChatTurnItem&) = default;
};

// Retrieved local context: the text placed in the prompt and the sources it cites.
struct ChatRetrievedContext {
    QString context;
    QList<CorvantaChatCitation> citations;
    // The markers of the sources that answer the question well or are near it in meaning
    // (chatAnsweringMarkers).
    QSet<QString> answering;
    // The markers of the sources whose best sentence the cross-encoder rates as stating the
    // answer, best first (chatStatingMarkers).
    QStringList stating;
};

// A source whose best sentence the cross-encoder scores at least this high answers the question
// (its logit; about -11 for a sentence that has nothing to do with it). The questions the
// labelled mail cannot answer score 0.2 at most on one half of them (the recall benchmark).
inline constexpr float kChatAnsweringRelevance = 1.0F;
// A source whose embedding is at least this near the question's bears on it, in whatever words
// (the cosine similarity of the index's meaning model). Of the questions the labelled mail
// cannot answer, none reaches 0.45 with any source on one half of them (the recall benchmark);
// the sources that answered there by meaning alone were at 0.5 or more, while a pricing mail at
// 0.47 lent "86 cents per visitor" to "How much does the hotel cost in total?".
inline constexpr float kChatRelatedSimilarity = 0.5F;

// A source whose best sentence the cross-encoder scores at least this high states the answer:
// where the small model declines in words or gives a value no source holds, the words of the
// asked kind in that source answer. On one half of the labelled questions (the recall
// benchmark) the questions the mail cannot answer reach -9 at best, and the answering sources
// the small model declined scored 4.7 to 7.2.
inline constexpr float kChatStatingRelevance = 3.0F;

// The markers ("M1") of the citations whose relevance is kChatStatingRelevance or more, the
// highest first.
[[nodiscard]] QStringList chatStatingMarkers(const std::vector<corvanta_core::Citation>& cited);

// The markers ("M1") of the citations whose relevance is kChatAnsweringRelevance or more, or
// whose similarity is kChatRelatedSimilarity or more.
[[nodiscard]] QSet<QString> chatAnsweringMarkers(const std::vector<corvanta_core::Citation>& cited);

// The chat's client as the view model holds it. The asynchronous operations are started and
// resumed on the GUI thread; their core work runs in the background.
class CorvantaChatClient {
  public:
    virtual ~CorvantaChatClient() = default;

    // Most recently active first; empty without an open account database.
    virtual QCoro::Task<ChatResult<QList<CorvantaChatSessionItem>>> listSessions() = 0;
    virtual QCoro::Task<ChatResult<>> createSession(CorvantaChatSessionItem session) = 0;
    virtual QCoro::Task<ChatResult<>> renameSession(QString id, QString title,
                                                    QDateTime updatedAt) = 0;
    virtual QCoro::Task<ChatResult<>> deleteSession(QString id) = 0;
    // In stored order; empty without an open account database.
    virtual QCoro::Task<ChatResult<QList<CorvantaChatMessageItem>>> listMessages(
        QString sessionId) = 0;
    virtual QCoro::Task<ChatResult<>> appendMessage(CorvantaChatMessageItem message,
                                                    QString sessionId) = 0;
    virtual QCoro::Task<ChatResult<ChatRetrievedContext>> retrieveContext(QString query,
                                                                          quint32 tokenBudget) = 0;
    // `onToken` runs on the GUI thread, once per streamed piece, in order.
    virtual QCoro::Task<ChatResult<QString>> generate(QString systemPrompt,
                                                      QList<ChatTurnItem> turns, quint32 maxTokens,
                                                      corvanta_core::ChatCacheContext cache,
                                                      std::function<void(QString)> onToken) = 0;
    // Stops the generation in progress (if any) without waiting, and forgets the engine's chat
    // cache.
    virtual void cancelActiveGeneration() = 0;
    [[nodiscard]] virtual CorvantaChatModelStatus currentModelStatus() const = 0;
    [[nodiscard]] virtual QList<CorvantaChatConnectionSuggestion> currentConnectionSuggestions()
        const = 0;
};

// The engine calls the client makes, so that a test can stand in for the model.
class ChatEngine {
  public:
    virtual ~ChatEngine() = default;
    // Blocks the calling (background) thread for the whole generation.
    [[nodiscard]] virtual corvanta_core::LlmResultOf<std::string> chat(
        const std::string& systemPrompt, const std::vector<corvanta_core::ChatTurn>& turns,
        std::uint32_t maxTokens, double temperature,
        const std::shared_ptr<corvanta_core::TokenSink>& sink,
        const std::shared_ptr<corvanta_core::GenerationCancel>& cancel,
        const corvanta_core::ChatCacheContext& cache) = 0;
    virtual void invalidateChatCache() = 0;
};

// The core's engine behind ChatEngine.
[[nodiscard]] std::shared_ptr<ChatEngine> chatEngineOver(
    std::shared_ptr<corvanta_core::LlmEngine> engine);

// A catalogue model as the chat sees it.
struct ChatModelEntry {
    QString id;
    QString name;
    qint64 qualityScore = 0;
    // Its download state is "downloaded" (a model without a state is not).
    bool downloaded = false;
};

struct ChatConnectionFact {
    QString id;
    // Absent or "active" counts as active.
    std::optional<QString> status;
};

struct ChatChannelFact {
    QString capability;
    bool enabled = false;
    QString connectionId;
};

// The open account as the chat reads it at every call.
class ChatAccountData {
  public:
    virtual ~ChatAccountData() = default;
    // The account's storage handle (none: no database open), answered later: reading it waits
    // for the database queue, which the caller's (GUI) thread must never do.
    [[nodiscard]] virtual QFuture<std::shared_ptr<corvanta_core::StorageHandle>> storage() = 0;
    [[nodiscard]] virtual QList<ChatConnectionFact> connections() = 0;
    [[nodiscard]] virtual QList<ChatChannelFact> channels() = 0;
    // Told, on the retrieval's thread, of the core's error when the retrieval's search fails
    // (damage in the full-text index is checked and rebuilt from the data).
    virtual void searchFailed(const std::string& error) = 0;
};

// The AI service's running engine (none: not loaded), active model and catalogue.
class ChatModels {
  public:
    virtual ~ChatModels() = default;
    [[nodiscard]] virtual std::shared_ptr<ChatEngine> engine() = 0;
    [[nodiscard]] virtual std::optional<ChatModelEntry> activeModel() = 0;
    [[nodiscard]] virtual QList<ChatModelEntry> availableModels() = 0;
};

// Where the client looks at every call. Either may be unset, which reads as "none".
struct ChatClientSources {
    std::shared_ptr<ChatAccountData> account;
    std::shared_ptr<ChatModels> models;
    // Scores the retrieval's candidates against the question, on the retrieval's thread; without
    // it (or while it gives no scores) the sources keep the searches' fused order.
    corvanta_core::PassageScorer rerank;
    // Where generations run (each blocks a thread until its last token); nullptr: Qt's shared
    // pool, whose one thread on a machine of one processor a generation would hold from all else.
    QThreadPool* generations = nullptr;
};

// Carries pieces from the core's generating thread to the GUI thread without waiting.
class CorvantaChatTokenSink final : public corvanta_core::TokenSink {
  public:
    explicit CorvantaChatTokenSink(std::function<void(QString)> onToken)
        : onToken_(std::move(onToken)) {}
    void on_token(std::string token) override;

  private:
    std::function<void(QString)> onToken_;
};

class CorvantaChatCoreClient final : public CorvantaChatClient {
  public:
    explicit CorvantaChatCoreClient(ChatClientSources sources);

    QCoro::Task<ChatResult<QList<CorvantaChatSessionItem>>> listSessions() override;
    QCoro::Task<ChatResult<>> createSession(CorvantaChatSessionItem session) override;
    QCoro::Task<ChatResult<>> renameSession(QString id, QString title,
                                            QDateTime updatedAt) override;
    QCoro::Task<ChatResult<>> deleteSession(QString id) override;
    QCoro::Task<ChatResult<QList<CorvantaChatMessageItem>>> listMessages(
        QString sessionId) override;
    QCoro::Task<ChatResult<>> appendMessage(CorvantaChatMessageItem message,
                                            QString sessionId) override;
    QCoro::Task<ChatResult<ChatRetrievedContext>> retrieveContext(QString query,
                                                                  quint32 tokenBudget) override;
    QCoro::Task<ChatResult<QString>> generate(QString systemPrompt, QList<ChatTurnItem> turns,
                                              quint32 maxTokens,
                                              corvanta_core::ChatCacheContext cache,
                                              std::function<void(QString)> onToken) override;
    void cancelActiveGeneration() override;
    [[nodiscard]] CorvantaChatModelStatus currentModelStatus() const override;
    [[nodiscard]] QList<CorvantaChatConnectionSuggestion> currentConnectionSuggestions()
        const override;

    // True while a generation's cancel handle is held.
    [[nodiscard]] bool holdsGeneration() const { return active_->has_value(); }

    struct ActiveCancel {
        QUuid id;
        std::shared_ptr<corvanta_core::GenerationCancel> handle;
    };

  private:
    [[nodiscard]] QFuture<std::shared_ptr<corvanta_core::StorageHandle>> storage() const;
    [[nodiscard]] std::shared_ptr<ChatEngine> engine() const;
    [[nodiscard]] std::optional<ChatModelEntry> activeModel() const;

    ChatClientSources sources_;
    // Shared with a running generation, which clears it when it is still its own.
    std::shared_ptr<std::optional<ActiveCancel>> active_;
};

// The message <-> core row conversions (times as seconds since 1970).
[[nodiscard]] double chatSecondsOf(const QDateTime& time);
[[nodiscard]] QDateTime chatTimeOf(double seconds);

}  // namespace corvanta::desktop
