#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>

#include "ai/chat/chat_client.hpp"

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
        sessions.prepend(session);
        co_return ChatResult<>();
    }
    QCoro::Task<ChatResult<>> renameSession(QString id, QString title, QDateTime) override {
        renamed.append(id + QStringLiteral("=") + title);
        co_return ChatResult<>();
    }
    QCoro::Task<ChatResult<>> deleteSession(QString id) override {
        deleted.append(id);
        co_return ChatResult<>();
    }
    QCoro::Task<ChatResult<QList<CorvantaChatMessageItem>>> listMessages(QString id) override {
        if (unreadable.contains(id)) {
            co_return std::unexpected(CorvantaChatError::core("cannot read"));
        }
        co_return QList<CorvantaChatMessageItem>(stored.value(id));
    }
    QCoro::Task<ChatResult<>> appendMessage(CorvantaChatMessageItem message,
                                            QString sessionId) override {
        stored[sessionId].append(message);
        co_return ChatResult<>();
    }
    QCoro::Task<ChatResult<ChatRetrievedContext>> retrieveContext(QString, quint32) override {
        co_return ChatRetrievedContext{context, citations};
    }
    QCoro::Task<ChatResult<QString>> generate(QString, QList<ChatTurnItem>, quint32,
                                              corvanta_core::ChatCacheContext,
                                              std::function<void(QString)> onToken) override {
        tokens = onToken;
        QFuture<void> gate = generationGate;
        if (!gate.isFinished()) {
            co_await gate;
        }
        co_return QString(answer);
    }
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
    QFuture<void> generationGate = QtFuture::makeReadyFuture();
    std::function<void(QString)> tokens;
    int cancels = 0;
    CorvantaChatModelStatus status{true, QStringLiteral("model-x"), QStringLiteral("Model X"),
                                   CorvantaChatModelTier::balanced, std::nullopt};
    QList<CorvantaChatConnectionSuggestion> suggestions;
};

}  // namespace corvanta::desktop
