#include "account/account_cache_registry.hpp"

#include <qcoro/qcorofuture.h>
#include <QDir>

namespace corvanta::desktop {

AccountCacheRegistry::AccountCacheRegistry() {
    set(Step::scheduledEdit, [] {
        QDir(QDir::tempPath() + QStringLiteral("/CorvantaScheduledEdit")).removeRecursively();
        return QFuture<void>();
    });
}

void AccountCacheRegistry::set(Step step, Action action) {
    steps_.at(static_cast<std::size_t>(step)) = std::move(action);
}

QCoro::Task<> AccountCacheRegistry::runAll() {
    const auto steps = steps_;
    for (const Action& step : steps) {
        if (!step) {
            continue;
        }
        QFuture<void> done = step();
        if (!done.isFinished()) {
            co_await done;
        }
    }
}

}  // namespace corvanta::desktop
