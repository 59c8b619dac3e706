/*
 * Takes an entry of the action queue to the GUI thread, starts the job its type asks for and
 * reports back whether the entry is finished: true lets it leave the queue, false asks for a later
 * attempt. Each job first checks the services it needs, then waits for its future without
 * blocking. Services and data model sit in a state behind a mutex, shared by the runner and its
 * queued jobs, so a job can outlive the runner. One answer object travels with each entry through
 * all its paths.
 */
#include "sync/transfer/background_action_runner.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <atomic>
#include <optional>
#include <utility>

#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"
#include "records/action.hpp"
#include "sync/transfer/transfer_log.hpp"

namespace corvanta::desktop {

struct BackgroundActionRunner::State {
    std::mutex mutex;
    Services services;                         // guarded by mutex
    std::weak_ptr<BackgroundDataModel> model;  // guarded by mutex

    // Returns a copy, so a job calls its services without holding the mutex.
    Services currentServices() {
        std::lock_guard lock(mutex);
        return services;
    }
    // Null when no model was set or the model is gone. Otherwise the result keeps the model alive
    // while the caller holds it.
    std::shared_ptr<BackgroundDataModel> currentModel() {
        std::lock_guard lock(mutex);
        return model.lock();
    }
};

namespace {

const QString kRunnerTag = QStringLiteral("[BackgroundActionRunner] ");

void runnerLog(const QString& text) {
    transferLog(kRunnerTag + text);
}

// The core's answer, given at most once whatever path a job takes.
class RunnerAnswer {
  public:
    explicit RunnerAnswer(std::function<void(bool)> done) : done_(std::move(done)) {}
    void operator()(bool finished) {
        // exchange returns the earlier value: the first call sees false and reports, any later one
        // sees true and does nothing, even from another thread. An empty callback is tolerated.
        if (!answered_.exchange(true) && done_) {
            done_(finished);
        }
    }

