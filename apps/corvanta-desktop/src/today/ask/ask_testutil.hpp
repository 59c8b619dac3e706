#pragma once

// The Ask tests' pieces: an in-memory chat client whose listing and generation can be held,
// an app model without its start-up pipeline, and a controller over both.

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QHash>
#include <QTimeZone>
#include <memory>

#include "live/scheduler.hpp"
#include "today/ask/ask_controller.hpp"

namespace corvanta::desktop {

class AskTestClient final : public CorvantaChatClient {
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
        co_return ChatRetrievedContext{QStringLiteral("CONTEXT"), citations};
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
    QString answer = QStringLiteral("The answer");
    QFuture<void> generationGate = QtFuture::makeReadyFuture();
    std::function<void(QString)> tokens;
    int cancels = 0;
    CorvantaChatModelStatus status{true, QStringLiteral("model-x"), QStringLiteral("Model X"),
                                   CorvantaChatModelTier::balanced, std::nullopt};
    QList<CorvantaChatConnectionSuggestion> suggestions;
};

inline std::unique_ptr<AppDataModel> askTestModel(Scheduler& scheduler) {
    AppModelEnvironment env;
    env.scheduler = &scheduler;
    env.runPipeline = false;
    return std::make_unique<AppDataModel>(std::move(env));
}

inline CorvantaChatSessionItem askTestSession(const QString& id, const QString& title) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'000'000, QTimeZone::utc());
    return {id, title, at, at};
}

inline CorvantaChatMessageItem askTestMessage(const QString& id, CorvantaChatRole role,
                                              const QString& content,
                                              QList<CorvantaChatCitation> citations = {},
                                              QList<CorvantaChatAction> actions = {}) {
    return {id,
            role,
            content,
            QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()),
            std::nullopt,
            std::move(citations),
            std::move(actions)};
}

// A view model over the client with predictable ids, signed in as "user-a".
inline std::unique_ptr<CorvantaChatViewModel> askTestViewModel(
    std::shared_ptr<AskTestClient> client) {
    CorvantaChatViewModel::Dependencies d;
    d.client = std::move(client);
    d.now = [] { return QDateTime::fromMSecsSinceEpoch(2'000'000, QTimeZone::utc()); };
    d.makeId = [n = std::make_shared<int>(0)] { return QStringLiteral("id-%1").arg(++*n); };
    d.userKey = [] { return std::optional<QString>(QStringLiteral("user-a")); };
    return std::make_unique<CorvantaChatViewModel>(std::move(d));
}

// A controller over a test client, with its own presentation and change centre.
struct AskPanelRig {
    std::shared_ptr<AskTestClient> client = std::make_shared<AskTestClient>();
    AskCorvantaPresentation presentation;
    ChangeCenter centre;
    std::unique_ptr<AskController> controller;

    AskController& make() {
        AskEnvironment env;
        env.presentation = &presentation;
        env.changes = &centre;
        controller = std::make_unique<AskController>(env, askTestViewModel(client));
        return *controller;
    }
};

}  // namespace corvanta::desktop
