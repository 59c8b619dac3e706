/*
 * Provides two fakes for chat tests, one at each side of the core client: FakeChatClient is what a
 * view model calls, and FakeChatSources is what the core client reads. A test sets their public
 * fields, runs the code and then reads back what was recorded. The fake client's coroutines finish
 * without suspending, except a generation whose gate is still open. Only the recorded search
 * failures are guarded by a lock.
 */
#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ai/chat/chat_client.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

// An in-memory chat client for tests: sessions and messages kept in memory, every question
// answered with `answer` citing `citations`; a generation waits for `generationGate`, and the
// calls it gets are counted.
class FakeChatClient final : public CorvantaChatClient {
  public:
    QCoro::Task<ChatResult<QList<CorvantaChatSessionItem>>> listSessions() override {
        ++listings;
        co_return QList<CorvantaChatSessionItem>(sessions);
    }
    QCoro::Task<ChatResult<>> createSession(CorvantaChatSessionItem session) override {
        // Puts the newest first, as the view model does with its own list.
        sessions.prepend(session);
        co_return ChatResult<>();
    }
    QCoro::Task<ChatResult<>> renameSession(QString id, QString title, QDateTime) override {
        // Recorded as "id=title" without the time. The entry in sessions keeps its old title, so a
        // later listing still returns that one.
        renamed.append(id + QStringLiteral("=") + title);
        co_return ChatResult<>();
    }
    QCoro::Task<ChatResult<>> deleteSession(QString id) override {
        // Only the id is noted: the session and its stored messages remain and can still be
        // listed.
        deleted.append(id);
        co_return ChatResult<>();
    }
    QCoro::Task<ChatResult<QList<CorvantaChatMessageItem>>> listMessages(QString id) override {
        if (unreadable.contains(id)) {
            co_return std::unexpected(CorvantaChatError::core("cannot read"));
        }
        // An id without stored messages gives an empty list, and value() adds no entry for it.
        co_return QList<CorvantaChatMessageItem>(stored.value(id));
    }
    QCoro::Task<ChatResult<>> appendMessage(CorvantaChatMessageItem message,
                                            QString sessionId) override {
        stored[sessionId].append(message);
        co_return ChatResult<>();
    }
    QCoro::Task<ChatResult<ChatRetrievedContext>> retrieveContext(QString, quint32) override {
        // The query and the token budget are ignored. With citations left empty, the view model
        // answers that nothing was found and never calls generate.
        co_return ChatRetrievedContext{context, citations};
    }
    QCoro::Task<ChatResult<QString>> generate(QString, QList<ChatTurnItem>, quint32,
                                              corvanta_core::ChatCacheContext,
                                              std::function<void(QString)> onToken) override {
        // Kept before the wait so that a test can send pieces through it while the gate holds the
        // generation. No piece is sent from here.
        tokens = onToken;
        // The copy shares the future's state, so replacing generationGate during the wait does not
        // change what this call waits for.
        QFuture<void> gate = generationGate;
        if (!gate.isFinished()) {
            co_await gate;
        }
        // Read after the wait, so a test can still change the answer while the generation is held.
        co_return QString(answer);
    }
    // Counts the call but leaves the gate alone: a cancelled generation still resumes and returns
    // its answer once the gate finishes, and the caller has to discard it.
    void cancelActiveGeneration() override { ++cancels; }
    CorvantaChatModelStatus currentModelStatus() const override { return status; }
    QList<CorvantaChatConnectionSuggestion> currentConnectionSuggestions() const override {
        return suggestions;
    }

    QList<CorvantaChatSessionItem> sessions;
    QHash<QString, QList<CorvantaChatMessageItem>> stored;
    QSet<QString> unreadable;
    QStringList renamed;
    QStringList deleted;
    int listings = 0;
    QList<CorvantaChatCitation> citations;
    // The sources' text the answer is checked against before it shows.
    QString context = QStringLiteral("CONTEXT");
    QString answer = QStringLiteral("The answer");
    // Finished from the start, so a generation waits only when a test puts an unfinished future
    // here.
    QFuture<void> generationGate = QtFuture::makeReadyFuture();
    std::function<void(QString)> tokens;
    int cancels = 0;
    // An available model, so a turn with citations reaches generate; with withoutModel() the view
    // model lists the citations itself.
    CorvantaChatModelStatus status{true, QStringLiteral("model-x"), QStringLiteral("Model X"),
                                   CorvantaChatModelTier::balanced, std::nullopt};
    QList<CorvantaChatConnectionSuggestion> suggestions;
};

// What the core client reads, set by the test: the storage of `account` as it is at each call
// (none: no database), the engine and models, the connections and channels; the search
// failures are recorded, from any thread.
class FakeChatSources final : public ChatAccountData, public ChatModels {
  public:
    // Not owned: it has to outlive every call to storage().
    const LocalDataService* account = nullptr;
    std::shared_ptr<ChatEngine> runningEngine;
    std::optional<ChatModelEntry> active;
    QList<ChatModelEntry> available;
    QList<ChatConnectionFact> connectionFacts;
    QList<ChatChannelFact> channelFacts;

    // The client's sources over `fake` (both kinds).
    static ChatClientSources over(const std::shared_ptr<FakeChatSources>& fake) {
        // Both members point to the same fake, so fields changed later are seen by a client that
        // is already built.
        ChatClientSources sources;
        sources.account = fake;
        sources.models = fake;
        return sources;
    }

    QFuture<std::shared_ptr<corvanta_core::StorageHandle>> storage() override {
        // Without an account the future is finished and holds a null handle; it is neither pending
        // nor failed.
        return QtFuture::makeReadyFuture(
            account != nullptr ? account->core() : std::shared_ptr<corvanta_core::StorageHandle>());
    }
    QList<ChatConnectionFact> connections() override { return connectionFacts; }
    QList<ChatChannelFact> channels() override { return channelFacts; }
    void searchFailed(const std::string& error) override {
        std::lock_guard lock(mutex_);
        searchFailures_.push_back(QString::fromStdString(error));
    }
    std::shared_ptr<ChatEngine> engine() override { return runningEngine; }
    std::optional<ChatModelEntry> activeModel() override { return active; }
    QList<ChatModelEntry> availableModels() override { return available; }

    [[nodiscard]] QStringList searchFailures() const {
        // The list is copied under the lock, so the caller can read its result while other threads
        // add failures.
        std::lock_guard lock(mutex_);
        return searchFailures_;
    }

  private:
    // Mutable because the const searchFailures() has to lock it too.
    mutable std::mutex mutex_;
    QStringList searchFailures_;
};

}  // namespace corvanta::desktop
