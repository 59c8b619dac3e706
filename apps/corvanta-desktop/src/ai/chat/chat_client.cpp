/*
 * Connects the Qt chat to the core's storage, retrieval and language model. Storage and retrieval
 * calls first await the account's handle, turn Qt values into core strings and rows, run the
 * blocking core call on a pool thread and resume with its converted result or error. Generation
 * skips storage: it takes the loaded engine, publishes a cancel handle in a slot shared through
 * active_, and streams pieces back through a token sink. Cancelling works on that same slot, and a
 * finished generation clears it only while it still holds its own entry. Model status and
 * connection suggestions are computed synchronously from the sources at every call.
 */
#include "ai/chat/chat_client.hpp"

#include <qcoro/qcorofuture.h>
#include <QCoreApplication>
#include <QFuture>
#include <QSet>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "corvanta/chat_context.hpp"
#include "corvanta/chat_records.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

// Forwards to the core engine and shares its ownership, so a background generation that holds this
// adapter also keeps the engine alive until the call returns.
class ChatClientCoreEngine final : public ChatEngine {
  public:
    explicit ChatClientCoreEngine(std::shared_ptr<core::LlmEngine> engine)
        : engine_(std::move(engine)) {}
    core::LlmResultOf<std::string> chat(const std::string& systemPrompt,
                                        const std::vector<core::ChatTurn>& turns,
                                        std::uint32_t maxTokens, double temperature,
                                        const std::shared_ptr<core::TokenSink>& sink,
                                        const std::shared_ptr<core::GenerationCancel>& cancel,
                                        const core::ChatCacheContext& cache) override {
        return engine_->chat_with_cache_context(systemPrompt, turns, maxTokens, temperature, sink,
                                                cancel, cache);
    }
    void invalidateChatCache() override { engine_->invalidate_chat_cache(); }

  private:
    std::shared_ptr<core::LlmEngine> engine_;
};

std::string chatClientUtf8(const QString& text) {
    return text.toStdString();
}
QString chatClientText(const std::string& text) {
    return QString::fromStdString(text);
}

// Accepts any error type whose display() gives text that CorvantaChatError::core takes, so
// storage, retrieval and generation failures reach the caller in one form.
template <typename E>
CorvantaChatError chatClientCoreError(const E& error) {
    return CorvantaChatError::core(error.display());
}

// The values are positional: id, title, created, updated. Both times have the same type, so
// swapping them would still compile.
CorvantaChatSessionItem chatClientSessionOf(const core::ChatSession& row) {
    return {chatClientText(row.id), chatClientText(row.title), chatTimeOf(row.created_at),
            chatTimeOf(row.updated_at)};
}

// Nothing for a role the chat does not know; undecodable JSON reads as an empty list.
std::optional<CorvantaChatMessageItem> chatClientMessageOf(const core::ChatMessage& row) {
    auto role = chatRoleFromText(chatClientText(row.role));
    // listMessages skips a row that yields nothing here, so one unknown role does not fail the
    // whole conversation.
    if (!role) {
        return std::nullopt;
    }
    CorvantaChatMessageItem item;
    item.id = chatClientText(row.id);
    item.role = *role;
    item.content = chatClientText(row.content);
    item.createdAt = chatTimeOf(row.created_at);
    if (row.model_slug) {
        item.modelSlug = chatClientText(*row.model_slug);
    }
    item.citations = decodeChatCitations(chatClientText(row.citations_json))
                         .value_or(QList<CorvantaChatCitation>{});
    item.actions =
        decodeChatActions(chatClientText(row.actions_json)).value_or(QList<CorvantaChatAction>{});
    return item;
}

struct ChatClientSuggestionRow {
    const char* id;
    const char* title;
    const char* detail;
    const char* symbol;
};
// The ids are compared with lower-cased channel capabilities in currentConnectionSuggestions, so
// they must stay lower case. The order here is the order in which suggestions are returned.
constexpr ChatClientSuggestionRow kChatClientSuggestions[] = {
    {"email", "Connect messages", "Search decisions and conversations", "envelope"},
    {"calendar", "Connect a calendar", "Include meetings and events", "calendar"},
    {"contacts", "Connect contacts", "Find people and relationship context", "person.2"},
};

}  // namespace

// Keeps the milliseconds as a fraction: 1500 ms since the epoch becomes 1.5.
double chatSecondsOf(const QDateTime& time) {
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
}

