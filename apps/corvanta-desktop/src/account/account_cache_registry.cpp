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

bool AccountCacheRegistry::isSet(Step step) const {
    return static_cast<bool>(steps_.at(static_cast<std::size_t>(step)));
}

const char* AccountCacheRegistry::name(Step step) {
    switch (step) {
        case Step::dailyDigest:
            return "dailyDigest";
        case Step::search:
            return "search";
        case Step::keyExchange:
            return "keyExchange";
        case Step::emailContent:
            return "emailContent";
        case Step::renderMetrics:
            return "renderMetrics";
        case Step::scheduledEdit:
            return "scheduledEdit";
        case Step::meetingReminders:
            return "meetingReminders";
        case Step::reminderNotifications:
            return "reminderNotifications";
        case Step::snoozeNotifications:
            return "snoozeNotifications";
        case Step::allNotifications:
            return "allNotifications";
        case Step::webContent:
            return "webContent";
    }
    return "";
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