  private:
    std::function<void(bool)> done_;
    std::atomic<bool> answered_ = false;
};
using RunnerAnswerPtr = std::shared_ptr<RunnerAnswer>;

// Calls `next` on the GUI thread with the future's value, or with none when the future was
// cancelled or failed.
template <class T, class Next>
void runnerAwait(QFuture<T> future, Next next) {
    QObject* gui = QCoreApplication::instance();
    // Both handlers hold their own copy of `next`, since a cancelled future may reach the second
    // one instead of the first.
    thenOn(gui, future, [next](QFuture<T> finished) mutable {
        std::optional<T> value;
        // result() rethrows an exception stored in the future. `next` is called after this block,
        // so its own exceptions are not swallowed here.
        try {
            if (!finished.isCanceled() && finished.resultCount() > 0) {
                value = finished.result();
            }
        } catch (...) {
            value.reset();
        }
        next(std::move(value));
    }).onCanceled(gui, [next]() mutable { next(std::nullopt); });
}

void runEnrichment(const std::shared_ptr<BackgroundActionRunner::State>& state,
                   const BackgroundActionRunner::Services& services,
                   const corvanta_core::ActionQueueEntry& entry, const RunnerAnswerPtr& answer) {
    if (services.ai == nullptr) {
        runnerLog(QStringLiteral("enrich: AI service unavailable; retrying entry later"));
        (*answer)(false);
        return;
    }
    // Copied because `entry` is only a reference and the handler below runs after this function
    // has returned.
    const std::optional<std::string> entityId = entry.entity_id;
    QFuture<bool> prepared = services.ai->prepareEnrichmentModel();
    runnerAwait(std::move(prepared), [state, entityId, answer](std::optional<bool> capable) {
        // No value and false differ: a preparation that did not finish may work later and is
        // retried, while a definite "not capable" finishes the entry.
        if (!capable) {
            runnerLog(
                QStringLiteral("enrich: model preparation did not finish; retrying entry later"));
            (*answer)(false);
            return;
        }
        if (!*capable) {
            runnerLog(QStringLiteral("enrich: capable model unavailable; parking activity"));
            (*answer)(true);
            return;
        }
        // Fetched only now, since the model may have been set or released while the preparation
        // ran.
        const std::shared_ptr<BackgroundDataModel> model = state->currentModel();
        if (model == nullptr) {
            runnerLog(QStringLiteral("enrich: data model unavailable; retrying entry later"));
            (*answer)(false);
            return;
        }
        // A missing id and one that does not parse end alike. A retry would carry the same id, so
        // the entry is dropped.
        const std::optional<QUuid> id =
            entityId ? parseUuid(std::string_view(*entityId)) : std::nullopt;
        if (!id) {
            runnerLog(QStringLiteral("enrich: missing/invalid entityId; dropping entry"));
            (*answer)(true);
            return;
        }
        QFuture<bool> enriched = model->enrichActivity(*id);
        runnerAwait(std::move(enriched), [id = *id, answer](std::optional<bool> ok) {
            if (ok.value_or(false)) {
                (*answer)(true);
                return;
            }
            runnerLog(QStringLiteral("enrich: activity ") + uuidUpper(id) +
                      QStringLiteral(" will retry"));
            (*answer)(false);
        });
    });
}

void runDailyDigest(const BackgroundActionRunner::Services& services,
                    const RunnerAnswerPtr& answer) {
    // Does not load the model itself: the digest runs only when the model is already in memory,
    // and otherwise waits for a later attempt.
    if (services.ai == nullptr || !services.ai->isModelResident()) {
        runnerLog(QStringLiteral("digest: model not resident; retrying entry later"));
        (*answer)(false);
        return;
    }
    if (services.digest == nullptr) {
        runnerLog(QStringLiteral("digest: service unavailable; retrying entry later"));
        (*answer)(false);
        return;
    }
    // Uses the clock from the services if there is one, else the system time as seconds with a
    // fraction: 1500 ms becomes 1.5.
    const Instant now =
        services.now ? services.now()
                     : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
    QFuture<bool> digest = services.digest->runBackgroundDigest(now);
    runnerAwait(std::move(digest),
                [answer](std::optional<bool> ok) { (*answer)(ok.value_or(false)); });
}

void runWeeklyReview(const BackgroundActionRunner::Services& services,
                     const corvanta_core::ActionQueueEntry& entry, const RunnerAnswerPtr& answer) {
    if (services.ai == nullptr || !services.ai->isModelResident()) {
        runnerLog(QStringLiteral("weekly review: model not resident; retrying entry later"));
        (*answer)(false);
        return;
    }
    if (services.review == nullptr) {
        runnerLog(QStringLiteral("weekly review: service unavailable; retrying entry later"));
        (*answer)(false);
        return;
    }
    using ReviewOutcome = std::expected<void, BackgroundJobError>;
    QFuture<ReviewOutcome> review =
        services.review->runBackgroundReview(QString::fromStdString(entry.payload));
    // Two layers can fail: an empty optional means that the future gave no result, while a present
    // outcome may still hold an error with a message. Both are logged and retried.
    runnerAwait(std::move(review), [answer](std::optional<ReviewOutcome> outcome) {
        if (outcome && outcome->has_value()) {
            (*answer)(true);
            return;
        }
        const QString text =
            outcome ? outcome->error().message : QStringLiteral("the generation did not finish");
        runnerLog(QStringLiteral("weekly review generation failed: ") + text);
        (*answer)(false);
    });
}

void runOnGuiThread(const std::shared_ptr<BackgroundActionRunner::State>& state,
                    const corvanta_core::ActionQueueEntry& entry, const RunnerAnswerPtr& answer) {
    // One copy serves the whole job, so a later setServices affects only entries started after it.
    const BackgroundActionRunner::Services services = state->currentServices();
    const QString type = QString::fromStdString(entry.action_type);
    // Text that names no known type gives nullopt, which equals none of the kinds below and so
    // ends in the last branch.
    const std::optional<ActionType> kind = actionTypeFromText(type);
    if (kind == ActionType::enrichActivity) {
        runEnrichment(state, services, entry, answer);
    } else if (kind == ActionType::generateTodayView) {
        runDailyDigest(services, answer);
    } else if (kind == ActionType::generateWeeklyReview) {
        runWeeklyReview(services, entry, answer);
    } else {
        // No retry can make another type runnable here: the entry leaves the queue.
        runnerLog(QStringLiteral("unknown background action '") + type +
                  QStringLiteral("'; dropping"));
        (*answer)(true);
    }
}

}  // namespace

std::shared_ptr<BackgroundActionRunner> BackgroundActionRunner::shared() {
    // Created on first use, once even with several threads calling, and without services until
    // setServices is called.
    static const std::shared_ptr<BackgroundActionRunner> runner =
        std::make_shared<BackgroundActionRunner>();
    return runner;
}

BackgroundActionRunner::BackgroundActionRunner(Services services)
    : state_(std::make_shared<State>()) {
    // Needs no lock, as no one else can hold the new state yet.
    state_->services = std::move(services);
}

void BackgroundActionRunner::setServices(Services services) {
    std::lock_guard lock(state_->mutex);
    state_->services = std::move(services);
}

// Held weakly, so the runner does not keep the data model alive.
void BackgroundActionRunner::setDataModel(std::weak_ptr<BackgroundDataModel> model) {
    std::lock_guard lock(state_->mutex);
    state_->model = std::move(model);
}

void BackgroundActionRunner::run(corvanta_core::ActionQueueEntry entry,
                                 std::function<void(bool)> done) {
    auto answer = std::make_shared<RunnerAnswer>(std::move(done));
    QObject* gui = QCoreApplication::instance();
    if (gui == nullptr) {
        // No application loop to run on: a later attempt may find one.
        (*answer)(false);
        return;
    }
    // Queued even when the caller is on the GUI thread, so the job starts only after run() has
    // returned. The lambda captures the shared state and not the runner.
    QMetaObject::invokeMethod(
        gui,
        [state = state_, entry = std::move(entry), answer] {
            runOnGuiThread(state, entry, answer);
        },
        Qt::QueuedConnection);
}

}  // namespace corvanta::desktop