// Rounds to the nearest millisecond, because a fraction such as .123 has no exact double and the
// product can land just below the whole number; truncating would then lose a millisecond on the
// way back from chatSecondsOf. The result is in UTC whatever zone the original time was expressed
// in.
QDateTime chatTimeOf(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)),
                                          Qt::UTC);
}

// A null engine stays null instead of being wrapped. generate and currentModelStatus test the
// pointer to learn whether a model is loaded, and a wrapper around nothing would pass that test
// and then dereference null.
std::shared_ptr<ChatEngine> chatEngineOver(std::shared_ptr<core::LlmEngine> engine) {
    if (!engine) {
        return nullptr;
    }
    return std::make_shared<ChatClientCoreEngine>(std::move(engine));
}

void CorvantaChatTokenSink::on_token(std::string token) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to post to, and calling an empty
    // std::function would throw, so the piece is dropped in both cases.
    if (!app || !onToken_) {
        return;
    }
    // The queued call returns at once and runs later on the application object's thread; events
    // posted to one receiver at equal priority keep their order, and so do the pieces. The
    // callback and text are captured by value because the sink may be gone by then.
    QMetaObject::invokeMethod(
        app, [onToken = onToken_, text = QString::fromStdString(token)] { onToken(text); },
        Qt::QueuedConnection);
}

// The slot is allocated once and the pointer is never null afterwards, so other methods
// dereference it unchecked. "No generation" is expressed by the empty optional inside it.
CorvantaChatCoreClient::CorvantaChatCoreClient(ChatClientSources sources)
    : sources_(std::move(sources)), active_(std::make_shared<std::optional<ActiveCancel>>()) {}

// Without an account this is an already finished future holding null, so callers await and test
// one thing for both "no account" and "no open database".
QFuture<std::shared_ptr<core::StorageHandle>> CorvantaChatCoreClient::storage() const {
    return sources_.account ? sources_.account->storage()
                            : QtFuture::makeReadyFuture(std::shared_ptr<core::StorageHandle>());
}

std::optional<ChatModelEntry> CorvantaChatCoreClient::activeModel() const {
    return sources_.models ? sources_.models->activeModel() : std::nullopt;
}

std::shared_ptr<ChatEngine> CorvantaChatCoreClient::engine() const {
    return sources_.models ? sources_.models->engine() : nullptr;
}

QCoro::Task<ChatResult<QList<CorvantaChatSessionItem>>> CorvantaChatCoreClient::listSessions() {
    using Result = ChatResult<QList<CorvantaChatSessionItem>>;
    std::shared_ptr<core::StorageHandle> handle = co_await storage();
    // A missing database reads as an empty list here and in listMessages, while the writing
    // operations and retrieveContext report storageUnavailable.
    if (!handle) {
        co_return QList<CorvantaChatSessionItem>{};
    }
    // The lambda holds its own reference to the handle and does not capture the client, so the
    // storage object lives until the query ends and the pool thread touches no client state.
    QFuture<Result> running = QtConcurrent::run([handle]() -> Result {
        auto rows = handle->list_chat_sessions();
        if (!rows) {
            return std::unexpected(chatClientCoreError(rows.error()));
        }
        QList<CorvantaChatSessionItem> out;
        out.reserve(static_cast<qsizetype>(rows->size()));
        for (const auto& row : *rows) {
            out.append(chatClientSessionOf(row));
        }
        return out;
    });
    Result result = co_await std::move(running);
    co_return Result(result);
}

QCoro::Task<ChatResult<>> CorvantaChatCoreClient::createSession(CorvantaChatSessionItem session) {
    std::shared_ptr<core::StorageHandle> handle = co_await storage();
    if (!handle) {
        co_return std::unexpected(CorvantaChatError::storageUnavailable());
    }
    core::ChatSession row;
    row.id = chatClientUtf8(session.id);
    row.title = chatClientUtf8(session.title);
    row.created_at = chatSecondsOf(session.createdAt);
    row.updated_at = chatSecondsOf(session.updatedAt);
    // New sessions are stored with this status; chatClientSessionOf does not carry it back.
    row.status = "active";
    QFuture<ChatResult<>> running = QtConcurrent::run([handle, row]() -> ChatResult<> {
        auto done = handle->create_chat_session(row);
        if (!done) {
            return std::unexpected(chatClientCoreError(done.error()));
        }
        return {};
    });
    ChatResult<> result = co_await std::move(running);
    co_return ChatResult<>(result);
}

