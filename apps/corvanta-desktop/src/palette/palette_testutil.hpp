#pragma once

// The palette tests' shared pieces: an app model without its start-up pipeline, a registry with
// the default table, and a model parse that answers when the test finishes its promise.

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <memory>

#include "ai/ai_operations.hpp"
#include "appmodel/app_data_model.hpp"
#include "live/scheduler.hpp"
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

}  // namespace corvanta::desktop
