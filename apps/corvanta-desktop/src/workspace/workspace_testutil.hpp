#pragma once

// Shared by the workspace's tests: loads that answer when the test says so, an undo source
// whose pending action the test sets, and the sidebar's drops recorded.

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <memory>
#include <optional>
#include <vector>

#include "appmodel/app_data_model.hpp"
#include "workspace/sidebar.hpp"
#include "workspace/workspace.hpp"

namespace corvanta::desktop::testing {

template <class T>
class Deferred {
  public:
    QFuture<T> next() {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        promises.push_back(promise);
        return promise->future();
    }
    // Answers the i-th load and lets its continuations run.
    void answer(std::size_t i, T value) {
        promises.at(i)->addResult(std::move(value));
        promises.at(i)->finish();
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
        }
    }
    [[nodiscard]] std::size_t count() const { return promises.size(); }

    std::vector<std::shared_ptr<QPromise<T>>> promises;
};

// Each drop with its group or activity, in order of arrival per kind.
class RecordingSidebarDrops final : public SidebarDrops {
  public:
    QList<std::pair<QStringList, std::optional<QUuid>>> trackedThreads;
    QList<std::pair<QList<QUuid>, std::optional<QUuid>>> trackedMessages;
    QList<std::pair<QStringList, QUuid>> linkedThreads;
    QList<std::pair<QList<QUuid>, QUuid>> linkedMessages;

    void trackThreads(const QStringList& ids, const std::optional<QUuid>& group) override {
        trackedThreads.append({ids, group});
    }
    void trackMessages(const QList<QUuid>& ids, const std::optional<QUuid>& group) override {
        trackedMessages.append({ids, group});
    }
    void linkThreads(const QStringList& ids, const Activity& activity) override {
        linkedThreads.append({ids, activity.id});
    }
    void linkMessages(const QList<QUuid>& ids, const Activity& activity) override {
        linkedMessages.append({ids, activity.id});
    }
};

// An application model with its timers on `scheduler` and no start-up pipeline.
inline std::unique_ptr<AppDataModel> quietModel(Scheduler& scheduler) {
    AppModelEnvironment e;
    e.scheduler = &scheduler;
    e.runPipeline = false;
    return std::make_unique<AppDataModel>(e);
}

class FakeUndo final : public UndoSource {
  public:
    using UndoSource::UndoSource;
    std::optional<QString> id;
    int undone = 0;
    [[nodiscard]] std::optional<QString> undoableId() const override { return id; }
    [[nodiscard]] QString undoableTitle() const override { return QStringLiteral("Archived"); }
    void undoLast() override { ++undone; }
};

}  // namespace corvanta::desktop::testing