QCoro::Task<ChatResult<>> CorvantaChatCoreClient::renameSession(QString id, QString title,
                                                                QDateTime updatedAt) {
    std::shared_ptr<core::StorageHandle> handle = co_await storage();
    if (!handle) {
        co_return std::unexpected(CorvantaChatError::storageUnavailable());
    }
    // The captures are converted while the lambda is being built, on the calling thread, so the
    // pool thread works only with its own std::string copies. The new time goes with the title in
    // a single storage call.
    QFuture<ChatResult<>> running =
        QtConcurrent::run([handle, id = chatClientUtf8(id), title = chatClientUtf8(title),
                           at = chatSecondsOf(updatedAt)]() -> ChatResult<> {
            auto done = handle->rename_chat_session(id, title, at);
            if (!done) {
                return std::unexpected(chatClientCoreError(done.error()));
            }
            return {};
        });
    ChatResult<> result = co_await std::move(running);
    co_return ChatResult<>(result);
}

QCoro::Task<ChatResult<>> CorvantaChatCoreClient::deleteSession(QString id) {
    std::shared_ptr<core::StorageHandle> handle = co_await storage();
    if (!handle) {
        co_return std::unexpected(CorvantaChatError::storageUnavailable());
    }
    QFuture<ChatResult<>> running =
        QtConcurrent::run([handle, id = chatClientUtf8(id)]() -> ChatResult<> {
            auto done = handle->delete_chat_session(id);
            if (!done) {
                return std::unexpected(chatClientCoreError(done.error()));
            }
            return {};
        });
    ChatResult<> result = co_await std::move(running);
    co_return ChatResult<>(result);
}

QCoro::Task<ChatResult<QList<CorvantaChatMessageItem>>> CorvantaChatCoreClient::listMessages(
    QString sessionId) {
    using Result = ChatResult<QList<CorvantaChatMessageItem>>;
    std::shared_ptr<core::StorageHandle> handle = co_await storage();
    if (!handle) {
        co_return QList<CorvantaChatMessageItem>{};
    }
    QFuture<Result> running =
        QtConcurrent::run([handle, id = chatClientUtf8(sessionId)]() -> Result {
            auto rows = handle->list_chat_messages(id);
            if (!rows) {
                return std::unexpected(chatClientCoreError(rows.error()));
            }
            QList<CorvantaChatMessageItem> out;
            for (const auto& row : *rows) {
                // Rows with an unknown role are left out, so the list can be shorter than the
                // stored conversation.
                if (auto item = chatClientMessageOf(row)) {
                    out.append(std::move(*item));
                }
            }
            return out;
        });
    Result result = co_await std::move(running);
    co_return Result(result);
}

QCoro::Task<ChatResult<>> CorvantaChatCoreClient::appendMessage(CorvantaChatMessageItem message,
                                                                QString sessionId) {
    std::shared_ptr<core::StorageHandle> handle = co_await storage();
    if (!handle) {
        co_return std::unexpected(CorvantaChatError::storageUnavailable());
    }
    // Mirrors chatClientMessageOf: a field added to one conversion needs its counterpart in the
    // other, or it is lost between saving and loading.
    core::ChatMessage row;
    row.id = chatClientUtf8(message.id);
    row.session_id = chatClientUtf8(sessionId);
    row.role = chatClientUtf8(toText(message.role));
    row.content = chatClientUtf8(message.content);
    row.created_at = chatSecondsOf(message.createdAt);
    // Left unset when the message names no model, so that absence is read back as absence and not
    // as an empty slug.
    if (message.modelSlug) {
        row.model_slug = chatClientUtf8(*message.modelSlug);
    }
    row.citations_json = chatClientUtf8(encodeChatCitations(message.citations));
    row.actions_json = chatClientUtf8(encodeChatActions(message.actions));
    QFuture<ChatResult<>> running = QtConcurrent::run([handle, row]() -> ChatResult<> {
        auto done = handle->append_chat_message(row);
        if (!done) {
            return std::unexpected(chatClientCoreError(done.error()));
        }
        return {};
    });
    ChatResult<> result = co_await std::move(running);
    co_return ChatResult<>(result);
}

QSet<QString> chatAnsweringMarkers(const std::vector<corvanta_core::Citation>& cited) {
    QSet<QString> out;
    for (const corvanta_core::Citation& c : cited) {
        // Either score is enough, and an absent score simply fails its own test. With relevance
        // 0.4 and similarity 0.55 a source is taken for its similarity; with 0.4 and 0.47 it is
        // not. Both limits are inclusive.
        if ((c.relevance && *c.relevance >= kChatAnsweringRelevance) ||
            (c.similarity && *c.similarity >= kChatRelatedSimilarity)) {
            QString marker = chatClientText(c.marker);
            // Brackets are stripped, so "[M1]" and "M1" give the same entry, and the set keeps it
            // once.
            marker.remove(u'[');
            marker.remove(u']');
            out.insert(marker);
        }
    }
    return out;
}

