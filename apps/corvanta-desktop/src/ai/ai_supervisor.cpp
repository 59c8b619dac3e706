/*
 * Runs the AI service's upkeep: a repeating timer retries failed downloads and lets the engine
 * unload itself when idle, while waking or activating the application queues a readiness check.
 * The blocking part of the unload runs on the global thread pool, and its answer comes back
 * through thenOn.
 */
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "ai/ai_log.hpp"
#include "ai/ai_service.hpp"
#include "data/deliver_when_done.hpp"

namespace corvanta::desktop {

namespace {

// A model that has not generated for this long is freed from memory.
constexpr std::uint64_t kIdleUnloadSeconds = 300;

}  // namespace

void AIService::startSupervisor() {
    // A second call leaves the running timer alone, so idleTick is never connected twice.
    if (idleUnloadTimer_ != nullptr) {
        return;
    }
    idleUnloadTimer_ = new QTimer(this);
    idleUnloadTimer_->setInterval(env_.supervisorTick);
    connect(idleUnloadTimer_, &QTimer::timeout, this, &AIService::idleTick);
    idleUnloadTimer_->start();
}

void AIService::systemDidWake() {
    qCInfo(lcAi) << "[AIService] System woke — re-checking AI readiness";
    recheckReadiness();
}

void AIService::applicationDidBecomeActive() {
    recheckReadiness();
}

void AIService::recheckReadiness() {
    // Queued, so the check runs from the service's event loop after the caller has returned, and
    // Qt drops it if the service is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (downloadedModel(AIModelMode::balanced)) {
                configureEngine(AIModelMode::balanced);
            }
            retryFailedDownloads();
        },
        Qt::QueuedConnection);
}

void AIService::idleTick() {
    retryFailedDownloads();
    if (!llmEngine_) {
        return;
    }
    // The engine decides whether it is idle; a running generation keeps it loaded.
    std::shared_ptr<LanguageEngine> engine = llmEngine_;
    // The worker owns a share of the engine, so replacing llmEngine_ meanwhile cannot destroy it
    // mid-call; the service itself is only watched.
    QPointer<AIService> self(this);
    thenOn(this,
           QtConcurrent::run(QThreadPool::globalInstance(),
                             [engine] { return engine->unloadIfIdle(kIdleUnloadSeconds); }),
           [self](bool freed) {
               if (freed && self) {
                   qCInfo(lcAi) << "[AIService] Freed idle on-device model to reclaim memory";
                   emit self->idleModelFreed();
               }
           });
}

}  // namespace corvanta::desktop
