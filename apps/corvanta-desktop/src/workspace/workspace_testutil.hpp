#pragma once

// Shared by the workspace's tests: loads that answer when the test says so and an undo source
// whose pending action the test sets (the sidebar's drops are recorded by the activity tests'
// fake).

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <memory>
#include <optional>
#include <vector>

#include "activities/activity_testutil.hpp"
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