QStringList chatStatingMarkers(const std::vector<corvanta_core::Citation>& cited) {
    std::vector<std::pair<float, QString>> rated;
    for (const corvanta_core::Citation& c : cited) {
        // Similarity plays no part here. A NaN score also fails this comparison, so the sort below
        // sees only values it can order.
        if (c.relevance && *c.relevance >= kChatStatingRelevance) {
            QString marker = chatClientText(c.marker);
            marker.remove(u'[');
            marker.remove(u']');
            rated.emplace_back(*c.relevance, std::move(marker));
        }
    }
    // Compares the scores alone, so equal scores keep the order of the citations. M1 at 3.5, M2 at
    // 5.0, M3 at 2.0 and M4 at 3.5 give M2, M1, M4.
    std::ranges::stable_sort(rated, std::ranges::greater{}, &std::pair<float, QString>::first);
    QStringList out;
    for (auto& [relevance, marker] : rated) {
        out.append(std::move(marker));
    }
    return out;
}

QCoro::Task<ChatResult<ChatRetrievedContext>> CorvantaChatCoreClient::retrieveContext(
    QString query, quint32 tokenBudget) {
    using Result = ChatResult<ChatRetrievedContext>;
    std::shared_ptr<core::StorageHandle> handle = co_await storage();
    if (!handle) {
        co_return std::unexpected(CorvantaChatError::storageUnavailable());
    }
    // The account and the scorer are copied into the lambda because both are used on the pool
    // thread.
    QFuture<Result> running =
        QtConcurrent::run([handle, query = chatClientUtf8(query), tokenBudget,
                           account = sources_.account, rerank = sources_.rerank]() -> Result {
            auto rag = core::retrieve_chat_context(*handle, query, tokenBudget, rerank);
            if (!rag) {
                // The account hears of the failure on this pool thread, before the caller receives
                // the error.
                if (account) {
                    account->searchFailed(rag.error().display());
                }
                return std::unexpected(chatClientCoreError(rag.error()));
            }
            ChatRetrievedContext out;
            out.context = chatClientText(rag->context);
            // These markers are kept as the core supplies them, whereas the answering and stating
            // markers have their brackets removed; strip brackets before comparing the two.
            for (const auto& c : rag->citations) {
                out.citations.append({chatClientText(c.marker), chatClientText(c.entity_type),
                                      chatClientText(c.entity_id), chatClientText(c.title)});
            }
            out.answering = chatAnsweringMarkers(rag->citations);
            out.stating = chatStatingMarkers(rag->citations);
            return out;
        });
    Result result = co_await std::move(running);
    co_return Result(result);
}

QCoro::Task<ChatResult<QString>> CorvantaChatCoreClient::generate(
    QString systemPrompt, QList<ChatTurnItem> turns, quint32 maxTokens,
    core::ChatCacheContext cache, std::function<void(QString)> onToken) {
    using Result = ChatResult<QString>;
    auto chatEngine = engine();
    if (!chatEngine) {
        co_return std::unexpected(CorvantaChatError::modelUnavailable());
    }
    // The active model's id replaces whatever slug the caller put in the cache context; without an
    // active model the caller's value stands.
    if (auto active = activeModel()) {
        cache.model_slug = chatClientUtf8(active->id);
    }
    // Identifies this run, so that on finishing it can tell its own entry in the shared slot from
    // a later one.
    const QUuid id = QUuid::createUuid();
    auto cancel = core::GenerationCancel::create();
    *active_ = ActiveCancel{id, cancel};
    auto sink = std::make_shared<CorvantaChatTokenSink>(std::move(onToken));
    std::vector<core::ChatTurn> coreTurns;
    coreTurns.reserve(static_cast<std::size_t>(turns.size()));
    for (const ChatTurnItem& turn : turns) {
        coreTurns.push_back({chatClientUtf8(toText(turn.role)), chatClientUtf8(turn.content)});
    }
    QThreadPool* pool =
        sources_.generations != nullptr ? sources_.generations : QThreadPool::globalInstance();
    QFuture<Result> running = QtConcurrent::run(
        pool,
        [chatEngine, system = chatClientUtf8(systemPrompt), coreTurns = std::move(coreTurns),
         maxTokens, sink, cancel, cache]() -> Result {
            // Blocks this pool thread until the generation ends. The cancel object is the one held
            // in the slot, which is how cancelActiveGeneration reaches a call already running.
            auto text = chatEngine->chat(system, coreTurns, maxTokens, 0.2, sink, cancel, cache);
            if (!text) {
                return std::unexpected(chatClientCoreError(text.error()));
            }
            return chatClientText(*text);
        });
    // Takes its own reference to the slot before suspending, so the code after the await does not
    // go through the client's member.
    auto active = active_;
    Result result = co_await std::move(running);
    // Suppose run A is cancelled and run B starts before A resumes: the slot then holds B's id,
    // and A must leave it alone. Clearing it regardless would make holdsGeneration() false and put
    // B out of reach of a cancel. After a cancel with no new run the slot is already empty.
    if (active->has_value() && (*active)->id == id) {
        active->reset();
    }
    co_return Result(result);
}

