#pragma once

// The palette tests' shared pieces: an app model without its start-up pipeline, a registry with
// the default table, a model parse that answers when the test finishes its promise, and fakes of
// what the palette works through.

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <utility>

#include "ai/ai_operations.hpp"
#include "appmodel/app_data_model.hpp"
#include "live/scheduler.hpp"
#include "palette/command_palette.hpp"
#include "palette/registry/command_registry.hpp"

namespace corvanta::desktop {

inline std::unique_ptr<AppDataModel> paletteTestModel(Scheduler& scheduler) {
    AppModelEnvironment env;
    env.scheduler = &scheduler;
    env.runPipeline = false;
    return std::make_unique<AppDataModel>(std::move(env));
}

inline std::unique_ptr<CommandRegistry> defaultTestRegistry() {
    auto registry = std::make_unique<CommandRegistry>();
    registry->loadDefaultCommands();
    return registry;
}

inline QCoro::Task<AIResult<ParsedActivity>> answerLater(QFuture<AIResult<ParsedActivity>> future) {
    co_return co_await future;
}

namespace testing {

// Each full search answers with `answer` (no rows when unset) and records "<query>/<limit>" in
// `searches` (under `lock`); the keyword pass answers with `keywordAnswer` (no rows when unset).
// `sharedAnswer`, when set, is the full search instead, given the keyword rows and the
// out-of-date check, and records nothing. `earlyAnswer`, when set, is handed to the palette's
// early rows before the full search answers. Set them before the palette searches.
class ScriptedPaletteSearch final : public PaletteSearch {
  public:
    QMutex lock;
    QStringList searches;
    std::function<HybridSearchResults(const QString&)> answer;
    std::function<HybridSearchResults(const QString&)> keywordAnswer;
    std::function<HybridSearchResults(const QString&, const std::function<HybridSearchResults()>&,
                                      const std::function<bool()>&)>
        sharedAnswer;
    std::function<HybridSearchResults(const QString&)> earlyAnswer;

    HybridSearchResults keywordSearch(const QString& query, int) override {
        return keywordAnswer ? keywordAnswer(query) : HybridSearchResults{};
    }
    HybridSearchResults search(
        const QString& query, int limit, const std::function<HybridSearchResults()>& keywordHits,
        const std::function<bool()>& stale,
        const std::function<void(const HybridSearchResults&)>& early) override {
        if (earlyAnswer && early) {
            early(earlyAnswer(query));
        }
        if (sharedAnswer) {
            return sharedAnswer(query, keywordHits, stale);
        }
        {
            const QMutexLocker locker(&lock);
            searches << query + QStringLiteral("/") + QString::number(limit);
        }
        return answer ? answer(query) : HybridSearchResults{};
    }
};

// Stores into `saved` unless `saves` is false; a message asked for lands in `messageQueries`,
// and no message or activity is ever found.
class RecordingPaletteRecords final : public PaletteRecords {
  public:
    QList<Activity> saved;
    bool saves = true;
    QList<QUuid> messageQueries;

    QFuture<QList<Message>> message(const QUuid& id) override {
        messageQueries << id;
        return QtFuture::makeReadyFuture(QList<Message>());
    }
    QFuture<std::optional<Activity>> activity(const QUuid&) override {
        return QtFuture::makeReadyFuture(std::optional<Activity>());
    }
    // Saves answer only when answerLaterSaves is called, as a busy database does.
    bool answersLater = false;
    QList<std::function<void()>> laterSaves;

    void saveActivity(const Activity& activity, std::function<void(bool)> stored) override {
        auto answer = [this, activity, stored = std::move(stored)] {
            if (saves) {
                saved << activity;
            }
            stored(saves);
        };
        if (answersLater) {
            laterSaves << std::move(answer);
            return;
        }
        answer();
    }
    void answerLaterSaves() {
        for (const auto& answer : std::exchange(laterSaves, {})) {
            answer();
        }
    }
};

// Ready while `ready`; a parse runs `parse`, and fails as a model not loaded without one.
class ScriptedPaletteAssistant final : public PaletteAssistant {
  public:
    bool ready = false;
    std::function<QCoro::Task<AIResult<ParsedActivity>>(QString)> parse;

    bool isReady() const override { return ready; }
    QCoro::Task<AIResult<ParsedActivity>> parseNaturalLanguage(QString text) override {
        if (parse) {
            return parse(std::move(text));
        }
        return notLoaded();
    }

  private:
    static QCoro::Task<AIResult<ParsedActivity>> notLoaded() {
        co_return std::unexpected(
            AIOperationError{AIServiceError::make(AIServiceErrorKind::modelNotLoaded)});
    }
};

// Records the saved views opened (each found), the contacts selected and the questions seeded.
class RecordingPaletteDestinations final : public PaletteDestinations {
  public:
    QStringList openedViews;
    QList<QUuid> contacts;
    QStringList seeded;

    bool openSavedView(const QString& actionId) override {
        openedViews << actionId;
        return true;
    }
    void selectContact(const QUuid& id) override { contacts << id; }
    void seedQuestion(const QString& question) override { seeded << question; }
};

}  // namespace testing

}  // namespace corvanta::desktop
