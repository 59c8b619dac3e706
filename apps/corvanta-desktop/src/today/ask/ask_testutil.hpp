#pragma once

// The Ask tests' pieces: an in-memory chat client whose listing and generation can be held,
// an app model without its start-up pipeline, and a controller over both.

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QHash>
#include <QTimeZone>
#include <memory>

#include "ai/chat/chat_testutil.hpp"
#include "live/scheduler.hpp"
#include "today/ask/ask_controller.hpp"

namespace corvanta::desktop {

using AskTestClient = FakeChatClient;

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