void CorvantaChatCoreClient::cancelActiveGeneration() {
    if (active_->has_value()) {
        (*active_)->handle->cancel();
    }
    // The slot is emptied at once, so holdsGeneration() turns false even though the background
    // call may still be winding down.
    active_->reset();
    // Runs even when nothing was being generated, so a call with an idle engine still drops the
    // chat cache.
    if (auto chatEngine = engine()) {
        chatEngine->invalidateChatCache();
    }
}

CorvantaChatModelStatus CorvantaChatCoreClient::currentModelStatus() const {
    auto active = activeModel();
    // Both are required: a model may be chosen while its engine is not loaded, and that counts as
    // having no model.
    if (!active || !engine()) {
        return CorvantaChatModelStatus::withoutModel();
    }
    CorvantaChatModelStatus status;
    status.isAvailable = true;
    status.slug = active->id;
    status.name = active->name;
    // The tier is read from the model's id by substring, with "360m" tested first. An id
    // containing neither text is treated as the best tier, so a new small model needs its own
    // branch.
    if (active->id.contains(QStringLiteral("360m"))) {
        status.tier = CorvantaChatModelTier::fast;
    } else if (active->id.contains(QStringLiteral("1b"))) {
        status.tier = CorvantaChatModelTier::balanced;
    } else {
        status.tier = CorvantaChatModelTier::best;
    }
    std::optional<ChatModelEntry> stronger;
    const QList<ChatModelEntry> models =
        sources_.models ? sources_.models->availableModels() : QList<ChatModelEntry>{};
    for (const ChatModelEntry& model : models) {
        // Only downloaded models with a strictly higher score qualify, which also rules out the
        // active model itself. With the active one at 50, a downloaded 60, a downloaded 70 and an
        // undownloaded 80, the 70 is named.
        if (model.qualityScore <= active->qualityScore || !model.downloaded) {
            continue;
        }
        // The strict comparison keeps the first of several models with equal scores.
        if (!stronger || model.qualityScore > stronger->qualityScore) {
            stronger = model;
        }
    }
    if (stronger) {
        status.strongerModelName = stronger->name;
    }
    return status;
}

QList<CorvantaChatConnectionSuggestion> CorvantaChatCoreClient::currentConnectionSuggestions()
    const {
    // Collected first, because a channel refers to its connection only by id and the loop below
    // needs to know whether that connection is active.
    QSet<QString> activeConnections;
    if (sources_.account) {
        for (const ChatConnectionFact& c : sources_.account->connections()) {
            if (!c.status || *c.status == QStringLiteral("active")) {
                activeConnections.insert(c.id);
            }
        }
    }
    QSet<QString> covered;
    if (sources_.account) {
        for (const ChatChannelFact& channel : sources_.account->channels()) {
            const CorvantaChatConnectionState state{
                channel.capability, channel.enabled,
                activeConnections.contains(channel.connectionId)};
            // One enabled channel on an active connection covers a capability. An enabled channel
            // whose connection is inactive or unknown does not, so its suggestion stays.
            if (state.isEnabled && state.hasActiveConnection) {
                // Lower-cased to match the table's ids: a capability "Email" suppresses the
                // "email" suggestion. Capabilities with no row in the table have no effect.
                covered.insert(state.capability.toLower());
            }
        }
    }
    QList<CorvantaChatConnectionSuggestion> out;
    for (const auto& row : kChatClientSuggestions) {
        const QString id = QString::fromLatin1(row.id);
        if (covered.contains(id)) {
            continue;
        }
        out.append({id, QString::fromUtf8(row.title), QString::fromUtf8(row.detail),
                    QString::fromLatin1(row.symbol)});
    }
    return out;
}

}  // namespace corvanta::desktop
